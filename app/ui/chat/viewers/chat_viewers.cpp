#include "ui/chat/viewers/chat_viewers.h"

#include "core/utils/async.h"
#include "data/local/media_cache.h"
#include "data/local/media_cache_keys.h"
#include "data/repository/default_message_repository.h"
#include "ui/chat/chat_screen_rules.h"
#include "ui/chat/list/visibility_rule.h"
#include "ui/chat/viewers/document_gallery_dialog.h"
#include "ui/chat/viewers/full_screen_video_viewer.h"
#include "ui/chat/viewers/image_bubble_pager.h"
#include "ui/chat/viewers/media_gallery_dialog.h"
#include "ui/chat/viewers/image_save_share_sheet.h"
#include "ui/chat/viewers/pdf_viewer_screen.h"
#include "ui/components/navigator.h"
#include "ui/components/overlay_host.h"

#include <algorithm>

namespace velorin {

namespace {

constexpr const char *kTag = "[Velorin gallery]";

QCoro::Task<QList<Message>> mediaPage(std::shared_ptr<DefaultMessageRepository> messages, QString roomId,
                                      std::optional<MessageCursor> before, int limit) {
    auto page = co_await messages->queriesFor(roomId).photosAndVideosBefore(std::move(before), limit);
    co_return page;
}

} // namespace

ChatViewers::ChatViewers(std::shared_ptr<DefaultMessageRepository> messages, QString roomId, bool isGroup,
                         QPointer<QObject> chat, MediaViewerServices services, FileOpening openFile)
    : m_messages(std::move(messages)), m_roomId(std::move(roomId)), m_isGroup(isGroup), m_chat(std::move(chat)),
      m_services(std::move(services)), m_openFile(std::move(openFile)) {}

QCoro::Task<void> ChatViewers::openPhoto(Message message, int photoIndex) {
    auto messages = m_messages;
    const MediaViewerServices services = m_services;
    const bool isGroup = m_isGroup;
    const QPointer<QObject> chat = m_chat;
    auto media = co_await messages->queriesFor(m_roomId).photosAndVideos();
    if (!chat) co_return;
    // The pages are the photos of the rows the list shows, no others.
    auto cache = services.mediaCache;
    const auto isCached = [cache](const QString &key) { return cache && cache->isCached(key); };
    const auto hidden = [&](const Message &row) { return !VisibilityRule::isShown(row, isGroup, isCached); };
    media.erase(std::remove_if(media.begin(), media.end(), hidden), media.end());
    std::reverse(media.begin(), media.end());
    auto pager = chat_screen_rules::photoPager(media, message.id, photoIndex);
    if (pager.photos.isEmpty() || !services.overlays) co_return;
    ImageBubblePager::open(std::move(pager.photos), pager.initialIndex, services);
}

void ChatViewers::openVideo(const QString &url, const QString &cacheKey, const std::optional<QString> &localPath) {
    showFullScreenVideo(url, cacheKey, localPath, m_services);
}

QCoro::Task<void> ChatViewers::openMediaGallery() {
    const MediaViewerServices services = m_services;
    const QPointer<QObject> chat = m_chat;
    MediaGalleryDialog::MediaPages pages = [messages = m_messages, roomId = m_roomId](std::optional<MessageCursor> before,
                                                                                       int limit) {
        return mediaPage(messages, roomId, std::move(before), limit);
    };
    auto firstPage = co_await pages(std::nullopt, MediaGalleryDialog::kFirstPage);
    if (!chat) co_return;
    MediaGalleryDialog::open(firstPage, services, std::move(pages));
}

QCoro::Task<void> ChatViewers::openDocuments() {
    auto messages = m_messages;
    const MediaViewerServices services = m_services;
    DocumentGalleryActions actions;
    actions.openFile = m_openFile;
    actions.toggleFilePin = [messages](QString messageId, bool pinned) {
        return messages->toggleFilePin(std::move(messageId), pinned);
    };
    const QPointer<QObject> chat = m_chat;
    auto files = co_await messages->queriesFor(m_roomId).files();
    if (!chat) co_return;
    DocumentGalleryDialog::open(files, services, std::move(actions));
}

void ChatViewers::openPdf(const QString &localPath, const QString &shownName) {
    if (!m_services.navigator || !m_services.typography) return;
    m_services.navigator->push(new PdfViewerScreen(localPath, shownName, *m_services.typography, m_services.strings));
}

void ChatViewers::saveOnlyPhoto(const Message &message) {
    QPointer<QWidget> asker = m_services.overlays ? m_services.overlays->root() : nullptr;
    detach(saveImageToGallery(MediaCacheKeys::image(message.id, 0), std::move(asker), m_services), kTag);
}

} // namespace velorin
