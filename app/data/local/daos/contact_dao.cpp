/*
 * Reads and writes the contacts table, and for the chat list also looks up each chat's newest
 * message. A method prepares its values or SQL, copies them into a job and awaits the database
 * runner, which hands the job its connection; the watched lists return a LiveQuery instead of a
 * single answer. Changes to one chat's columns go through updateChat and changes across chats
 * through update. Where a write depends on what is stored, both happen inside one transaction.
 */
#include "data/local/daos/contact_dao.h"

#include "data/local/column_codec.h"
#include "data/local/converters.h"
#include "data/local/database_job_runner.h"
#include "data/local/live_query.h"
#include "data/local/sql_connection.h"
#include "data/local/sql_statements.h"

namespace velorin {

namespace {

const QString kTable = QString::fromLatin1(ContactsTable::kName);
const QString kPhone = QStringLiteral("phone");
const QString kByPhone = QStringLiteral("phone = ?");
// Must stay ahead of kChatListRows, which appends it: constants of one file are built from top to
// bottom.
const QString kOnChatList = ContactsTable::chatListCondition();
// The order of ChatListPlace.
const QString kNewestFirst = QStringLiteral(
    "ORDER BY last_message_timestamp DESC, "
    "(SELECT MAX(m.timestamp) FROM messages m WHERE m.chat_id = contacts.phone) DESC, phone ASC");
// Ends inside the WHERE clause, so that readers can append further AND conditions, an order and a
// limit.
const QString kChatListRows =
    QStringLiteral("SELECT *, (SELECT MAX(m.timestamp) FROM messages m WHERE m.chat_id = contacts.phone) AS "
                   "newest_message_ms FROM contacts WHERE ") +
    kOnChatList;
const QString kNewestMessage = QStringLiteral("newest_message_ms");
const QString kLastMessageTime = QStringLiteral("last_message_timestamp");

std::optional<ContactEntry> readContact(SqlConnection &connection, const QString &phone) {
    auto row = connection.queryFirst(QStringLiteral("SELECT * FROM contacts WHERE phone = ?"), {phone});
    if (!row) return std::nullopt;
    return ContactsTable::map(*row);
}

QList<ContactEntry> readContacts(SqlConnection &connection, const QString &sql) {
    QList<ContactEntry> entries;
    for (const auto &row : connection.query(sql)) entries.append(ContactsTable::map(row));
    return entries;
}

ChatListEntry readChatListEntry(const SqlRow &row) {
    ChatListEntry entry{ContactsTable::map(row), {}};
    // The two times differ in unit, seconds here and milliseconds below, and each may be none: a
    // chat without messages has no newest one.
    entry.place.lastMessageSecs = row.optionalInteger(kLastMessageTime);
    entry.place.newestMessageMs = row.optionalInteger(kNewestMessage);
    entry.place.phone = entry.contact.phone;
    return entry;
}

} // namespace

QCoro::Task<std::optional<ContactEntry>> ContactDao::getContactByPhone(QString phone) {
    auto job = [phone](SqlConnection &connection) { return readContact(connection, phone); };
    auto entry = co_await m_database.run(std::move(job));
    co_return entry;
}

// Gives only the contacts that meet the chat-list condition; getAllContactsOnce reads the table
// unfiltered and in no set order.
std::unique_ptr<LiveQuery<QList<ContactEntry>>> ContactDao::getAllContacts() {
    return watch(kOnChatList, kNewestFirst);
}

std::unique_ptr<LiveQuery<QList<ContactEntry>>> ContactDao::getArchivedContacts() {
    return watch(QStringLiteral("is_archived = 1"), kNewestFirst);
}

std::unique_ptr<LiveQuery<QList<ContactEntry>>> ContactDao::getBlockedContacts() {
    return watch(QStringLiteral("is_blocked = 1"), QStringLiteral("ORDER BY name ASC"));
}

QCoro::Task<QList<ContactEntry>> ContactDao::getAllContactsOnce() {
    auto job = [](SqlConnection &connection) {
        return readContacts(connection, QStringLiteral("SELECT * FROM contacts"));
    };
    auto entries = co_await m_database.run(std::move(job));
    co_return entries;
}

QCoro::Task<QList<ChatListEntry>> ContactDao::getChatList(std::optional<int> limit) {
    // Shared with the callback that fills it inside the job; it is moved out only after the await,
    // when the job has ended and nothing appends any more.
    auto entries = std::make_shared<QList<ChatListEntry>>();
    std::function<void(ChatListEntry)> collect = [entries](ChatListEntry entry) { entries->append(std::move(entry)); };
    co_await readChatList(limit, std::move(collect));
    co_return std::move(*entries);
}

QCoro::Task<void> ContactDao::readChatList(std::optional<int> limit, std::function<void(ChatListEntry)> onEntry) {
    auto job = [limit, onEntry = std::move(onEntry)](SqlConnection &connection) {
        QString sql = kChatListRows;
        SqlValues bindings;
        // The newest message of a chat is looked up for every row the order
        // sees: for the first rows of a long list, only the chats at least as
        // recent as the last of them take part (a NULL time sorts last, so
        // then every chat may).
        if (limit && *limit > 0) {
            // Finds the time of the last row that fits. With a limit of 2 and times 900, 700, 700,
            // 500, offset 1 gives 700, so three rows take part. The test below is >= and not >,
            // since the tie at 700 is settled by the newest message; LIMIT then cuts to two.
            const auto last = connection.queryFirst(
                QStringLiteral("SELECT last_message_timestamp FROM contacts WHERE ") + kOnChatList +
                    QStringLiteral(" ORDER BY last_message_timestamp DESC LIMIT 1 OFFSET ?"),
                {SqlValue(qint64(*limit - 1))});
            // A list shorter than the limit has no row at that offset, and then no cutoff is
            // added.
            if (const auto lastTime = last ? last->optionalInteger(kLastMessageTime) : std::nullopt) {
                sql += QStringLiteral(" AND last_message_timestamp >= ?");
                bindings.push_back(SqlValue(*lastTime));
            }
        }
        // The same order as kNewestFirst, through the alias. The phone settles the remaining ties,
        // so the order does not vary between reads.
        sql += QStringLiteral(" ORDER BY last_message_timestamp DESC, newest_message_ms DESC, phone ASC");
        // The limit is bound after the cutoff time because the placeholders are filled by
        // position. Zero yields no rows, and SQLite takes a negative limit as no limit.
        if (limit) {
            sql += QStringLiteral(" LIMIT ?");
            bindings.push_back(SqlValue(qint64(*limit)));
        }
        // Each entry is handed over while the job still runs, so a slow callback holds up the
        // statements queued behind it.
        connection.forEachRow(sql, bindings, [&onEntry](SqlRow row) { onEntry(readChatListEntry(row)); });
    };
    co_await m_database.run(std::move(job));
}

QCoro::Task<QList<ChatListEntry>> ContactDao::getChatListRows(QStringList phones) {
    auto job = [phones](SqlConnection &connection) {
        const QString sql = kChatListRows + QStringLiteral(" AND phone = ?");
        QList<ChatListEntry> entries;
        // The result follows the order of the phones, not of the list. A phone that is unknown or
        // off the chat list is left out, so positions need not match the request.
        for (const auto &phone : phones)
            if (const auto row = connection.queryFirst(sql, {phone})) entries.append(readChatListEntry(*row));
        return entries;
    };
    auto entries = co_await m_database.run(std::move(job));
    co_return entries;
}

QCoro::Task<void> ContactDao::insertContact(ContactEntryCompanion record) {
    auto values = record.toColumns();
    ContactsTable::definition().checkInsert(values);
    auto job = [values](SqlConnection &connection) {
        RowWriter(connection, kTable, {kPhone}, kPhone).insertOrUpdate(values);
    };
    co_await m_database.run(std::move(job));
}

QCoro::Task<void> ContactDao::ensureContactExists(QString phone) {
    // The empty name serves only a new row; with Ignore, an existing contact keeps what it has.
    auto record = ContactEntryCompanion::insert(phone, QString());
    auto values = record.toColumns();
    ContactsTable::definition().checkInsert(values);
    // Read and write under one write lock: a row that appears meanwhile is kept.
    auto job = [values](SqlConnection &connection) {
        connection.transaction(
            [&] { RowWriter(connection, kTable, {}, kPhone).insert(values, InsertConflict::Ignore); });
    };
    co_await m_database.run(std::move(job));
}

QCoro::Task<void> ContactDao::upsertProfileInfo(QString phone, QString name, std::optional<QString> photoUrl) {
    auto job = [phone, name, photoUrl](SqlConnection &connection) {
        // The manual-name flag is read and acted on in one transaction; otherwise a name set by
        // hand in between could be overwritten.
        connection.transaction([&] {
            const auto stored = readContact(connection, phone);
            if (!stored) {
                auto record = ContactEntryCompanion::insert(phone, name);
                record.profilePhotoUrl = photoUrl;
                RowWriter(connection, kTable, {kPhone}, kPhone).insertOrUpdate(record.toColumns());
                return;
            }
            SqlColumnValues values;
            // A manual name wins over the profile's, and an empty profile name does not wipe a
            // stored one.
            if (!stored->isManualName && !name.isEmpty()) values.push_back({QStringLiteral("name"), name});
            // No photo means unchanged, so this call cannot set a stored one back to NULL.
            if (photoUrl) values.push_back({QStringLiteral("profile_photo_url"), *photoUrl});
            updateRows(connection, kTable, values, kByPhone, {phone}, phone);
        });
    };
    co_await m_database.run(std::move(job));
}

QCoro::Task<void> ContactDao::touchLastMessage(QString phone, QString text, QDateTime time, bool isMine,
                                               std::optional<MessageStatus> status) {
    SqlColumnValues values{{QStringLiteral("last_message"), text},
                           {QStringLiteral("last_message_timestamp"), ColumnCodec<QDateTime>::bind(time)},
                           {QStringLiteral("is_last_message_mine"), sqlBool(isMine)}};
    // Without a status the stored one stays, even though the text and time are replaced.
    if (status) values.push_back({QStringLiteral("last_message_status"), MessageStatusConverter::toSql(*status)});
    co_await updateChat(std::move(phone), std::move(values));
}

QCoro::Task<void> ContactDao::setUnreadCount(QString phone, qint64 count) {
    SqlColumnValues values{{QStringLiteral("unread_count"), count}};
    return updateChat(std::move(phone), std::move(values));
}

QCoro::Task<void> ContactDao::resetAllUnreadCounts() {
    return update(SqlColumnValues{{QStringLiteral("unread_count"), qint64(0)}}, {}, {});
}

QCoro::Task<void> ContactDao::clearAllLastMessages() {
    // The last message time is left alone, so the chats are still sorted by it after their
    // previews are emptied.
    return update(SqlColumnValues{{QStringLiteral("last_message"), QStringLiteral("")},
                                  {QStringLiteral("last_message_status"), SqlValue()},
                                  {QStringLiteral("is_last_message_mine"), sqlBool(false)}},
                  {}, {});
}

QCoro::Task<void> ContactDao::setArchived(QString phone, bool archived) {
    SqlColumnValues values{{QStringLiteral("is_archived"), sqlBool(archived)}};
    return updateChat(std::move(phone), std::move(values));
}

QCoro::Task<void> ContactDao::setBlocked(QString phone, bool blocked) {
    SqlColumnValues values{{QStringLiteral("is_blocked"), sqlBool(blocked)}};
    return updateChat(std::move(phone), std::move(values));
}

QCoro::Task<void> ContactDao::setMutedUntil(QString phone, std::optional<QDateTime> until) {
    // None is bound as NULL and empties the column; a time loses its milliseconds, as the date
    // codec stores whole seconds.
    SqlValue value = ColumnCodec<std::optional<QDateTime>>::bind(until);
    SqlColumnValues values{{QStringLiteral("muted_until"), value}};
    return updateChat(std::move(phone), std::move(values));
}

QCoro::Task<void> ContactDao::setCategory(QString phone, std::optional<QString> category) {
    SqlColumnValues values{{QStringLiteral("category"), sqlText(category)}};
    return updateChat(std::move(phone), std::move(values));
}

QCoro::Task<void> ContactDao::clearCategoryFromAll(QString category) {
    // Equality does not match NULL, so contacts without a category are not touched.
    return update(SqlColumnValues{{QStringLiteral("category"), SqlValue()}}, QStringLiteral("category = ?"),
                  SqlValues{category});
}

QCoro::Task<void> ContactDao::deleteByPhone(QString phone) {
    auto job = [phone](SqlConnection &connection) { deleteRows(connection, kTable, kByPhone, {phone}, phone); };
    co_await m_database.run(std::move(job));
}

QCoro::Task<void> ContactDao::deleteAll() {
    auto job = [](SqlConnection &connection) { deleteRows(connection, kTable); };
    co_await m_database.run(std::move(job));
}

std::unique_ptr<LiveQuery<QList<ContactEntry>>> ContactDao::watch(QString where, QString order) {
    // Both parts go into the SQL as text, so they must be fixed conditions like those above and
    // not a caller's value. The query keeps its own copy of the SQL, since it runs again after
    // changes to the contacts.
    const QString sql = QStringLiteral("SELECT * FROM contacts WHERE %1 %2").arg(where, order);
    return std::make_unique<LiveQuery<QList<ContactEntry>>>(
        m_database, QSet<QString>{kTable},
        [sql](SqlConnection &connection) { return readContacts(connection, sql); });
}

// Changes nothing when the contact is not stored and creates no row; ensureContactExists does
// that. The phone is passed twice, as the binding and as the trailing argument that updates across
// chats leave off.
QCoro::Task<void> ContactDao::updateChat(QString phone, SqlColumnValues values) {
    auto job = [values, phone](SqlConnection &connection) {
        updateRows(connection, kTable, values, kByPhone, {phone}, phone);
    };
    co_await m_database.run(std::move(job));
}

QCoro::Task<void> ContactDao::update(SqlColumnValues values, QString where, SqlValues bindings) {
    auto job = [values, where, bindings](SqlConnection &connection) {
        updateRows(connection, kTable, values, where, bindings);
    };
    co_await m_database.run(std::move(job));
}

} // namespace velorin
