/*
 * Builds the name filters for the open-file dialogs and splits picked paths into videos, GIFs and
 * images. The video extension list feeds both the filter text and sort(), so an extension added
 * there is offered and sorted as a video at once. The image list feeds the filter alone; sort()
 * does not check it.
 */
#include "ui/chat/input/gallery_picks.h"

#include "l10n/chat_input_texts.h"

#include <QFileInfo>

namespace velorin {

namespace {

// "Images" with bmp and gif becomes "Images (*.bmp *.gif)", the form a Qt file dialog takes its
// patterns from.
QString filterOf(const QString &label, const QStringList &extensions) {
    QStringList patterns;
    for (const QString &extension : extensions) patterns << QStringLiteral("*.") + extension;
    return label + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

} // namespace

namespace gallery_picks {

const QStringList &videoExtensions() {
    static const QStringList extensions{QStringLiteral("avi"), QStringLiteral("flv"),  QStringLiteral("mkv"),
                                        QStringLiteral("mov"), QStringLiteral("mp4"),  QStringLiteral("mpeg"),
                                        QStringLiteral("webm"), QStringLiteral("wmv")};
    return extensions;
}

const QStringList &imageExtensions() {
    static const QStringList extensions{QStringLiteral("bmp"), QStringLiteral("gif"), QStringLiteral("jpeg"),
                                        QStringLiteral("jpg"), QStringLiteral("png")};
    return extensions;
}

QStringList dialogFilters(const AppLocalizations &strings) {
    return {filterOf(chat_input_texts::kVideos.in(strings), videoExtensions()),
            filterOf(chat_input_texts::kImages.in(strings), imageExtensions())};
}

Sorted sort(const QStringList &files) {
    Sorted sorted;
    for (const QString &file : files) {
        // suffix() is the part after the last dot, and the lists are lower case, so "Trip.MP4"
        // joins the videos. A name without a dot has an empty suffix and lands among the images.
        const QString extension = QFileInfo(file).suffix().toLower();
        if (videoExtensions().contains(extension))
            sorted.videos << file;
        else if (extension == QLatin1String("gif"))
            sorted.gifs << file;
        else
            sorted.images << file;
    }
    return sorted;
}

} // namespace gallery_picks

namespace document_picks {

QStringList dialogFilters(const AppLocalizations &strings) {
    return {filterOf(chat_input_texts::kDocuments.in(strings), {QStringLiteral("pdf"), QStringLiteral("zip")})};
}

} // namespace document_picks

} // namespace velorin
