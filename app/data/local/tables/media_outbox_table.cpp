#include "data/local/tables/media_outbox_table.h"

#include "data/local/entry_text.h"
#include "data/local/sql_row.h"

namespace velorin {

namespace {

template <typename Record>
EntryText describe(const QString &typeName, const Record &r) {
    EntryText text(typeName);
    text.add(QStringLiteral("id"), r.id)
        .add(QStringLiteral("myPhone"), r.myPhone)
        .add(QStringLiteral("contactPhone"), r.contactPhone)
        .add(QStringLiteral("imagePaths"), r.imagePaths)
        .add(QStringLiteral("videoPaths"), r.videoPaths)
        .add(QStringLiteral("gifPaths"), r.gifPaths)
        .add(QStringLiteral("audioPath"), r.audioPath)
        .add(QStringLiteral("audioSamples"), r.audioSamples)
        .add(QStringLiteral("filePath"), r.filePath)
        .add(QStringLiteral("fileName"), r.fileName)
        .add(QStringLiteral("fileSizeBytes"), r.fileSizeBytes)
        .add(QStringLiteral("replyToId"), r.replyToId)
        .add(QStringLiteral("status"), r.status)
        .add(QStringLiteral("createdAt"), r.createdAt);
    return text;
}

} // namespace

QString MediaOutboxEntry::toString() const {
    return describe(QStringLiteral("MediaOutboxEntry"), *this).text();
}

MediaOutboxEntryCompanion MediaOutboxEntryCompanion::insert(QString id, QString myPhone, QString contactPhone,
                                                            qint64 createdAt) {
    MediaOutboxEntryCompanion record;
    record.id = std::move(id);
    record.myPhone = std::move(myPhone);
    record.contactPhone = std::move(contactPhone);
    record.createdAt = createdAt;
    return record;
}

SqlColumnValues MediaOutboxEntryCompanion::toColumns() const {
    SqlColumnValues values;
    auto text = [&](const char *column, const ColumnValue<QString> &slot) {
        if (slot.present()) values.push_back({QString::fromLatin1(column), slot.value()});
    };
    auto optionalText = [&](const char *column, const ColumnValue<std::optional<QString>> &slot) {
        if (slot.present()) values.push_back({QString::fromLatin1(column), sqlText(slot.value())});
    };
    text("id", id);
    text("my_phone", myPhone);
    text("contact_phone", contactPhone);
    optionalText("image_paths", imagePaths);
    optionalText("video_paths", videoPaths);
    optionalText("gif_paths", gifPaths);
    optionalText("audio_path", audioPath);
    optionalText("audio_samples", audioSamples);
    optionalText("file_path", filePath);
    optionalText("file_name", fileName);
    if (fileSizeBytes.present()) values.push_back({QStringLiteral("file_size_bytes"), sqlInteger(fileSizeBytes.value())});
    optionalText("reply_to_id", replyToId);
    text("status", status);
    if (createdAt.present()) values.push_back({QStringLiteral("created_at"), createdAt.value()});
    if (rowid.present()) values.push_back({QStringLiteral("rowid"), rowid.value()});
    return values;
}

QString MediaOutboxEntryCompanion::toString() const {
    return describe(QStringLiteral("MediaOutboxEntryCompanion"), *this).add(QStringLiteral("rowid"), rowid).text();
}

const TableSchema &MediaOutboxTable::definition() {
    const auto text = QStringLiteral("TEXT");
    const auto integer = QStringLiteral("INTEGER");
    const auto notNull = QStringLiteral("NOT NULL");
    static const TableSchema schema{
        QString::fromLatin1(kName),
        {
            {QStringLiteral("id"), QStringLiteral("id"), text, notNull, true},
            {QStringLiteral("my_phone"), QStringLiteral("myPhone"), text, notNull, true},
            {QStringLiteral("contact_phone"), QStringLiteral("contactPhone"), text, notNull, true},
            {QStringLiteral("image_paths"), QStringLiteral("imagePaths"), text, {}, false},
            {QStringLiteral("video_paths"), QStringLiteral("videoPaths"), text, {}, false},
            {QStringLiteral("gif_paths"), QStringLiteral("gifPaths"), text, {}, false},
            {QStringLiteral("audio_path"), QStringLiteral("audioPath"), text, {}, false},
            {QStringLiteral("audio_samples"), QStringLiteral("audioSamples"), text, {}, false},
            {QStringLiteral("file_path"), QStringLiteral("filePath"), text, {}, false},
            {QStringLiteral("file_name"), QStringLiteral("fileName"), text, {}, false},
            {QStringLiteral("file_size_bytes"), QStringLiteral("fileSizeBytes"), integer, {}, false},
            {QStringLiteral("reply_to_id"), QStringLiteral("replyToId"), text, {}, false},
            {QStringLiteral("status"), QStringLiteral("status"), text, QStringLiteral("NOT NULL DEFAULT 'pending'"), false},
            {QStringLiteral("created_at"), QStringLiteral("createdAt"), integer, notNull, true},
        },
        {QStringLiteral("id")},
        QStringLiteral("PRIMARY KEY (\"id\")"),
    };
    return schema;
}

MediaOutboxTable::MediaOutboxTable(const AppDatabase *database, QString alias)
    : TableDefinition(definition(), database, std::move(alias)) {}

MediaOutboxTable MediaOutboxTable::createAlias(QString alias) const {
    return MediaOutboxTable(database(), std::move(alias));
}

MediaOutboxEntry MediaOutboxTable::map(const SqlRow &row, const QString &tablePrefix) const {
    auto key = [&](const char *column) { return columnKey(tablePrefix, QString::fromLatin1(column)); };
    return MediaOutboxEntry{
        row.text(key("id")),
        row.text(key("my_phone")),
        row.text(key("contact_phone")),
        row.optionalText(key("image_paths")),
        row.optionalText(key("video_paths")),
        row.optionalText(key("gif_paths")),
        row.optionalText(key("audio_path")),
        row.optionalText(key("audio_samples")),
        row.optionalText(key("file_path")),
        row.optionalText(key("file_name")),
        row.optionalInteger(key("file_size_bytes")),
        row.optionalText(key("reply_to_id")),
        row.text(key("status")),
        row.integer(key("created_at")),
    };
}

void MediaOutboxTable::validateIntegrity(const MediaOutboxEntryCompanion &record, bool isInserting) const {
    schema().checkWrite(record.toColumns(), isInserting);
}

} // namespace velorin
