/*
 * Puts up a bottom sheet for one cached photo, with a row to save it and, given a share service, a
 * row to share it. A clicked row dismisses the sheet and starts saveImageToGallery or shareImage
 * as a detached task, which looks the file up by its key, hands the path to the platform service
 * and tells of problems in a snackbar. The asking widget travels along as a QPointer, so a screen
 * closed meanwhile starts no action and gets no notice.
 */
#include "ui/chat/viewers/image_save_share_sheet.h"

#include "core/utils/async.h"
#include "data/local/media_cache.h"
#include "l10n/viewer_texts.h"
#include "ui/components/overlay_closed.h"
#include "ui/components/overlay_host.h"
#include "ui/main/contacts/contact_dialog_parts.h"

#include <QDebug>
#include <QPushButton>
#include <QVBoxLayout>

#include <velorin/platform/gallery_saver.h>
#include <velorin/platform/share_sheet.h>

namespace velorin {

namespace {

constexpr const char *kTag = "[Velorin gallery]";
constexpr int kSheetBottomRoom = 8;

// A notice of the asking screen, only while it is still there.
void tell(const QPointer<QWidget> &asker, const MediaViewerServices &services, const QString &text) {
    if (!asker || !services.overlays) return;
    Snackbar notice;
    notice.text = text;
    services.overlays->showSnackbar(notice);
}

// The cached file of the key; the lookup drops a stale entry (file gone or
// empty), which then reads as still downloading too.
std::optional<QString> cachedFile(const QString &cacheKey, const QPointer<QWidget> &asker,
                                  const MediaViewerServices &services) {
    auto path = services.mediaCache->localPathFor(cacheKey);
    if (!path) tell(asker, services, viewer_texts::kStillDownloading.in(services.strings));
    return path;
}

} // namespace

QCoro::Task<void> showImageSaveShareSheet(QString cacheKey, QPointer<QWidget> asker, MediaViewerServices services) {
    if (!services.overlays) co_return;
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("imageSaveShareSheet"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, kSheetBottomRoom);
    column->setSpacing(0);
    // The rows are built before the overlay exists, so their handlers share this holder, which is
    // filled once the sheet is shown.
    auto sheet = std::make_shared<QPointer<Overlay>>();
    using Action = QCoro::Task<void> (*)(QString, QPointer<QWidget>, MediaViewerServices);
    auto addRow = [&](std::string_view icon, const TextPair &text, Action action) {
        auto *row = contact_ui::sheetRow(icon, text.in(services.strings), 0xFFFFFFFF, content);
        // The handler holds copies, so the action it starts does not lean on this coroutine's
        // locals. With `content` as the context, the connection ends when the content is
        // destroyed.
        QObject::connect(row, &QPushButton::clicked, content, [sheet, action, cacheKey, asker, services] {
            if (*sheet) (*sheet)->dismiss();
            if (asker) detach(action(cacheKey, asker, services), kTag);
        });
        column->addWidget(row);
    };
    addRow("download", viewer_texts::kSaveToGallery, &saveImageToGallery);
    if (services.shareSheet) addRow("share", viewer_texts::kShare, &shareImage);
    *sheet = services.overlays->showBottomSheet(content);
    QPointer<Overlay> shown = *sheet;
    // The task ends only when the sheet has closed, so a caller awaiting it can go on from there.
    co_await overlayClosed(shown);
}

QCoro::Task<void> saveImageToGallery(QString cacheKey, QPointer<QWidget> asker, MediaViewerServices services) {
    // Looked up when the action runs, not when the sheet opened, as the file may have come or gone
    // in between. A missing file is told first, even where there is no gallery saver.
    const auto path = cachedFile(cacheKey, asker, services);
    if (!path) co_return;
    const AppLocalizations strings = services.strings;
    if (!services.gallerySaver) {
        tell(asker, services, viewer_texts::kSavingFailed.in(strings) + viewer_texts::kNoGallery.in(strings));
        co_return;
    }
    auto saver = services.gallerySaver;
    auto error = co_await saver->saveImage(*path);
    // A value here is the failure's text; an empty optional means the photo was saved.
    if (error) {
        qDebug().noquote() << kTag << "saving to the gallery failed:" << *error;
        tell(asker, services, viewer_texts::kSavingFailed.in(strings) + *error);
        co_return;
    }
    tell(asker, services, viewer_texts::kPhotoSaved.in(strings));
}

QCoro::Task<void> shareImage(QString cacheKey, QPointer<QWidget> asker, MediaViewerServices services) {
    const auto path = cachedFile(cacheKey, asker, services);
    // cachedFile has already told of a missing file; without a share service the action ends
    // silently.
    if (!path || !services.shareSheet) co_return;
    auto share = services.shareSheet;
    QStringList files;
    files << *path;
    auto error = co_await share->shareFiles(std::move(files));
    // Unlike saving, a share without an error shows no notice.
    if (!error) co_return;
    qDebug().noquote() << kTag << "sharing failed:" << *error;
    tell(asker, services, viewer_texts::kSharingFailed.in(services.strings) + *error);
}

} // namespace velorin
