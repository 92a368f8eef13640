#pragma once

#include "ui/chat/viewers/media_viewer_services.h"

#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

class QWidget;

namespace velorin {

// Keeping a chat photo (or video) outside the messenger, by its media cache
// key. The file is read only from the cache; one not cached yet is not
// fetched here but told to be still downloading. Notices show only while
// `asker`, the screen that asked, is still there.

// The sheet with "Save to gallery" and, where the system has a share dialog,
// "Share". A row closes the sheet and then starts its action without waiting
// for it. Completes when the sheet has closed.
QCoro::Task<void> showImageSaveShareSheet(QString cacheKey, QPointer<QWidget> asker, MediaViewerServices services);
// Copies the cached file into the picture gallery.
QCoro::Task<void> saveImageToGallery(QString cacheKey, QPointer<QWidget> asker, MediaViewerServices services);
// Hands the cached file to the system's share dialog.
QCoro::Task<void> shareImage(QString cacheKey, QPointer<QWidget> asker, MediaViewerServices services);

} // namespace velorin
