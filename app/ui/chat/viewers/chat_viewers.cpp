#include "ui/chat/viewers/chat_viewers.h"

#include "core/utils/async.h"
#include "data/local/media_cache.h"
#include "data/local/media_cache_keys.h"
#include "data/repository/default_message_repository.h"
#include "data/repository/room_message_queries.h"
#include "ui/chat/chat_screen_rules.h"
#include "ui/chat/list/visibility_rule.h"
#include "ui/chat/message_media.h"
#include "ui/chat/viewers/document_gallery_dialog.h"
#include "ui/chat/viewers/full_screen_video_viewer.h"
#include "ui/chat/viewers/image_bubble_pager.h"
#include "ui/chat/viewers/media_gallery_dialog.h"
#include "ui/chat/viewers/image_save_share_sheet.h"
#include "ui/chat/viewers/pdf_viewer_screen.h"
#include "ui/components/navigator.h"
#include "ui/components/overlay_host.h"

#include <QSet>

#include <algorithm>

namespace velorin {

namespace {

constexpr const char *kTag = "[Velorin gallery]";

// The photo pager opens on the photos this near the tapped one on either
// side, and reads the rest behind it this many at a time.
constexpr int kPhotosAround = 30;
constexpr int kPhotosPerRead = 500;

QCoro::Task<QList<Message>> mediaPage(std::shared_ptr<DefaultMessageRepository> messages, QString roomId,
                                      std::optional<MessageCursor> before, int limit) {
    auto page = co_await messages->queriesFor(roomId).photosAndVideosBefore(std::move(before), limit);
    co_return page;
}

// Where the pager's photos come from: one chat's media messages, of which
// it shows those the chat's list shows.
struct PhotoSource {
    std::shared_ptr<DefaultMessageRepository> messages;
    QString roomId;
    bool isGroup = false;
    std::shared_ptr<MediaCache> cache;
};

// The messages of `rows` the chat's list shows, in their order. In a
// one-to-one chat that asks the cache about every media file of the rows:
// once for all of them, the files looked for off the UI thread.
QCoro::Task<QList<Message>> shownOf(QList<Message> rows, bool isGroup, std::shared_ptr<MediaCache> cache) {
    if (isGroup || rows.isEmpty()) co_return rows;
    QStringList keys;
    for (const Message &row : std::as_const(rows)) keys += message_media::cacheKeys(row);
    QSet<QString> cached;
    if (cache) {
        auto present = co_await cache->cachedAmong(std::move(keys));
        cached = std::move(present);
    }
    const auto isCached = [&cached](const QString &key) { return cached.contains(key); };
    const auto hidden = [&isCached](const Message &row) { return !VisibilityRule::isShown(row, false, isCached); };
    rows.erase(std::remove_if(rows.begin(), rows.end(), hidden), rows.end());
    co_return rows;
}

// Where the next read goes on from a read of `limit` that gave `page`;
// none when the page was not full, the chat's end reached.
std::optional<MessageCursor> cursorPast(const QList<Message> &page, int limit) {
    if (page.size() < limit) return std::nullopt;
    return RoomMessageQueries::cursorOf(page.last());
}

QList<PhotoEntry> photosOf(const QList<Message> &oldestFirst) {
    return chat_screen_rules::photoPager(oldestFirst, QString(), -1).photos;
}

// Adds the photos older than `older` and newer than `newer` to the open
// pager, a read at a time, until both ends of the chat are reached or the
// pager closed.
QCoro::Task<void> addTheRest(QPointer<ImageBubblePager> pager, PhotoSource source, std::optional<MessageCursor> older,
                             std::optional<MessageCursor> newer) {
    const RoomMessageQueries queries = source.messages->queriesFor(source.roomId);
    while (older) {
        auto page = co_await queries.photosAndVideosBefore(older, kPhotosPerRead);
        older = cursorPast(page, kPhotosPerRead);
        auto shown = co_await shownOf(std::move(page), source.isGroup, source.cache);
        if (!pager) co_return;
        std::reverse(shown.begin(), shown.end());
        pager->addPhotos(photosOf(shown), QList<PhotoEntry>());
    }
    while (newer) {
        auto page = co_await queries.photosAndVideosAfter(*newer, kPhotosPerRead);
        newer = cursorPast(page, kPhotosPerRead);
        auto shown = co_await shownOf(std::move(page), source.isGroup, source.cache);
        if (!pager) co_return;
        pager->addPhotos(QList<PhotoEntry>(), photosOf(shown));
    }
}

} // namespace

ChatViewers::ChatViewers(std::shared_ptr<DefaultMessageRepository> messages, QString roomId, bool isGroup,
                         QPointer<QObject> chat, MediaViewerServices services, FileOpening openFile)
    : m_messages(std::move(messages)), m_roomId(std::move(roomId)), m_isGroup(isGroup), m_chat(std::move(chat)),
      m_services(std::move(services)), m_openFile(std::move(openFile)) {}

QCoro::Task<void> ChatViewers::openPhoto(Message message, int photoIndex) {
    PhotoSource source{m_messages, m_roomId, m_isGroup, m_services.mediaCache};
    const MediaViewerServices services = m_services;
    const QPointer<QObject> chat = m_chat;
    const RoomMessageQueries queries = source.messages->queriesFor(source.roomId);
    // The tapped message's place in the chat; from the newest when it is not
    // stored in this chat.
    QStringList tappedId{message.id};
    auto tapped = co_await queries.byIds(std::move(tappedId));
    if (!chat) co_return;
    const std::optional<MessageCursor> place =
        tapped.isEmpty() ? std::nullopt : std::optional(RoomMessageQueries::cursorOf(tapped.first()));
    auto older = co_await queries.photosAndVideosBefore(place, kPhotosAround);
    QList<Message> newer;
    if (place) {
        auto page = co_await queries.photosAndVideosAfter(*place, kPhotosAround);
        newer = std::move(page);
    }
    if (!chat) co_return;
    QList<Message> around(older.crbegin(), older.crend());
    around += tapped;
    around += newer;
    auto shown = co_await shownOf(std::move(around), source.isGroup, source.cache);
    if (!chat) co_return;
    auto pager = chat_screen_rules::photoPager(shown, message.id, photoIndex);
    if (pager.photos.isEmpty() || !services.overlays) co_return;
    const QPointer<ImageBubblePager> opened = ImageBubblePager::open(std::move(pager.photos), pager.initialIndex, services);
    if (!opened) co_return;
    const std::optional<MessageCursor> olderStill = cursorPast(older, kPhotosAround);
    const std::optional<MessageCursor> newerStill = place ? cursorPast(newer, kPhotosAround) : std::nullopt;
    co_await addTheRest(opened, std::move(source), olderStill, newerStill);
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
