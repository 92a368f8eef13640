#pragma once

#include <QStringList>

namespace velorin {

class AppLocalizations;

// What the gallery's open-file dialog offers, and how its picks are sent.
namespace gallery_picks {

// The extensions of the dialog's two filters, lower case.
const QStringList &videoExtensions();
const QStringList &imageExtensions();
// The dialog's filter texts: videos first, then images.
QStringList dialogFilters(const AppLocalizations &strings);

// The picked files by kind, each list in the order of the choice. A video is
// any file whose extension the videos filter offers (in any case); a GIF
// ends in ".gif"; everything else goes as an image.
struct Sorted {
    QStringList images;
    QStringList videos;
    QStringList gifs;

    qsizetype count() const { return images.size() + videos.size() + gifs.size(); }
};
Sorted sort(const QStringList &files);

} // namespace gallery_picks

// The document dialog's one filter.
namespace document_picks {
QStringList dialogFilters(const AppLocalizations &strings);
}

} // namespace velorin
