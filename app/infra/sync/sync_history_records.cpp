/*
 * Converts contact settings to and from their sync records, orders message ids for announcing, and
 * decides how a received message combines with a stored one. The contact reader builds a partial
 * row: columns it leaves unassigned are not part of the write, which is how an older record avoids
 * touching the last-message columns. The message merge works on the same idea, editing the
 * received row in place and returning none when the stored one should not be touched. All
 * functions work only on their arguments; reading and writing the database is left to the caller.
 */
#include "infra/sync/sync_history_records.h"

#include "core/phone_utils.h"
#include "data/local/daos/message_dao.h"
#include "data/local/tables/contact_table.h"
#include "data/local/tables/message_table.h"
#include "models/format_exception.h"

#include <QHash>
#include <nlohmann/json.hpp>

#include <algorithm>

namespace velorin {

namespace {

using Json = nlohmann::ordered_json;

// The widest instant a date can hold.
constexpr qint64 kLargestDateMs = 8'640'000'000'000'000;

// An absent value is written as an explicit null, so the key appears in each record either way.
Json textOrNull(const std::optional<QString> &text) {
    return text ? Json(text->toStdString()) : Json();
}

Json msOrNull(const std::optional<QDateTime> &time) {
    return time ? Json(time->toMSecsSinceEpoch()) : Json();
}

// The message names only the key, not the value received, so contact data does not end up in the
// error text.
[[noreturn]] void refuse(const char *key) {
    throw FormatException(QStringLiteral("Unusable contact record: ") + QLatin1String(key));
}

// A missing key, a null and a number are all refused, but an empty text passes.
QString requiredText(const Json &record, const char *key) {
    const auto it = record.find(key);
    if (it == record.end() || !it->is_string()) refuse(key);
    return QString::fromStdString(it->get<std::string>());
}

// Unlike requiredText, a value of the wrong kind counts as absent and does not refuse the record.
std::optional<QString> optionalText(const Json &record, const char *key) {
    const auto it = record.find(key);
    if (it == record.end() || !it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

// Anything that is not an integer gives the fallback, including true and 1.0.
qint64 integerOr(const Json &record, const char *key, qint64 fallback) {
    const auto it = record.find(key);
    return it != record.end() && it->is_number_integer() ? it->get<qint64>() : fallback;
}

// Absent and null both mean no date, whereas a text, a fraction or an instant beyond the limit on
// either side refuses the whole record.
std::optional<QDateTime> optionalDate(const Json &record, const char *key) {
    const auto it = record.find(key);
    if (it == record.end() || it->is_null()) return std::nullopt;
    if (!it->is_number_integer()) refuse(key);
    const qint64 ms = it->get<qint64>();
    if (ms < -kLargestDateMs || ms > kLargestDateMs) refuse(key);
    return QDateTime::fromMSecsSinceEpoch(ms);
}

// An unknown name gives none, so a status this side does not know costs the record only its
// status.
std::optional<MessageStatus> statusNamed(const std::optional<QString> &name) {
    if (!name) return std::nullopt;
    for (const auto value : MessageStatus::values())
        if (MessageStatus(value).name() == *name) return MessageStatus(value);
    return std::nullopt;
}

} // namespace

Json SyncContactRecord::toJson(const ContactEntry &contact) {
    Json record = Json::object();
    record["phone"] = contact.phone.toStdString();
    record["name"] = contact.name.toStdString();
    record["photo"] = textOrNull(contact.profilePhotoUrl);
    record["cat"] = textOrNull(contact.category);
    record["arch"] = contact.isArchived ? 1 : 0;
    record["block"] = contact.isBlocked ? 1 : 0;
    record["man"] = contact.isManualName ? 1 : 0;
    record["mute"] = msOrNull(contact.mutedUntil);
    record["last"] = contact.lastMessage.toStdString();
    record["lastAt"] = msOrNull(contact.lastMessageTimestamp);
    record["lastMine"] = contact.isLastMessageMine ? 1 : 0;
    record["lastStatus"] = contact.lastMessageStatus ? Json(contact.lastMessageStatus->name().toStdString()) : Json();
    record["unread"] = contact.unreadCount;
    return record;
}

ContactEntryCompanion SyncContactRecord::toCompanion(const Json &record, const std::optional<ContactEntry> &local) {
    if (!record.is_object()) refuse("record");
    ContactEntryCompanion row;
    row.phone = requiredText(record, "phone");
    row.name = requiredText(record, "name");
    row.profilePhotoUrl = optionalText(record, "photo");
    row.category = optionalText(record, "cat");
    // Only the integer 1 sets a flag; a missing key, 0, 2 or true all read as false.
    row.isArchived = integerOr(record, "arch", 0) == 1;
    row.isBlocked = integerOr(record, "block", 0) == 1;
    row.isManualName = integerOr(record, "man", 0) == 1;
    row.mutedUntil = optionalDate(record, "mute");

    // Read ahead of the comparison, so an unusable date refuses the record even if its last
    // message would not have been taken.
    const auto lastAt = optionalDate(record, "lastAt");
    // Strictly newer, compared in milliseconds: with a local time of 1000, a record at 1000
    // changes nothing and one at 1001 is taken. A record without a date is not newer, even when
    // there is no local row.
    const bool newer = lastAt && (!local || !local->lastMessageTimestamp ||
                                  local->lastMessageTimestamp->toMSecsSinceEpoch() < lastAt->toMSecsSinceEpoch());
    if (newer) {
        // These five columns describe one last message and are set together; taking only some
        // would mix two messages.
        row.lastMessage = optionalText(record, "last").value_or(QString());
        row.lastMessageTimestamp = lastAt;
        row.isLastMessageMine = integerOr(record, "lastMine", 0) == 1;
        row.lastMessageStatus = statusNamed(optionalText(record, "lastStatus"));
        row.unreadCount = integerOr(record, "unread", 0);
    }
    return row;
}

SyncIdLists SyncIdLists::from(const QList<MessageKey> &messages) {
    // QHash has no defined order, so this list remembers the order in which the chats first
    // appear.
    QStringList rooms;
    QHash<QString, QStringList> idsByRoom;
    for (const auto &message : messages) {
        auto it = idsByRoom.find(message.chatId);
        if (it == idsByRoom.end()) {
            rooms.append(message.chatId);
            it = idsByRoom.insert(message.chatId, {});
        }
        it->append(message.id);
    }
    SyncIdLists lists;
    for (const auto &room : rooms) {
        const QStringList &ids = idsByRoom[room];
        // With 60 messages in a chat, split is 10: the oldest 10 go to older and the last 50 to
        // recent. With 3 messages the difference is -47, and the lower bound of 0 puts all of them
        // in recent.
        const qsizetype split = std::max<qsizetype>(0, ids.size() - kRecentPerChat);
        lists.older += ids.mid(0, split);
        lists.recent += ids.mid(split);
    }
    // Reversal puts the newest message of a chat first but also turns the chats around: a1, a2, b1
    // becomes b1, a2, a1.
    std::reverse(lists.recent.begin(), lists.recent.end());
    std::reverse(lists.older.begin(), lists.older.end());
    return lists;
}

std::optional<MessageEntryCompanion> SyncMessageMerge::merge(MessageEntryCompanion record,
                                                             const std::optional<MessageEntry> &stored) {
    // With no stored row there is nothing to protect, so the record is written as it came.
    if (!stored) return record;
    // A deletion here is newer than the copy the other device sent.
    if (stored->messageText == deletedMessageMarker) return std::nullopt;
    const auto sameValue = [](const ColumnValue<QString> &slot, const QString &value) {
        return slot.present() && slot.value() == value;
    };
    // Senders are compared in their cleaned form, so two spellings of one phone still match; an
    // absent sender is compared as empty text.
    if (!sameValue(record.chatId, stored->chatId) ||
        cleanPhoneOrRoomId(record.sender.present() ? record.sender.value() : QString()) !=
            cleanPhoneOrRoomId(stored->sender))
        return std::nullopt;
    // A lower rank or an absent status takes the stored one; at equal rank the record's own stays.
    if (!record.status.present() || record.status.value().rank() < stored->status.rank()) record.status = stored->status;
    // Works in one direction only: a stored true overrides the record, while a stored false leaves
    // the slot as it came, so the record can still set the flag.
    const auto keepSet = [](ColumnValue<bool> &slot, bool storedValue) {
        if (storedValue) slot = true;
    };
    // A text edited here is newer than an unedited copy.
    if (stored->isEdited && !(record.isEdited.present() && record.isEdited.value()))
        record.messageText = stored->messageText;
    keepSet(record.isRead, stored->isRead);
    // Must come after the text check above, which needs the record's own edited flag; raised
    // earlier, the flag would make each copy look edited and replace the text edited here.
    keepSet(record.isEdited, stored->isEdited);
    keepSet(record.isPinned, stored->isPinned);
    keepSet(record.isFilePinned, stored->isFilePinned);
    // SyncProcessor::fromJson fills in an empty map when a record has no reactions, so being
    // present is not enough; an empty map also counts as lacking.
    if (!record.reactions.present() || record.reactions.value().isEmpty()) record.reactions = stored->reactions;
    // An absent payload slot leaves the stored column as it is.
    return record;
}

} // namespace velorin
