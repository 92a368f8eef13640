/*
 * Two shapes describe a row of the media outbox: MediaOutboxEntry is a complete row as read,
 * MediaOutboxEntryCompanion a partial one to be written. The table class supplies the schema they
 * share and turns a result row into an entry.
 */
#pragma once

#include "data/local/column_value.h"
#include "data/local/sql_table.h"

#include <QString>

#include <optional>

namespace velorin {

class SqlRow;

// One batch of media that has not left the device yet.
struct MediaOutboxEntry {
    QString id;
    QString myPhone;
    QString contactPhone;
    // From here to `replyToId`, none stands for a NULL column.
    std::optional<QString> imagePaths;
    std::optional<QString> videoPaths;
    std::optional<QString> gifPaths;
    std::optional<QString> audioPath;
    std::optional<QString> audioSamples;
    std::optional<QString> filePath;
    std::optional<QString> fileName;
    std::optional<qint64> fileSizeBytes;
    std::optional<QString> replyToId;
    // Has no initial value in C++: the default "pending" comes from the database when a row is
    // inserted without a status.
    QString status;
    qint64 createdAt = 0;

    bool operator==(const MediaOutboxEntry &) const = default;
    QString toString() const;
};

// A slot can be absent, which leaves its column out of the write, or present. For the optional
// ones, present with none writes NULL, so clearing `replyToId` in an update needs a present slot,
// not an absent one.
struct MediaOutboxEntryCompanion {
    ColumnValue<QString> id;
    ColumnValue<QString> myPhone;
    ColumnValue<QString> contactPhone;
    ColumnValue<std::optional<QString>> imagePaths;
    ColumnValue<std::optional<QString>> videoPaths;
    ColumnValue<std::optional<QString>> gifPaths;
    ColumnValue<std::optional<QString>> audioPath;
    ColumnValue<std::optional<QString>> audioSamples;
    ColumnValue<std::optional<QString>> filePath;
    ColumnValue<std::optional<QString>> fileName;
    ColumnValue<std::optional<qint64>> fileSizeBytes;
    ColumnValue<std::optional<QString>> replyToId;
    ColumnValue<QString> status;
    ColumnValue<qint64> createdAt;
    // Has no counterpart in MediaOutboxEntry, so a row read back does not carry it.
    ColumnValue<qint64> rowid;

    // A new task: the optional slots stay absent unless set afterwards, and
    // `status` stays absent so the task starts as "pending".
    static MediaOutboxEntryCompanion insert(QString id, QString myPhone, QString contactPhone, qint64 createdAt);

    SqlColumnValues toColumns() const;
    QString toString() const;
};

class MediaOutboxTable {
public:
    static constexpr const char *kName = "media_outbox";
    static const TableSchema &definition();

    static MediaOutboxEntry map(const SqlRow &row, const QString &tablePrefix = {});
};

} // namespace velorin
