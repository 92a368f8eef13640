#pragma once

#include "models/message.h"
#include "ui/chat/viewers/photo_entry.h"

#include <QList>
#include <QString>

#include <optional>

namespace velorin {

struct TypingUpdate;
struct UserStatusUpdate;

// What the chat screen decides without pixels.
namespace chat_screen_rules {

// The room's digits: every non-digit of the room id removed.
QString roomDigits(const QString &roomId);
// A typing report counts for a group by its room id, for a person by the
// digits of its phone.
bool typingBelongs(const TypingUpdate &update, const QString &roomId, bool isGroup);
// A presence report counts by the digits of its phone, also for a group.
bool presenceBelongs(const UserStatusUpdate &update, const QString &roomId);

// The pager's photos of `messages` (oldest first) and where it starts: at
// the tapped message's photo `photoIndex`, else 0.
struct PhotoPager {
    QList<PhotoEntry> photos;
    int initialIndex = 0;
};
PhotoPager photoPager(const QList<Message> &messages, const QString &tappedId, int photoIndex);

} // namespace chat_screen_rules

} // namespace velorin
