#include "data/local/tables/local_prekey_table.h"

#include "data/local/entry_text.h"
#include "data/local/sql_row.h"

namespace velorin {

QString LocalPrekeyEntry::toString() const {
    return EntryText(QStringLiteral("LocalPrekeyEntry"))
        .add(QStringLiteral("kind"), kind)
        .add(QStringLiteral("keyId"), keyId)
        .add(QStringLiteral("publicKey"), publicKey)
        .add(QStringLiteral("signature"), signature)
        .add(QStringLiteral("createdAt"), createdAt)
        .text();
}

LocalPrekeyEntryCompanion LocalPrekeyEntryCompanion::insert(QString kind, qint64 keyId, QString publicKey,
                                                            QString privateKey, qint64 createdAt,
                                                            ColumnValue<std::optional<QString>> signature) {
    LocalPrekeyEntryCompanion record;
    record.kind = std::move(kind);
    record.keyId = keyId;
    record.publicKey = std::move(publicKey);
    record.privateKey = std::move(privateKey);
    record.signature = std::move(signature);
    record.createdAt = createdAt;
    return record;
}

SqlColumnValues LocalPrekeyEntryCompanion::toColumns() const {
    SqlColumnValues values;
    if (kind.present()) values.push_back({QStringLiteral("kind"), kind.value()});
    if (keyId.present()) values.push_back({QStringLiteral("key_id"), keyId.value()});
    if (publicKey.present()) values.push_back({QStringLiteral("public_key"), publicKey.value()});
    if (privateKey.present()) values.push_back({QStringLiteral("private_key"), privateKey.value()});
    if (signature.present()) values.push_back({QStringLiteral("signature"), sqlText(signature.value())});
    if (createdAt.present()) values.push_back({QStringLiteral("created_at"), createdAt.value()});
    if (rowid.present()) values.push_back({QStringLiteral("rowid"), rowid.value()});
    return values;
}

QString LocalPrekeyEntryCompanion::toString() const {
    return EntryText(QStringLiteral("LocalPrekeyEntryCompanion"))
        .add(QStringLiteral("kind"), kind)
        .add(QStringLiteral("keyId"), keyId)
        .add(QStringLiteral("publicKey"), publicKey)
        .addRedacted(QStringLiteral("privateKey"), privateKey)
        .add(QStringLiteral("signature"), signature)
        .add(QStringLiteral("createdAt"), createdAt)
        .add(QStringLiteral("rowid"), rowid)
        .text();
}

const TableSchema &LocalPrekeysTable::definition() {
    const auto notNull = QStringLiteral("NOT NULL");
    static const TableSchema schema{
        QString::fromLatin1(kName),
        {
            {QStringLiteral("kind"), QStringLiteral("kind"), QStringLiteral("TEXT"), notNull, true},
            {QStringLiteral("key_id"), QStringLiteral("keyId"), QStringLiteral("INTEGER"), notNull, true},
            {QStringLiteral("public_key"), QStringLiteral("publicKey"), QStringLiteral("TEXT"), notNull, true},
            {QStringLiteral("private_key"), QStringLiteral("privateKey"), QStringLiteral("TEXT"), notNull, true},
            {QStringLiteral("signature"), QStringLiteral("signature"), QStringLiteral("TEXT"), {}, false},
            {QStringLiteral("created_at"), QStringLiteral("createdAt"), QStringLiteral("INTEGER"), notNull, true},
        },
        {QStringLiteral("kind"), QStringLiteral("key_id")},
        QStringLiteral("PRIMARY KEY (\"kind\", \"key_id\")"),
    };
    return schema;
}

LocalPrekeysTable::LocalPrekeysTable(const AppDatabase *database, QString alias)
    : TableDefinition(definition(), database, std::move(alias)) {}

LocalPrekeysTable LocalPrekeysTable::createAlias(QString alias) const {
    return LocalPrekeysTable(database(), std::move(alias));
}

LocalPrekeyEntry LocalPrekeysTable::map(const SqlRow &row, const QString &tablePrefix) const {
    return LocalPrekeyEntry{
        row.text(columnKey(tablePrefix, QStringLiteral("kind"))),
        row.integer(columnKey(tablePrefix, QStringLiteral("key_id"))),
        row.text(columnKey(tablePrefix, QStringLiteral("public_key"))),
        row.text(columnKey(tablePrefix, QStringLiteral("private_key"))),
        row.optionalText(columnKey(tablePrefix, QStringLiteral("signature"))),
        row.integer(columnKey(tablePrefix, QStringLiteral("created_at"))),
    };
}

void LocalPrekeysTable::validateIntegrity(const LocalPrekeyEntryCompanion &record, bool isInserting) const {
    schema().checkWrite(record.toColumns(), isInserting);
}

} // namespace velorin
