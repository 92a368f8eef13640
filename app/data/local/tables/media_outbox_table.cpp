/*
 * Maps queued media batches to rows and back by one column list, which also yields the schema and
 * the printable text. A batch starts as a companion from insert(), gets its media slots set by the
 * caller, and is bound through toColumns(); map() turns the stored row into a MediaOutboxEntry.
 */
#include "data/local/tables/media_outbox_table.h"

#include "data/local/table_columns.h"

namespace velorin {

namespace {

using E = MediaOutboxEntry;
using C = MediaOutboxEntryCompanion;

// The list is made once, on first use, and shared by all the methods below. Its order is the order
// in which toColumns() gives the values, so code that relies on positions depends on it. The media
// columns have no NOT NULL: a batch with only an audio path is a valid row.
const auto &columns() {
    static const TableColumns table{
        TableNames{MediaOutboxTable::kName, "MediaOutboxEntry", {QStringLiteral("id")}},
        column(&E::id, &C::id, "id", "id", "NOT NULL"),
        column(&E::myPhone, &C::myPhone, "my_phone", "myPhone", "NOT NULL"),
        column(&E::contactPhone, &C::contactPhone, "contact_phone", "contactPhone", "NOT NULL"),
        column(&E::imagePaths, &C::imagePaths, "image_paths", "imagePaths"),
        column(&E::videoPaths, &C::videoPaths, "video_paths", "videoPaths"),
        column(&E::gifPaths, &C::gifPaths, "gif_paths", "gifPaths"),
        column(&E::audioPath, &C::audioPath, "audio_path", "audioPath"),
        column(&E::audioSamples, &C::audioSamples, "audio_samples", "audioSamples"),
        column(&E::filePath, &C::filePath, "file_path", "filePath"),
        column(&E::fileName, &C::fileName, "file_name", "fileName"),
        column(&E::fileSizeBytes, &C::fileSizeBytes, "file_size_bytes", "fileSizeBytes"),
        column(&E::replyToId, &C::replyToId, "reply_to_id", "replyToId"),
        column(&E::status, &C::status, "status", "status", "NOT NULL DEFAULT 'pending'"),
        column(&E::createdAt, &C::createdAt, "created_at", "createdAt", "NOT NULL"),
    };
    return table;
}

} // namespace

QString MediaOutboxEntry::toString() const {
    return columns().text(*this);
}

// Sets exactly the columns that are NOT NULL without a default. A further column of that sort
// needs a parameter here, or inserting such a record fails.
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
    return columns().values(*this);
}

QString MediaOutboxEntryCompanion::toString() const {
    return columns().text(*this);
}

const TableSchema &MediaOutboxTable::definition() {
    return columns().schema();
}

MediaOutboxEntry MediaOutboxTable::map(const SqlRow &row, const QString &tablePrefix) {
    return columns().read(row, tablePrefix);
}

} // namespace velorin
