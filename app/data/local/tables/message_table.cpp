#include "data/local/tables/message_table.h"

#include "data/local/converters.h"
#include "data/local/entry_text.h"
#include "data/local/sql_row.h"

namespace velorin {

namespace {

QString text(const MessageStatus &status) {
    return status.name();
}
QString text(const ReactionsMap &reactions) {
    return ReactionsMapConverter::toSql(reactions);
}
QString text(const QList<double> &samples) {
    return AudioSamplesConverter::toSql(samples).value_or(QString());
}
QString text(const PollData &poll) {
    return PollDataConverter::toSql(poll).value_or(QString());
}
QString text(const EventData &event) {
    return EventDataConverter::toSql(event).value_or(QString());
}
QString text(const LocationData &location) {
    return LocationDataConverter::toSql(location).value_or(QString());
}
QString text(const QString &value) {
    return value;
}
QString text(qint64 value) {
    return QString::number(value);
}
QString text(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}
template <typename T>
QString text(const std::optional<T> &value) {
    return value ? text(*value) : QStringLiteral("null");
}
template <typename T>
QString text(const ColumnValue<T> &value) {
    return value.present() ? text(value.value()) : QStringLiteral("absent");
}

// Both the row and the record list their fields in column order.
template <typename Record>
EntryText describe(const QString &typeName, const Record &r) {
    EntryText out(typeName);
    out.add(QStringLiteral("id"), text(r.id))
        .add(QStringLiteral("chatId"), text(r.chatId))
        .add(QStringLiteral("sender"), text(r.sender))
        .add(QStringLiteral("messageText"), text(r.messageText))
        .add(QStringLiteral("timestamp"), text(r.timestamp))
        .add(QStringLiteral("status"), text(r.status))
        .add(QStringLiteral("isRead"), text(r.isRead))
        .add(QStringLiteral("reactions"), text(r.reactions))
        .add(QStringLiteral("imageUrl"), text(r.imageUrl))
        .add(QStringLiteral("videoUrl"), text(r.videoUrl))
        .add(QStringLiteral("audioUrl"), text(r.audioUrl))
        .add(QStringLiteral("gifUrl"), text(r.gifUrl))
        .add(QStringLiteral("replyToId"), text(r.replyToId))
        .add(QStringLiteral("audioSamples"), text(r.audioSamples))
        .add(QStringLiteral("isEdited"), text(r.isEdited))
        .add(QStringLiteral("isPinned"), text(r.isPinned))
        .add(QStringLiteral("isFilePinned"), text(r.isFilePinned))
        .add(QStringLiteral("pollData"), text(r.pollData))
        .add(QStringLiteral("eventData"), text(r.eventData))
        .add(QStringLiteral("locationData"), text(r.locationData))
        .add(QStringLiteral("pendingDecryptCiphertext"), text(r.pendingDecryptCiphertext))
        .add(QStringLiteral("fileUrl"), text(r.fileUrl))
        .add(QStringLiteral("fileName"), text(r.fileName))
        .add(QStringLiteral("fileSizeBytes"), text(r.fileSizeBytes))
        .add(QStringLiteral("groupContentKey"), text(r.groupContentKey));
    return out;
}

// Builds the bound values of the columns in column order.
class ColumnWriter {
public:
    explicit ColumnWriter(bool nullToAbsent) : m_nullToAbsent(nullToAbsent) {}

    void put(const char *column, SqlValue value) {
        if (m_nullToAbsent && isNull(value)) return;
        m_values.push_back({QString::fromLatin1(column), std::move(value)});
    }
    template <typename T>
    void put(const char *column, const ColumnValue<T> &slot, SqlValue (*bind)(const T &)) {
        if (slot.present()) put(column, bind(slot.value()));
    }

