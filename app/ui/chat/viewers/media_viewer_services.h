#pragma once

#include "l10n/app_localizations.h"

#include <QImage>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace velorin {

class MediaCache;
class Navigator;
class OverlayHost;
class Typography;
class UiSettings;
class UrlImageLoader;

namespace platform {
class GallerySaver;
class ShareSheet;
} // namespace platform

using PhotoDecoder = std::function<QCoro::Task<QImage>(std::function<QImage()> job)>;

// What the viewers and galleries of one chat reach: the media cache they read
// (never a download of their own), the loader of pictures named by a URL
// (the configured server only), the gallery and share facilities of the
// system, and the overlays their sheets and notices show in.
struct MediaViewerServices {
    std::shared_ptr<MediaCache> mediaCache;
    std::shared_ptr<UrlImageLoader> images;
    // Null where the system has none: saving says so.
    std::shared_ptr<platform::GallerySaver> gallerySaver;
    // Null where the system has no share dialog: "Share" is left out.
    std::shared_ptr<platform::ShareSheet> shareSheet;
    QPointer<OverlayHost> overlays;
    // Where full pages (the PDF viewer) are pushed.
    QPointer<Navigator> navigator;
    Typography *typography = nullptr;
    // The wallpaper and the moving background of the galleries.
    UiSettings *settings = nullptr;
    // A video's still (its first frame) from the chat's one frame extractor,
    // by its source (a file or a URL) and cache key; none: tiles stay dark.
    std::function<QCoro::Task<std::optional<QImage>>(QString source, QString cacheKey)> videoStill;
    // Runs the blocking `job` that decodes a photo (a gallery tile's, a
    // pager's page) and hands its result back on the UI thread; none: a pool
    // thread runs it (tests hold the decodes here).
    PhotoDecoder photoDecoder;
    AppLocalizations strings = AppLocalizationsEn();
};

// Runs `job` through `decoder`, or on a pool thread when there is none.
QCoro::Task<QImage> decodePhoto(PhotoDecoder decoder, std::function<QImage()> job);

} // namespace velorin
