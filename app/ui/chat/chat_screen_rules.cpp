/*
 * Works out from plain values which typing and presence reports concern a chat, and flattens the
 * photos of its messages into one list for the pager.
 */
#include "ui/chat/chat_screen_rules.h"

#include "core/phone_utils.h"
#include "infra/websocket/websocket_events.h"
#include "ui/chat/message_media.h"

namespace velorin::chat_screen_rules {

QString roomDigits(const QString &roomId) {
    return digitsOnly(roomId);
}

bool typingBelongs(const TypingUpdate &update, const QString &roomId, bool isGroup) {
    if (isGroup) return update.roomId && *update.roomId == roomId;
    return digitsOnly(update.phone) == roomDigits(roomId);
}

bool presenceBelongs(const UserStatusUpdate &update, const QString &roomId) {
    return digitsOnly(update.phone) == roomDigits(roomId);
}

PhotoPager photoPager(const QList<Message> &messages, const QString &tappedId, int photoIndex) {
    PhotoPager pager;
    for (const auto &message : messages) {
        const QStringList urls = message_media::urlList(message.imageUrl);
        for (int i = 0; i < urls.size(); ++i) {
            // Taken before the append, so the size is this photo's own place: after a first
            // message with two photos, photo 1 of the second starts the pager at 3.
            if (message.id == tappedId && i == photoIndex) pager.initialIndex = int(pager.photos.size());
            pager.photos.append(PhotoEntry{message.id, i, urls.at(i)});
        }
    }
    return pager;
}

} // namespace velorin::chat_screen_rules
