/*
 * Stores prekeys through a single column list, from which the schema, the row reading, the bound
 * values and the printable text are all taken. A new record goes from insert() through toColumns()
 * to the database, and comes back through map() as a LocalPrekeyEntry.
 */
#include "data/local/tables/local_prekey_table.h"

#include "data/local/table_columns.h"

namespace velorin {

namespace {

using E = LocalPrekeyEntry;
using C = LocalPrekeyEntryCompanion;

// The key is `kind` together with `key_id`, so two kinds may both use key_id 1. The private key
// must stay a secretColumn: that is what keeps it out of both toString() texts, while it is still
// bound and read like the others.
const auto &columns() {
    static const TableColumns table{
        TableNames{LocalPrekeysTable::kName, "LocalPrekeyEntry", {QStringLiteral("kind"), QStringLiteral("key_id")}},
        column(&E::kind, &C::kind, "kind", "kind", "NOT NULL"),
        column(&E::keyId, &C::keyId, "key_id", "keyId", "NOT NULL"),
        column(&E::publicKey, &C::publicKey, "public_key", "publicKey", "NOT NULL"),
        secretColumn(&E::privateKey, &C::privateKey, "private_key", "privateKey", "NOT NULL"),
        column(&E::signature, &C::signature, "signature", "signature"),
        column(&E::createdAt, &C::createdAt, "created_at", "createdAt", "NOT NULL"),
    };
    return table;
}

} // namespace

QString LocalPrekeyEntry::toString() const {
    return columns().text(*this);
}

// `signature` keeps three cases apart: absent by default, present with none, and present with a
// text. Only an absent one is missing from toColumns().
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
    return columns().values(*this);
}

QString LocalPrekeyEntryCompanion::toString() const {
    return columns().text(*this);
}

const TableSchema &LocalPrekeysTable::definition() {
    return columns().schema();
}

LocalPrekeyEntry LocalPrekeysTable::map(const SqlRow &row, const QString &tablePrefix) {
    return columns().read(row, tablePrefix);
}

} // namespace velorin