    SqlColumnValues take() { return std::move(m_values); }

private:
    bool m_nullToAbsent;
    SqlColumnValues m_values;
};

SqlValue bindText(const QString &value) {
    return value;
}
SqlValue bindOptionalText(const std::optional<QString> &value) {
    return sqlText(value);
}
SqlValue bindInteger(const qint64 &value) {
    return value;
}
SqlValue bindOptionalInteger(const std::optional<qint64> &value) {
    return sqlInteger(value);
}
SqlValue bindBool(const bool &value) {
    return sqlBool(value);
}
SqlValue bindStatus(const MessageStatus &status) {
    return MessageStatusConverter::toSql(status);
}
SqlValue bindReactions(const ReactionsMap &reactions) {
    return ReactionsMapConverter::toSql(reactions);
}
SqlValue bindSamples(const std::optional<QList<double>> &samples) {
    return sqlText(AudioSamplesConverter::toSql(samples));
}
SqlValue bindPoll(const std::optional<PollData> &poll) {
    return sqlText(PollDataConverter::toSql(poll));
}
SqlValue bindEvent(const std::optional<EventData> &event) {
    return sqlText(EventDataConverter::toSql(event));
}
SqlValue bindLocation(const std::optional<LocationData> &location) {
    return sqlText(LocationDataConverter::toSql(location));
}

} // namespace

MessageEntry MessageEntry::copyWith(const Changes &changes) const {
    MessageEntry copy = *this;
    if (changes.messageText) copy.messageText = *changes.messageText;
    if (changes.isEdited) copy.isEdited = *changes.isEdited;
    if (changes.reactions) copy.reactions = *changes.reactions;
    if (changes.status) copy.status = *changes.status;
    if (changes.pollData.present()) copy.pollData = changes.pollData.value();
    return copy;
}

SqlColumnValues MessageEntry::toColumns(bool nullToAbsent) const {
    ColumnWriter w(nullToAbsent);
    w.put("id", id);
    w.put("chat_id", chatId);
    w.put("sender", sender);
    w.put("text", messageText);
    w.put("timestamp", timestamp);
    w.put("status", bindStatus(status));
    w.put("is_read", sqlBool(isRead));
    w.put("reactions", bindReactions(reactions));
    w.put("image_url", sqlText(imageUrl));
    w.put("video_url", sqlText(videoUrl));
    w.put("audio_url", sqlText(audioUrl));
    w.put("gif_url", sqlText(gifUrl));
    w.put("reply_to_id", sqlText(replyToId));
    w.put("audio_samples", bindSamples(audioSamples));
    w.put("is_edited", sqlBool(isEdited));
    w.put("is_pinned", sqlBool(isPinned));
    w.put("is_file_pinned", sqlBool(isFilePinned));
    w.put("poll_data", bindPoll(pollData));
    w.put("event_data", bindEvent(eventData));
    w.put("location_data", bindLocation(locationData));
    w.put("pending_decrypt_ciphertext", sqlText(pendingDecryptCiphertext));
    w.put("file_url", sqlText(fileUrl));
    w.put("file_name", sqlText(fileName));
    w.put("file_size_bytes", sqlInteger(fileSizeBytes));
    w.put("group_content_key", sqlText(groupContentKey));
    return w.take();
}

MessageEntryCompanion MessageEntry::toCompanion(bool nullToAbsent) const {
    MessageEntryCompanion c;
    auto nullable = [nullToAbsent](auto &slot, const auto &value) {
        if (value || !nullToAbsent) slot = value;
    };
    c.id = id;
    c.chatId = chatId;
    c.sender = sender;
    c.messageText = messageText;
    c.timestamp = timestamp;
    c.status = status;
    c.isRead = isRead;
    c.reactions = reactions;
    nullable(c.imageUrl, imageUrl);
    nullable(c.videoUrl, videoUrl);
    nullable(c.audioUrl, audioUrl);
    nullable(c.gifUrl, gifUrl);
    nullable(c.replyToId, replyToId);
    nullable(c.audioSamples, audioSamples);
    c.isEdited = isEdited;
    c.isPinned = isPinned;
    c.isFilePinned = isFilePinned;
    nullable(c.pollData, pollData);
    nullable(c.eventData, eventData);
    nullable(c.locationData, locationData);
    nullable(c.pendingDecryptCiphertext, pendingDecryptCiphertext);
    nullable(c.fileUrl, fileUrl);
    nullable(c.fileName, fileName);
    nullable(c.fileSizeBytes, fileSizeBytes);
    nullable(c.groupContentKey, groupContentKey);
    return c;
}

QString MessageEntry::toString() const {
    return describe(QStringLiteral("MessageEntry"), *this).text();
}

MessageEntryCompanion MessageEntryCompanion::insert(QString id, QString chatId, QString sender, QString messageText,
                                                    qint64 timestamp) {
    MessageEntryCompanion record;
    record.id = std::move(id);
    record.chatId = std::move(chatId);
    record.sender = std::move(sender);
    record.messageText = std::move(messageText);
    record.timestamp = timestamp;
    return record;
}

SqlColumnValues MessageEntryCompanion::toColumns() const {
    ColumnWriter w(false);
    w.put("id", id, bindText);
    w.put("chat_id", chatId, bindText);
    w.put("sender", sender, bindText);
    w.put("text", messageText, bindText);
    w.put("timestamp", timestamp, bindInteger);
    w.put("status", status, bindStatus);
    w.put("is_read", isRead, bindBool);
    w.put("reactions", reactions, bindReactions);
    w.put("image_url", imageUrl, bindOptionalText);
    w.put("video_url", videoUrl, bindOptionalText);
    w.put("audio_url", audioUrl, bindOptionalText);
    w.put("gif_url", gifUrl, bindOptionalText);
    w.put("reply_to_id", replyToId, bindOptionalText);
    w.put("audio_samples", audioSamples, bindSamples);
    w.put("is_edited", isEdited, bindBool);
    w.put("is_pinned", isPinned, bindBool);
    w.put("is_file_pinned", isFilePinned, bindBool);
    w.put("poll_data", pollData, bindPoll);
    w.put("event_data", eventData, bindEvent);
    w.put("location_data", locationData, bindLocation);
    w.put("pending_decrypt_ciphertext", pendingDecryptCiphertext, bindOptionalText);
    w.put("file_url", fileUrl, bindOptionalText);
    w.put("file_name", fileName, bindOptionalText);
    w.put("file_size_bytes", fileSizeBytes, bindOptionalInteger);
    w.put("group_content_key", groupContentKey, bindOptionalText);
    w.put("rowid", rowid, bindInteger);
    return w.take();
}

QString MessageEntryCompanion::toString() const {
    return describe(QStringLiteral("MessageEntryCompanion"), *this).add(QStringLiteral("rowid"), text(rowid)).text();
}

const TableSchema &MessagesTable::definition() {
    const auto text = QStringLiteral("TEXT");
    const auto integer = QStringLiteral("INTEGER");
    const auto notNull = QStringLiteral("NOT NULL");
    static const TableSchema schema{
        QString::fromLatin1(kName),
        {
            {QStringLiteral("id"), QStringLiteral("id"), text, notNull, true},
            {QStringLiteral("chat_id"), QStringLiteral("chatId"), text, notNull, true},
            {QStringLiteral("sender"), QStringLiteral("sender"), text, notNull, true},
            {QStringLiteral("text"), QStringLiteral("messageText"), text, notNull, true},
            {QStringLiteral("timestamp"), QStringLiteral("timestamp"), integer, notNull, true},
            {QStringLiteral("status"), QStringLiteral("status"), text, QStringLiteral("NOT NULL DEFAULT 'sent'"), false},
            ColumnDefinition::boolean(QStringLiteral("is_read"), QStringLiteral("isRead")),
            {QStringLiteral("reactions"), QStringLiteral("reactions"), text, QStringLiteral("NOT NULL DEFAULT '{}'"), false},
            {QStringLiteral("image_url"), QStringLiteral("imageUrl"), text, {}, false},
            {QStringLiteral("video_url"), QStringLiteral("videoUrl"), text, {}, false},
            {QStringLiteral("audio_url"), QStringLiteral("audioUrl"), text, {}, false},
            {QStringLiteral("gif_url"), QStringLiteral("gifUrl"), text, {}, false},
            {QStringLiteral("reply_to_id"), QStringLiteral("replyToId"), text, {}, false},
            {QStringLiteral("audio_samples"), QStringLiteral("audioSamples"), text, {}, false},
            ColumnDefinition::boolean(QStringLiteral("is_edited"), QStringLiteral("isEdited")),
            ColumnDefinition::boolean(QStringLiteral("is_pinned"), QStringLiteral("isPinned")),
            ColumnDefinition::boolean(QStringLiteral("is_file_pinned"), QStringLiteral("isFilePinned")),
            {QStringLiteral("poll_data"), QStringLiteral("pollData"), text, {}, false},
            {QStringLiteral("event_data"), QStringLiteral("eventData"), text, {}, false},
            {QStringLiteral("location_data"), QStringLiteral("locationData"), text, {}, false},
            {QStringLiteral("pending_decrypt_ciphertext"), QStringLiteral("pendingDecryptCiphertext"), text, {}, false},
            {QStringLiteral("file_url"), QStringLiteral("fileUrl"), text, {}, false},
            {QStringLiteral("file_name"), QStringLiteral("fileName"), text, {}, false},
            {QStringLiteral("file_size_bytes"), QStringLiteral("fileSizeBytes"), integer, {}, false},
            {QStringLiteral("group_content_key"), QStringLiteral("groupContentKey"), text, {}, false},
        },
        {QStringLiteral("id")},
        QStringLiteral("PRIMARY KEY (\"id\")"),
    };
    return schema;
}

const std::vector<IndexDefinition> &MessagesTable::queryIndexes() {
    static const std::vector<IndexDefinition> indexes{
        {QStringLiteral("idx_messages_chat_timestamp"), QStringLiteral("ON messages (chat_id, timestamp)")},
        {QStringLiteral("idx_messages_chat_read"), QStringLiteral("ON messages (chat_id, is_read)")},
        {QStringLiteral("idx_messages_pending"), QStringLiteral("ON messages (status) WHERE ") + pendingCondition()},
        {QStringLiteral("idx_messages_deleted"), QStringLiteral("ON messages (text) WHERE ") + deletedCondition()},
    };
    return indexes;
}

// Neither text holds a quote.
QString MessagesTable::pendingCondition() {
    return QStringLiteral("status = '") + MessageStatusConverter::toSql(MessageStatus::pending) + QLatin1Char('\'');
}

QString MessagesTable::deletedCondition() {
    return QStringLiteral("text = '") + deletedMessageMarker + QLatin1Char('\'');
}

MessagesTable::MessagesTable(const AppDatabase *database, QString alias)
    : TableDefinition(definition(), database, std::move(alias)) {}

MessagesTable MessagesTable::createAlias(QString alias) const {
    return MessagesTable(database(), std::move(alias));
}

MessageEntry MessagesTable::map(const SqlRow &row, const QString &tablePrefix) const {
    auto key = [&](const char *column) { return columnKey(tablePrefix, QString::fromLatin1(column)); };
    MessageEntry entry;
    entry.id = row.text(key("id"));
    entry.chatId = row.text(key("chat_id"));
    entry.sender = row.text(key("sender"));
    entry.messageText = row.text(key("text"));
    entry.timestamp = row.integer(key("timestamp"));
    entry.status = MessageStatusConverter::fromSql(row.text(key("status")));
    entry.isRead = row.boolean(key("is_read"));
    entry.reactions = ReactionsMapConverter::fromSql(row.text(key("reactions")));
    entry.imageUrl = row.optionalText(key("image_url"));
    entry.videoUrl = row.optionalText(key("video_url"));
    entry.audioUrl = row.optionalText(key("audio_url"));
    entry.gifUrl = row.optionalText(key("gif_url"));
    entry.replyToId = row.optionalText(key("reply_to_id"));
    entry.audioSamples = AudioSamplesConverter::fromSql(row.optionalText(key("audio_samples")));
    entry.isEdited = row.boolean(key("is_edited"));
    entry.isPinned = row.boolean(key("is_pinned"));
    entry.isFilePinned = row.boolean(key("is_file_pinned"));
    entry.pollData = PollDataConverter::fromSql(row.optionalText(key("poll_data")));
    entry.eventData = EventDataConverter::fromSql(row.optionalText(key("event_data")));
    entry.locationData = LocationDataConverter::fromSql(row.optionalText(key("location_data")));
    entry.pendingDecryptCiphertext = row.optionalText(key("pending_decrypt_ciphertext"));
    entry.fileUrl = row.optionalText(key("file_url"));
    entry.fileName = row.optionalText(key("file_name"));
    entry.fileSizeBytes = row.optionalInteger(key("file_size_bytes"));
    entry.groupContentKey = row.optionalText(key("group_content_key"));
    return entry;
}

void MessagesTable::validateIntegrity(const MessageEntryCompanion &record, bool isInserting) const {
    schema().checkWrite(record.toColumns(), isInserting);
}

void MessagesTable::validateIntegrity(const MessageEntry &entry, bool isInserting) const {
    schema().checkWrite(entry.toColumns(true), isInserting);
}

} // namespace velorin
