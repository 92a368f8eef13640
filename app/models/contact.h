#pragma once

#include "models/message_status.h"

#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>

namespace velorin {

// One entry of the chat list: a person (phone digits) or a group ("group_…").
// A field left out when building one takes the default below.
struct Contact {
    QString phone;
    QString name;
    std::optional<QString> photoUrl;
    QString lastMessage;
    qint64 unreadCount = 0;
    std::optional<QDateTime> lastMessageTime;
    bool isGroup = false;
    std::optional<QString> category;
    bool isArchived = false;
    // `indefiniteMuteSentinel` means muted without end.
    std::optional<QDateTime> mutedUntil;
    bool isBlocked = false;
    // A name set by hand is not replaced by profile names.
    bool isManualName = false;
    std::optional<MessageStatus> lastMessageStatus;
    bool isLastMessageMine = false;

    struct Changes {
        std::optional<bool> isGroup;
        std::optional<bool> isManualName;
        std::optional<QString> name;
    };

    // 1 January 9999, 00:00 local time.
    static QDateTime indefiniteMuteSentinel();

    Contact copyWith(const Changes &changes) const;
    // Muted until a time strictly later than `now`.
    bool isMuted(const QDateTime &now) const;

    // For diagnostics only.
    QString toString() const;

    friend bool operator==(const Contact &a, const Contact &b);
};

size_t qHash(const Contact &contact, size_t seed = 0);

// A contact that lists hand along without copying it: the chat list of tens
// of thousands of chats is held by the live list, the main screen's filter
// and the list's rows at once, and a row that leaves keeps drawing the
// contact it had after the list has let go of it.
using SharedContact = std::shared_ptr<const Contact>;

} // namespace velorin

// Every member moves with its bytes, so lists of contacts grow and open gaps by
// moving memory instead of copying each contact: the chat list holds tens of
// thousands of them.
Q_DECLARE_TYPEINFO(velorin::Contact, Q_RELOCATABLE_TYPE);
