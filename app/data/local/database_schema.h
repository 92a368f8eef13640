#pragma once

#include <QStringList>

#include <optional>

namespace velorin {

class SqlConnection;

// The layout of the database file and the steps that bring an older file to it.
class DatabaseSchema {
public:
    static constexpr int kVersion = 23;

    // Statements that create every entity of a new schema, in order: the
    // seven tables, then the index on the message time.
    static QStringList allSchemaEntities();

    // Creates or upgrades the schema and writes the new user version, all
    // in one transaction: a failed step leaves the file as it was. Then
    // makes the query indexes of the messages and of the chat list, and the
    // kept unread counts, when they are missing, and drops the retired chat
    // index.
    static void migrate(SqlConnection &connection);

    // Why the file `connection` reads is not a database this program wrote:
    // its user version is none this program has used, or a table or column
    // that a file of that version holds, and that no upgrade step would add,
    // is missing. None when it is one of ours.
    static std::optional<QString> whyNotOwnDatabase(SqlConnection &connection);

private:
    static void create(SqlConnection &connection);
    static void upgrade(SqlConnection &connection, int from);
};

} // namespace velorin
