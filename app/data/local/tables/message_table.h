#pragma once

#include "data/local/column_value.h"
#include "data/local/sql_table.h"
#include "models/event_data.h"
#include "models/location_data.h"
#include "models/message_status.h"
#include "models/poll_data.h"
#include "models/reactions_map.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace velorin {

class SqlRow;
struct MessageEntryCompanion;

// The text of a deleted message, stored in Czech whatever the UI language.
inline const QString deletedMessageMarker = QStringLiteral("Zpráva byla smazána");

// One stored chat message.
struct MessageEntry {
    QString id;
    QString chatId;
    QString sender;
    QString messageText;
    // Milliseconds since the Unix epoch.
    qint64 timestamp = 0;
    MessageStatus status = MessageStatus::sent;
    bool isRead = false;
    ReactionsMap reactions;
    std::optional<QString> imageUrl;
    std::optional<QString> videoUrl;
    std::optional<QString> audioUrl;
    std::optional<QString> gifUrl;
    std::optional<QString> replyToId;
    std::optional<QList<double>> audioSamples;
    bool isEdited = false;
    bool isPinned = false;
    bool isFilePinned = false;
    std::optional<PollData> pollData;
    std::optional<EventData> eventData;
    std::optional<LocationData> locationData;
    std::optional<QString> pendingDecryptCiphertext;
    std::optional<QString> fileUrl;
    std::optional<QString> fileName;
    std::optional<qint64> fileSizeBytes;
    std::optional<QString> groupContentKey;
    // The message came without a sealed content key and its text was taken
    // as sent: nothing vouches that its sender wrote it.
    bool arrivedUnsealed = false;

    // The fields a copy replaces; an absent one keeps the current value.
    // `pollData` present with none clears the poll.
    struct Changes {
        std::optional<QString> messageText;
        std::optional<bool> isEdited;
        std::optional<ReactionsMap> reactions;
        std::optional<MessageStatus> status;
        ColumnValue<std::optional<PollData>> pollData;
    };
    MessageEntry copyWith(const Changes &changes) const;

    // All 26 columns as they are bound; with `nullToAbsent` the null nullable
    // columns are left out.
    SqlColumnValues toColumns(bool nullToAbsent = false) const;

    friend bool operator==(const MessageEntry &, const MessageEntry &) = default;
    // Leaves the content key out.
    QString toString() const;
};

struct MessageEntryCompanion {
    ColumnValue<QString> id;
    ColumnValue<QString> chatId;
    ColumnValue<QString> sender;
    ColumnValue<QString> messageText;
    ColumnValue<qint64> timestamp;
    ColumnValue<MessageStatus> status;
    ColumnValue<bool> isRead;
    ColumnValue<ReactionsMap> reactions;
    ColumnValue<std::optional<QString>> imageUrl;
    ColumnValue<std::optional<QString>> videoUrl;
    ColumnValue<std::optional<QString>> audioUrl;
    ColumnValue<std::optional<QString>> gifUrl;
    ColumnValue<std::optional<QString>> replyToId;
    ColumnValue<std::optional<QList<double>>> audioSamples;
    ColumnValue<bool> isEdited;
    ColumnValue<bool> isPinned;
    ColumnValue<bool> isFilePinned;
    ColumnValue<std::optional<PollData>> pollData;
    ColumnValue<std::optional<EventData>> eventData;
    ColumnValue<std::optional<LocationData>> locationData;
    ColumnValue<std::optional<QString>> pendingDecryptCiphertext;
    ColumnValue<std::optional<QString>> fileUrl;
    ColumnValue<std::optional<QString>> fileName;
    ColumnValue<std::optional<qint64>> fileSizeBytes;
    ColumnValue<std::optional<QString>> groupContentKey;
    ColumnValue<bool> arrivedUnsealed;
    ColumnValue<qint64> rowid;

    // A new message with the five required columns; the rest stay absent.
    static MessageEntryCompanion insert(QString id, QString chatId, QString sender, QString messageText,
                                        qint64 timestamp);

    // The present slots, in column order, converters applied.
    SqlColumnValues toColumns() const;
    // Shows only whether a content key is present, never the key.
    QString toString() const;
};

class MessagesTable {
public:
    static constexpr const char *kName = "messages";
    // The column whose value names the rows a watcher follows: one chat.
    static constexpr const char *kWatchKey = "chat_id";
    static const TableSchema &definition();

    // Indexes the message queries need beyond the one of the schema: the
    // newest messages, the unread, the pinned and the photo and video ones
    // of a chat, the pending and the deleted messages. Made at every opening when missing; the file keeps
    // its schema version.
    static const std::vector<IndexDefinition> &queryIndexes();
    // The conditions of the partial indexes: a query that states one in
    // exactly this text reads only the rows it selects.
    static QString pendingCondition();
    static QString unreadCondition();
    static QString deletedCondition();
    // A photo or a video: what the chat's media gallery shows.
    static QString photoOrVideoCondition();

    // A NULL in a required column, or reactions that are no JSON object of
    // texts, fail the read of the row.
    static MessageEntry map(const SqlRow &row, const QString &tablePrefix = {});
};

} // namespace velorin
