#pragma once

#include <velorin/platform/gallery_saver.h>

#include <QDateTime>
#include <QString>

#include <functional>

namespace velorin::host {

// The picture gallery of a desktop is the user's pictures folder (the XDG
// one on Linux, the known folder on Windows). A saved file is named
// "Velorin_" and the time, numbered when that name is taken, and never
// replaces a file already there. The copy runs off the UI thread.
class PicturesFolderGallerySaver : public platform::GallerySaver {
public:
    // The user's pictures folder, as Qt finds it for this system.
    PicturesFolderGallerySaver();
    // Tests give a folder and a clock of their own.
    PicturesFolderGallerySaver(QString folder, std::function<QDateTime()> now);

    QCoro::Task<std::optional<QString>> saveImage(QString path) override;

    // The folder the files go to.
    const QString &folder() const { return m_folder; }

private:
    QString m_folder;
    std::function<QDateTime()> m_now;
};

} // namespace velorin::host
