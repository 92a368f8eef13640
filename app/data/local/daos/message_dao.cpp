/*
 * Holds the statements on the messages table: writes of single messages and batches, reads of the
 * whole history, paging by place, search and live watches. SQL and values are mostly built on the
 * calling side, the work runs as a job on the database worker, and the result returns through
 * co_await; the long sorts run in the background instead. Writes to one message or one chat name
 * the chat as the changed key, which is how the live queries and onChatChanged learn whether their
 * chat was touched. The search index and the chat counts are shared with the jobs and are used
 * from inside them.
 */
#include "data/local/daos/message_dao.h"

#include "core/crypto/session_update.h"
#include "core/utils/clock.h"
#include "core/utils/run_in_background.h"
#include "data/local/converters.h"
#include "data/local/daos/chat_message_counts.h"
#include "data/local/daos/crypto_session_dao.h"
#include "data/local/daos/message_search_index.h"
#include "data/local/database_job_runner.h"
#include "data/local/live_query.h"
#include "data/local/sql_connection.h"
#include "data/local/sql_statements.h"
#include "data/local/tables/chat_unread_counts_table.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <limits>
#include <vector>

namespace velorin {

namespace {

const QString kTable = QString::fromLatin1(MessagesTable::kName);

// An empty part leaves its keyword out. With kByChat and kNewestOnly the result is "SELECT * FROM
// messages WHERE chat_id = ? ORDER BY timestamp DESC LIMIT 1"; with two empty strings it is the
// whole table.
QString selectSql(const QString &where, const QString &tail) {
    QString sql = QStringLiteral("SELECT * FROM messages");
    if (!where.isEmpty()) sql += QStringLiteral(" WHERE ") + where;
    if (!tail.isEmpty()) sql += QLatin1Char(' ') + tail;
    return sql;
}

QList<MessageEntry> readAll(SqlConnection &connection, const QString &sql, const SqlValues &bindings) {
    QList<MessageEntry> entries;
    const auto rows = connection.query(sql, bindings);
    entries.reserve(rows.size());
    for (const auto &row : rows) entries.append(MessagesTable::map(row));
    return entries;
}

std::optional<MessageEntry> readFirst(SqlConnection &connection, const QString &sql, const SqlValues &bindings) {
    auto row = connection.queryFirst(sql, bindings);
    if (!row) return std::nullopt;
    return MessagesTable::map(*row);
}

const QString kWatchKey = QString::fromLatin1(MessagesTable::kWatchKey);
const QString kByChat = QStringLiteral("chat_id = ?");
const QString kById = QStringLiteral("id = ?");
const QString kOldestFirst = QStringLiteral("ORDER BY timestamp ASC");
const QString kNewestOnly = QStringLiteral("ORDER BY timestamp DESC LIMIT 1");
const QString kNewestPage = QStringLiteral("ORDER BY timestamp DESC LIMIT %1");

// The id decides between insert and update, and the watch key column tells the writer which chat
// to name as changed for each row. Writes that went around this writer would have to name the chat
// themselves, as the updates below do.
RowWriter messageWriter(SqlConnection &connection) {
    return RowWriter(connection, kTable, {QStringLiteral("id")}, kWatchKey);
}

// The values of each record, checked as inserts before any job runs.
std::vector<SqlColumnValues> checkedRows(const QList<MessageEntryCompanion> &records) {
    std::vector<SqlColumnValues> rows;
    rows.reserve(std::size_t(records.size()));
    for (const auto &record : records) {
        rows.push_back(record.toColumns());
        MessagesTable::definition().checkInsert(rows.back());
    }
    return rows;
}

// Inserts or updates each row within the caller's transaction.
void writeRows(SqlConnection &connection, const std::vector<SqlColumnValues> &rows) {
    auto writer = messageWriter(connection);
    for (const auto &values : rows) writer.insertOrUpdate(values);
}

// Updates the row of one message, waking the watchers of its chat (and of
// the chat it moves to, when the values move it).
int updateMessageRow(SqlConnection &connection, const QString &messageId, const SqlColumnValues &values) {
    // The chat has to be read before the update, because the values may move the message and the
    // old chat would then be lost. Reading and writing share a transaction so that the chat named
    // is the one the row was in.
    return connection.transaction([&] {
        const auto chat = connection.queryValue(QStringLiteral("SELECT chat_id FROM messages WHERE id = ?"), {messageId});
        // A missing row gives a value that is not text, so an unknown id ends here with 0 rows
        // changed.
        if (!std::holds_alternative<QString>(chat)) return 0;
        const int changed = updateRows(connection, kTable, values, kById, {messageId}, std::get<QString>(chat));
        for (const auto &value : values) {
            // When the values carry a chat, that chat is marked as well. Moving a message from
            // chat A to chat B thus wakes the watchers of A through the update and those of B
            // through this mark.
            if (changed > 0 && value.column == kWatchKey && std::holds_alternative<QString>(value.value))
                connection.markChanged(kTable, std::get<QString>(value.value));
        }
        return changed;
    });
}

// Reads the row, writes the columns `change` gives for it (none: no write)
// and reads it back, in one transaction.
template <typename Change>
std::optional<MessageEntry> changeMessageRow(SqlConnection &connection, const QString &messageId,
                                             const Change &change) {
    // The transaction keeps another writer from changing the row between the read and the write,
    // so a value computed from the stored one, such as a reaction map, does not undo somebody
    // else's change. updateMessageRow opens its own transaction inside this one.
    return connection.transaction([&]() -> std::optional<MessageEntry> {
        const QString sql = selectSql(kById, QString());
        const auto stored = readFirst(connection, sql, {messageId});
        if (!stored) return std::nullopt;
        const SqlColumnValues values = change(*stored);
        // No columns means nothing to change: the stored row is answered without a write, and no
        // watcher wakes. An empty answer is left to mean that the message does not exist.
        if (values.empty()) return stored;
        updateMessageRow(connection, messageId, values);
        // Read again because the answer has to be the row as the database now holds it, not the
        // old row with the new values laid over it.
        return readFirst(connection, sql, {messageId});
    });
}

// A deleted message keeps only its marker text: no content, media, reply or payload.
SqlColumnValues deletedContent() {
    SqlColumnValues values{{QStringLiteral("text"), deletedMessageMarker}};
    // Each listed column is emptied. Columns outside the list, such as the chat, the time and the
    // status, keep their values, so the message stays at its place in the chat. A new column that
    // carries content has to be added here, or it would survive the deletion.
    for (const auto *column : {"image_url", "video_url", "audio_url", "gif_url", "reply_to_id", "audio_samples",
                               "poll_data", "event_data", "location_data", "file_url", "file_name", "file_size_bytes"})
        values.push_back({QString::fromLatin1(column), SqlValue()});
    return values;
}

// The stored status's rank, as `MessageStatus::rank` gives it; a name the
// enumeration does not know reads as sent, as `MessageStatus::fromName` does.
QString storedRankSql() {
    QString sql = QStringLiteral("CASE status");
    for (const auto value : MessageStatus::values()) {
        const MessageStatus status(value);
        // One WHEN branch is added per status, built from the enumeration itself, so the SQL ranks
        // and the ranks in code cannot drift apart when a status is added.
        sql += QStringLiteral(" WHEN '%1' THEN %2").arg(MessageStatusConverter::toSql(status)).arg(status.rank());
    }
    return sql + QStringLiteral(" ELSE %1 END").arg(MessageStatus(MessageStatus::sent).rank());
}

// Writes `values` on the row of one message when `condition` holds for it,
// and answers the row as written; none when nothing was written.
std::optional<MessageEntry> updateAndRead(SqlConnection &connection, const QString &messageId,
                                          const SqlColumnValues &values, const QString &condition,
                                          const SqlValues &conditionBindings) {
    return connection.transaction([&]() -> std::optional<MessageEntry> {
        // The row is read first for its chat, which the update below names as the changed key, and
        // to end early for an unknown id.
        auto stored = readFirst(connection, selectSql(kById, {}), {messageId});
        if (!stored) return std::nullopt;
        // The id goes first because kById opens the WHERE clause; the bindings of the condition
        // follow in the order of its marks.
        SqlValues bindings{messageId};
        bindings.insert(bindings.end(), conditionBindings.begin(), conditionBindings.end());
        // The condition is joined with AND and without parentheses. Callers pass a single
        // comparison; one with a top-level OR would also match rows of other messages.
        const QString where = condition.isEmpty() ? kById : kById + QStringLiteral(" AND ") + condition;
        // Nothing changed means that the condition did not hold. The caller sees the same empty
        // answer as for a missing message and so cannot tell the two apart.
        if (updateRows(connection, kTable, values, where, bindings, stored->chatId) == 0) return std::nullopt;
        return readFirst(connection, selectSql(kById, {}), {messageId});
    });
}

} // namespace

// The index and the counts are held by shared pointers because queued jobs capture them too: a job
// that is still waiting keeps its object alive even if the DAO is gone by then.
MessageDao::MessageDao(DatabaseJobRunner &database, std::shared_ptr<const Clock> clock, int searchPageRows)
    : m_database(database), m_clock(std::move(clock)),
      m_searchIndex(std::make_shared<MessageSearchIndex>(searchPageRows)),
      m_counts(std::make_shared<ChatMessageCounts>()) {}

MessageDao::~MessageDao() = default;

QCoro::Task<qint64> MessageDao::insertMessage(MessageEntryCompanion record) {
    auto values = record.toColumns();
    MessagesTable::definition().checkInsert(values);
    auto job = [values](SqlConnection &connection) { return messageWriter(connection).insertOrUpdate(values); };
    auto rowId = co_await m_database.run(std::move(job));
    co_return rowId;
}

QCoro::Task<void> MessageDao::insertMessages(QList<MessageEntryCompanion> records) {
    if (records.isEmpty()) co_return;
    auto rows = checkedRows(records);
    // One transaction around the batch: either all rows are stored or none, and the batch is
    // committed once instead of once per row.
    auto job = [rows = std::move(rows)](SqlConnection &connection) {
        connection.transaction([&] { writeRows(connection, rows); });
    };
    co_await m_database.run(std::move(job));
}

QCoro::Task<void> MessageDao::insertOpenedMessages(QList<MessageEntryCompanion> records, SessionUpdate sessions) {
    // There is no early return for an empty list here, unlike in insertMessages: the session
    // update still has to be written when no message came with it.
    auto rows = checkedRows(records);
    const qint64 now = m_clock->nowMs();
    auto job = [rows = std::move(rows), sessions = std::move(sessions), now](SqlConnection &connection) {
        connection.transaction([&] {
            // The sessions go first, so a session that changed in the meantime raises before any
            // message is written. The exception leaves the outer transaction and neither part is
            // stored. Messages saved without their session step, or the step without the messages,
            // would leave the two out of line.
            CryptoSessionDao::writeUpdate(connection, sessions, now);
            writeRows(connection, rows);
        });
    };
    co_await m_database.run(std::move(job));
}

QCoro::Task<QList<std::optional<MessageEntry>>> MessageDao::mergeOpenedMessages(QStringList ids, Merge merge,
                                                                               SessionUpdate sessions) {
    const qint64 now = m_clock->nowMs();
    auto job = [ids, merge = std::move(merge), sessions = std::move(sessions), now](SqlConnection &connection) {
        // The merge callback runs on the database worker inside this transaction, once per id and
        // in list order. It should therefore be short and must not depend on the calling thread.
        // What it is shown cannot be changed by another writer before its result is stored.
        return connection.transaction([&] {
            CryptoSessionDao::writeUpdate(connection, sessions, now);
            const QString byId = selectSql(kById, {});
            auto writer = messageWriter(connection);
            QList<std::optional<MessageEntry>> written;
            written.reserve(ids.size());
            for (qsizetype index = 0; index < ids.size(); ++index) {
                // The row is read at its turn, not up front. If an id stands in the list twice,
                // the second call is given the row as the first one left it; an id without a row
                // gives an empty optional.
                const auto record = merge(index, readFirst(connection, byId, {ids[index]}));
                // An empty result from the callback means leave this message alone. The
                // placeholder keeps the answer aligned with the ids: entry 3 of the result belongs
                // to id 3.
                if (!record) {
                    written.append(std::nullopt);
                    continue;
                }
                auto values = record->toColumns();
                // The record exists only now, so the check cannot run before the job as it does
                // for the other inserts. A failure here rolls back the sessions and the rows
                // written earlier in the loop.
                MessagesTable::definition().checkInsert(values);
                writer.insertOrUpdate(values);
                // The answer is read back, because the record may hold just some of the columns
                // and the stored row supplies the rest.
                written.append(readFirst(connection, byId, {ids[index]}));
            }
            return written;
        });
    };
    auto written = co_await m_database.run(std::move(job));
    co_return written;
}

QCoro::Task<std::optional<MessageEntry>> MessageDao::updateStatus(QString messageId, MessageStatus status) {
    SqlColumnValues values{{QStringLiteral("status"), MessageStatusConverter::toSql(status)}};
    // Pending (a retry) and failed are decisions of this device and always
    // hold; a report from the server only ever moves a message up.
    const bool always = status == MessageStatus::pending || status == MessageStatus::failed;
    // For a server report the stored rank has to be strictly lower. A delivery report that arrives
    // after the message was marked read changes nothing, and neither does the same report a second
    // time; both give an empty answer.
    const QString condition = always ? QString() : storedRankSql() + QStringLiteral(" < ?");
    SqlValues bindings;
    // The mark exists only in the conditional form, so the binding is added under the same test. A
    // binding without its mark, or the reverse, would make the statement fail.
    if (!always) bindings.push_back(qint64(status.rank()));
    auto job = [messageId, values, condition, bindings](SqlConnection &connection) {
        return updateAndRead(connection, messageId, values, condition, bindings);
    };
    auto written = co_await m_database.run(std::move(job));
    co_return written;
}

QCoro::Task<std::optional<MessageEntry>> MessageDao::editText(QString messageId, QString text) {
    SqlColumnValues values{{QStringLiteral("text"), text}, {QStringLiteral("is_edited"), sqlBool(true)}};
    auto job = [messageId, values, text](SqlConnection &connection) {
        // An edit to the text already stored writes nothing, does not set the edited flag and
        // gives an empty answer. An edit that arrives twice thus takes effect once.
        return updateAndRead(connection, messageId, values, QStringLiteral("text != ?"), {text});
    };
    auto written = co_await m_database.run(std::move(job));
    co_return written;
}

QCoro::Task<bool> MessageDao::updateMessage(MessageEntry entry) {
    // A full replacement is checked as an insert: every required field is there.
    MessagesTable::definition().checkInsert(entry.toColumns(true));
    SqlColumnValues values = entry.toColumns();
    values.erase(values.begin()); // the id selects the row and stays
    QString id = entry.id;
    // The chat is still among the values, so an entry that carries another chat moves the message,
    // and updateMessageRow wakes both chats.
    auto changed = co_await updateById(std::move(id), std::move(values));
    co_return changed > 0;
}

QCoro::Task<int> MessageDao::markMessagesAsRead(QString chatId) {
    auto job = [chatId](SqlConnection &connection) {
        // Rows already read are left out, which keeps the returned number to the messages that
        // really changed and makes a second call answer 0 without rewriting the chat.
        return updateRows(connection, kTable, {{QStringLiteral("is_read"), sqlBool(true)}},
                          QStringLiteral("chat_id = ? AND is_read = 0"), {chatId}, chatId);
    };
    auto changed = co_await m_database.run(std::move(job));
    co_return changed;
}

QCoro::Task<void> MessageDao::markAsDeleted(QString messageId) {
    // The row itself stays, so the id remains known and getUnknownIds does not report it as new.
    // Nothing is answered when the id has no row.
    auto values = deletedContent();
    co_await updateById(std::move(messageId), std::move(values));
}

QCoro::Task<int> MessageDao::updateContentKey(QString messageId, std::optional<QString> key) {
    SqlColumnValues values{{QStringLiteral("group_content_key"), sqlText(key)}};
    return updateById(std::move(messageId), std::move(values));
}

QCoro::Task<int> MessageDao::updateMessagePin(QString messageId, bool pinned) {
    SqlColumnValues values{{QStringLiteral("is_pinned"), sqlBool(pinned)}};
    return updateById(std::move(messageId), std::move(values));
}

QCoro::Task<int> MessageDao::updateFilePin(QString messageId, bool pinned) {
    SqlColumnValues values{{QStringLiteral("is_file_pinned"), sqlBool(pinned)}};
    return updateById(std::move(messageId), std::move(values));
}

QCoro::Task<int> MessageDao::updatePollData(QString messageId, std::optional<PollData> poll) {
    SqlColumnValues values{{QStringLiteral("poll_data"), sqlText(PollDataConverter::toSql(poll))}};
    return updateById(std::move(messageId), std::move(values));
}

QCoro::Task<std::optional<MessageEntry>> MessageDao::setReaction(QString messageId, QString reactor,
                                                                 QString value) {
    // The reaction is set on the map as stored at that moment and the whole map is written back.
    // Computing it from an entry the caller holds could drop a reaction that another person added
    // since.
    auto job = [messageId, reactor, value](SqlConnection &connection) {
        return changeMessageRow(connection, messageId, [&](const MessageEntry &stored) {
            auto reactions = stored.reactions;
            reactions.set(reactor, value);
            return SqlColumnValues{{QStringLiteral("reactions"), ReactionsMapConverter::toSql(reactions)}};
        });
    };
    return m_database.run(std::move(job));
}

// Differs from editText in that it writes even when the text is the same and sets the edited flag
// to the given value, so it can also take the flag back. An empty answer here means that there is
// no such message.
QCoro::Task<std::optional<MessageEntry>> MessageDao::updateText(QString messageId, QString text, bool edited) {
    auto job = [messageId, text, edited](SqlConnection &connection) {
        return changeMessageRow(connection, messageId, [&](const MessageEntry &) {
            return SqlColumnValues{{QStringLiteral("text"), text}, {QStringLiteral("is_edited"), sqlBool(edited)}};
        });
    };
    return m_database.run(std::move(job));
}

QCoro::Task<std::optional<MessageEntry>> MessageDao::toggleVote(QString messageId, QString voterId,
                                                                QString optionId) {
    auto job = [messageId, voterId, optionId](SqlConnection &connection) {
        return changeMessageRow(connection, messageId, [&](const MessageEntry &stored) {
            // A message without a poll yields no columns, so changeMessageRow answers it unchanged
            // instead of writing.
            if (!stored.pollData) return SqlColumnValues();
            const auto poll = stored.pollData->toggleVote(voterId, optionId);
            return SqlColumnValues{{QStringLiteral("poll_data"), sqlText(PollDataConverter::toSql(poll))}};
        });
    };
    return m_database.run(std::move(job));
}

QCoro::Task<int> MessageDao::deleteMessagesByChatId(QString chatId) {
    auto job = [chatId](SqlConnection &connection) {
        // The chat is given twice: as the binding that selects the rows and as the changed key, so
        // that watchers of other chats are not disturbed.
        return deleteRows(connection, kTable, kByChat, {chatId}, chatId);
    };
    auto deleted = co_await m_database.run(std::move(job));
    co_return deleted;
}

QCoro::Task<int> MessageDao::deleteAllMessages() {
    // No key is named, as the deletion is not about a single chat.
    auto job = [](SqlConnection &connection) { return deleteRows(connection, kTable); };
    auto deleted = co_await m_database.run(std::move(job));
    co_return deleted;
}

QCoro::Task<std::optional<MessageEntry>> MessageDao::getMessageById(QString messageId) {
    SqlValues bindings{messageId};
    return selectFirst(kById, std::move(bindings), QString());
}

QCoro::Task<QList<MessageEntry>> MessageDao::getMessagesOnce(QString chatId) {
    SqlValues bindings{chatId};
    return select(kByChat, std::move(bindings), kOldestFirst);
}

std::unique_ptr<LiveQuery<QList<MessageEntry>>> MessageDao::getMessagesFlow(QString chatId) {
    return watchChat(std::move(chatId), kOldestFirst, false);
}

std::unique_ptr<LiveQuery<QList<MessageEntry>>> MessageDao::watchNewestMessages(QString chatId, int count) {
    // The statement has to sort newest first for the limit to keep the latest messages, and the
    // flag turns the result back to oldest first. With 50 of 200 messages asked for, sorting
    // oldest first would keep the first 50 instead. A negative count becomes 0, since SQLite takes
    // a negative LIMIT as no limit.
    return watchChat(std::move(chatId), kNewestPage.arg(qMax(count, 0)), true);
}

QCoro::Task<QList<MessageEntry>> MessageDao::getAllMessages() {
    return select(QString(), SqlValues(), kOldestFirst);
}

namespace {

// Rows per job of a whole-history read, and ids per look-up (the library
// takes at most 999 parameters).
constexpr qint64 kKeyPage = 5'000;
constexpr qsizetype kIdsPerLookup = 500;

// A message's key with its place in `getAllMessages` order: time, then the
// row number, the order the time index keeps messages of one time in.
struct PlacedKey {
    qint64 timestamp = 0;
    qint64 rowId = 0;
    MessageKey key;
};

void sortOldestFirst(std::vector<PlacedKey> &keys) {
    // Row numbers are unique, so no two different rows compare equal and the result does not
    // depend on the order in which the pages came in. std::sort alone would not keep the order of
    // equal times.
    std::sort(keys.begin(), keys.end(), [](const PlacedKey &a, const PlacedKey &b) {
        return a.timestamp != b.timestamp ? a.timestamp < b.timestamp : a.rowId < b.rowId;
    });
}

// Works for any statement that selects rowid, timestamp, id and chat_id under those names; both
// callers list the four.
std::vector<PlacedKey> placedKeys(SqlConnection &connection, const QString &sql, const SqlValues &bindings) {
    std::vector<PlacedKey> keys;
    for (const auto &row : connection.query(sql, bindings))
        keys.push_back({row.integer(QStringLiteral("timestamp")), row.integer(QStringLiteral("rowid")),
                        {row.text(QStringLiteral("id")), row.text(QStringLiteral("chat_id"))}});
    return keys;
}

// The statement that finds `count` ids, and its bindings from `from` on.
QString byIdsSql(const QString &columns, qsizetype count) {
    // For three ids the clause reads "IN (?,?,?)". The count has to match the bindings made by
    // idBindings, and the callers' loops stop before a count of 0 could arise.
    QStringList marks(count, QStringLiteral("?"));
    return QStringLiteral("SELECT %1 FROM messages WHERE id IN (%2)").arg(columns, marks.join(QLatin1Char(',')));
}

SqlValues idBindings(const QStringList &ids, qsizetype from, qsizetype count) {
    SqlValues bindings;
    for (qsizetype i = from; i < from + count; ++i) bindings.push_back(ids[i]);
    return bindings;
}

} // namespace

QCoro::Task<QList<MessageKey>> MessageDao::getAllMessageKeys() {
    // Pages in the table's own order read each page of the file once; the
    // time index would visit the rows in another order, which costs a page
    // read per row once the table outgrows the cache.
    std::vector<PlacedKey> keys;
    // Starts at the lowest possible value, since SQLite row numbers may be negative and starting
    // from 0 would skip those.
    qint64 after = std::numeric_limits<qint64>::min();
    for (;;) {
        // Each page is a job of its own, so other work gets its turn between pages. The pages are
        // therefore not one snapshot: a message deleted after its page was read is still in the
        // result.
        auto job = [after](SqlConnection &connection) {
            return placedKeys(connection,
                              QStringLiteral("SELECT rowid, timestamp, id, chat_id FROM messages WHERE rowid > ? "
                                             "ORDER BY rowid LIMIT ?"),
                              {after, kKeyPage});
        };
        auto page = co_await m_database.run(std::move(job));
        if (page.empty()) break;
        // Taken before the keys are moved out of the page. Continuing after the last row number
        // needs no OFFSET, so late pages cost no more than early ones and a deletion between two
        // pages cannot shift rows past the reader.
        after = page.back().rowId;
        // A short page is the last one and saves a further query. 12,000 rows take three jobs
        // (5,000, 5,000 and 2,000); exactly 10,000 also take three, the third coming back empty.
        const bool last = qint64(page.size()) < kKeyPage;
        keys.insert(keys.end(), std::make_move_iterator(page.begin()), std::make_move_iterator(page.end()));
        if (last) break;
    }
    // The pages arrive in row order, which is not the order of time when older messages were
    // stored later. The sort runs in the background because it grows with the whole history.
    auto order = [keys = std::move(keys)]() mutable {
        sortOldestFirst(keys);
        QList<MessageKey> ordered;
        ordered.reserve(qsizetype(keys.size()));
        for (auto &key : keys) ordered.append(std::move(key.key));
        return ordered;
    };
    auto ordered = co_await runInBackground(std::move(order));
    co_return ordered;
}

QCoro::Task<QStringList> MessageDao::getUnknownIds(QStringList ids) {
    // Kept by the jobs, which run one after another on the worker.
    struct Search {
        QSet<QString> seen;
        QStringList unknown;
    };
    // Shared with the jobs, so the state lives as long as the last of them. The loop awaits each
    // job before it queues the next, and the worker and this coroutine do not touch the state at
    // the same time.
    auto search = std::make_shared<Search>();
    for (qsizetype from = 0; from < ids.size(); from += kIdsPerLookup) {
        // The last slice takes what is left: 1,200 ids are looked up as 500, 500 and 200.
        const qsizetype count = std::min(kIdsPerLookup, ids.size() - from);
        auto job = [search, slice = ids.mid(from, count)](SqlConnection &connection) {
            QSet<QString> stored;
            for (const auto &row : connection.query(byIdsSql(QStringLiteral("id"), slice.size()),
                                                    idBindings(slice, 0, slice.size())))
                stored.insert(row.text(QStringLiteral("id")));
            for (const auto &id : slice) {
                // The first appearance of an unknown id is kept and later ones are skipped, also
                // across slices, because the seen set outlives the single job. The answer keeps
                // the order of the given list.
                if (stored.contains(id) || search->seen.contains(id)) continue;
                search->seen.insert(id);
                search->unknown.append(id);
            }
        };
        co_await m_database.run(std::move(job));
    }
    // Read after the last job has finished. The list is moved out, so the shared state holds
    // nothing of it from here on.
    QStringList unknown = std::move(search->unknown);
    // As long as the history asked about: freed off the UI thread.
    releaseInBackground(std::exchange(search->seen, {}));
    releaseInBackground(std::move(ids));
    co_return unknown;
}

QCoro::Task<QStringList> MessageDao::getStoredIdsOldestFirst(QStringList ids) {
    std::vector<PlacedKey> keys;
    for (qsizetype from = 0; from < ids.size(); from += kIdsPerLookup) {
        const qsizetype count = std::min(kIdsPerLookup, ids.size() - from);
        // Copies its slice of the ids, so the full list can be released below while the keys are
        // still being sorted. Ids without a row are simply missing from the result.
        auto job = [slice = ids.mid(from, count)](SqlConnection &connection) {
            return placedKeys(connection, byIdsSql(QStringLiteral("rowid, timestamp, id, chat_id"), slice.size()),
                              idBindings(slice, 0, slice.size()));
        };
        auto found = co_await m_database.run(std::move(job));
        keys.insert(keys.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    }
    // As long as the history asked for: freed off the UI thread.
    releaseInBackground(std::move(ids));
    auto order = [keys = std::move(keys)]() mutable {
        sortOldestFirst(keys);
        QStringList ordered;
        ordered.reserve(qsizetype(keys.size()));
        // A list that names an id twice finds its row twice.
        QSet<qint64> taken;
        // One IN list matches a row once, so a repeat arises when the same id falls into two
        // slices. The row number marks the row as taken; after the sort both copies stand next to
        // each other and the first is kept.
        for (auto &key : keys)
            if (!taken.contains(key.rowId)) {
                taken.insert(key.rowId);
                ordered.append(std::move(key.key.id));
            }
        return ordered;
    };
    auto ordered = co_await runInBackground(std::move(order));
    co_return ordered;
}

QCoro::Task<QList<MessageEntry>> MessageDao::getMessagesByIds(QStringList ids) {
    // The slices share one job here, so the entries come from one uninterrupted turn on the
    // worker. That suits a page of messages; a very long list would hold up the other jobs.
    auto job = [ids](SqlConnection &connection) {
        QHash<QString, MessageEntry> byId;
        for (qsizetype from = 0; from < ids.size(); from += kIdsPerLookup) {
            const qsizetype count = std::min(kIdsPerLookup, ids.size() - from);
            for (const auto &row : connection.query(byIdsSql(QStringLiteral("*"), count), idBindings(ids, from, count))) {
                auto entry = MessagesTable::map(row);
                byId.insert(entry.id, std::move(entry));
            }
        }
        QList<MessageEntry> entries;
        // IN gives no order, so the entries are put back into the order of the ids. Unknown ids
        // are skipped and a repeated id gives its entry again, which means the result may be
        // shorter than the list and is not aligned with it.
        for (const auto &id : ids)
            if (const auto it = byId.constFind(id); it != byId.constEnd()) entries.append(*it);
        return entries;
    };
    auto entries = co_await m_database.run(std::move(job));
    co_return entries;
}

QCoro::Task<std::optional<MessageEntry>> MessageDao::getLastMessage(QString chatId) {
    SqlValues bindings{chatId};
    return selectFirst(kByChat, std::move(bindings), kNewestOnly);
}

QCoro::Task<QList<MessageEntry>> MessageDao::getLastMessages(QStringList chatIds) {
    auto job = [chatIds](SqlConnection &connection) {
        const QString sql = selectSql(kByChat, kNewestOnly);
        QList<MessageEntry> entries;
        // One statement per chat, each ended by LIMIT 1. Chats without messages are left out, so
        // the caller has to match entries by their chat and not by position.
        for (const auto &chatId : chatIds)
            if (auto entry = readFirst(connection, sql, {chatId})) entries.append(std::move(*entry));
        return entries;
    };
    auto entries = co_await m_database.run(std::move(job));
    co_return entries;
}

std::unique_ptr<LiveQuery<std::optional<MessageEntry>>> MessageDao::watchLastMessage(QString chatId) {
    const QString sql = selectSql(kByChat, kNewestOnly);
    // Limits the query to changes that concern this chat. A write to another chat that names its
    // key does not make it run again.
    auto scope = WatchScope::rowsOf(kTable, chatId);
    return std::make_unique<LiveQuery<std::optional<MessageEntry>>>(
        m_database, std::move(scope),
        [sql, chatId](SqlConnection &connection) { return readFirst(connection, sql, {chatId}); });
}

QCoro::Task<std::optional<MessageEntry>> MessageDao::getLastMessageFromPartner(QString chatId, QString ownPhone) {
    SqlValues bindings{chatId, ownPhone};
    // Both bindings are used exactly as given: the own phone has to be written the way the sender
    // column stores it, or the own messages would count as the partner's.
    return selectFirst(QStringLiteral("chat_id = ? AND sender != ?"), std::move(bindings), kNewestOnly);
}

QCoro::Task<QList<MessageEntry>> MessageDao::getMessagesByStatus() {
    // The condition comes from the table class and carries no marks, so no bindings are passed. No
    // order is set either.
    return select(MessagesTable::pendingCondition(), SqlValues(), QString());
}

QCoro::Task<QList<MessageEntry>> MessageDao::getAllMessagesWithMedia() {
    return select(QStringLiteral("image_url IS NOT NULL OR video_url IS NOT NULL OR audio_url IS NOT "
                                 "NULL OR gif_url IS NOT NULL OR file_url IS NOT NULL"),
                  SqlValues(), QString());
}

QCoro::Task<qint64> MessageDao::getUnreadCountOnce(QString chatId) {
    // The number is taken from the unread counts table on the job's connection instead of being
    // counted over the messages here.
    auto job = [chatId](SqlConnection &connection) { return ChatUnreadCountsTable::unreadCount(connection, chatId); };
    auto count = co_await m_database.run(std::move(job));
    co_return count;
}

QCoro::Task<QStringList> MessageDao::getAllDeletedMessageIds() {
    auto job = [](SqlConnection &connection) {
        QStringList ids;
        // Selects the id alone, so the texts and payloads of the rows are not copied just to be
        // dropped.
        for (const auto &row :
             connection.query(QStringLiteral("SELECT id FROM messages WHERE ") + MessagesTable::deletedCondition()))
            ids.append(row.text(QStringLiteral("id")));
        return ids;
    };
    auto ids = co_await m_database.run(std::move(job));
    co_return ids;
}

QCoro::Task<QList<MessageEntry>> MessageDao::searchMessages(QString chatId, QString text) {
    // The percent signs on both sides let the text stand anywhere in the message: "cat" also finds
    // "concatenate". No order is set for the result.
    SqlValues bindings{chatId, QLatin1Char('%') + text + QLatin1Char('%')};
    return select(QStringLiteral("chat_id = ? AND text LIKE ?"), std::move(bindings), QString());
}

QCoro::Task<std::optional<MessageSearchStep>> MessageDao::searchMessageIds(QString chatId, QString text,
                                                                           std::function<bool()> isWanted) {
    auto job = [index = m_searchIndex, chatId, text, isWanted](SqlConnection &connection) -> std::optional<MessageSearchStep> {
        // Asked on the worker when the job gets its turn, not when it is queued. A search that was
        // replaced while it waited costs nothing and gives an empty answer. The callback therefore
        // has to be callable from the worker's thread.
        if (!isWanted()) return std::nullopt;
        return index->search(connection, chatId, text);
    };
    auto step = co_await m_database.run(std::move(job));
    co_return step;
}

QCoro::Task<std::optional<MessageSearchStep>> MessageDao::searchMessageIdsOn(QString text, MessageSearchPlace from,
                                                                             std::function<bool()> isWanted) {
    auto job = [index = m_searchIndex, text, from, isWanted](SqlConnection &connection) -> std::optional<MessageSearchStep> {
        if (!isWanted()) return std::nullopt;
        // Continues from a place an earlier step handed out. The chat is not passed again, so the
        // place has to belong to a search the index still holds.
        return index->searchOn(connection, text, from);
    };
    auto step = co_await m_database.run(std::move(job));
    co_return step;
}

QCoro::Task<void> MessageDao::prepareSearch(QString chatId) {
    // Preparing and reading the first page form one job, so no other search or release can come
    // between them.
    auto begin = [index = m_searchIndex, chatId](SqlConnection &connection) {
        index->prepare(connection, chatId);
        return index->readPage(connection, chatId);
    };
    bool more = co_await m_database.run(std::move(begin));
    // One page per job: searches typed meanwhile take their turns in between.
    while (more) {
        auto page = [index = m_searchIndex, chatId](SqlConnection &connection) { return index->readPage(connection, chatId); };
        more = co_await m_database.run(std::move(page));
    }
}

QCoro::Task<void> MessageDao::endSearch() {
    // Released through a job too, since the worker is where the index is used. Searches queued
    // before this one finish first.
    auto job = [index = m_searchIndex](SqlConnection &) { index->release(); };
    co_await m_database.run(std::move(job));
}

namespace {

// These two add the id to the order, which settles messages of the same millisecond. The place
// conditions below compare time and id the same way; with another order a page could skip or
// repeat messages at its edge.
const QString kNewestFirstPage = QStringLiteral("ORDER BY timestamp DESC, id DESC LIMIT ?");
const QString kOldestFirstPage = QStringLiteral("ORDER BY timestamp ASC, id ASC LIMIT ?");
// Strictly before or after a place of the chat's order. The bound on the
// timestamp alone comes first so the (chat, time) index seeks to the place;
// written as one OR, the search reads every row of the chat.
const QString kBefore = QStringLiteral("timestamp <= ? AND (timestamp < ? OR id < ?)");
// For the place (1000, "m5") the message (1000, "m7") is after it by its id, (1001, "a") by its
// time, and (1000, "m3") is not. The first comparison lets a time of 1000 through and the bracket
// then decides by id.
const QString kAfter = QStringLiteral("timestamp >= ? AND (timestamp > ? OR id > ?)");
const QString kNotBefore = QStringLiteral("timestamp >= ? AND (timestamp > ? OR id >= ?)");
const QString kNotAfter = QStringLiteral("timestamp <= ? AND (timestamp < ? OR id <= ?)");

void bindCursor(SqlValues &bindings, const MessageCursor &cursor) {
    // The time is bound twice and the id once, in the order of the marks of the four conditions
    // above. A condition with its marks in another order would need its own binding.
    bindings.insert(bindings.end(), {cursor.timestamp, cursor.timestamp, cursor.id});
}

QList<MessageEntry> reversed(QList<MessageEntry> entries) {
    std::reverse(entries.begin(), entries.end());
    return entries;
}

std::optional<qint64> integerValue(const SqlValue &value) {
    const auto *number = std::get_if<qint64>(&value);
    return number ? std::optional<qint64>(*number) : std::nullopt;
}

// How many places before a place are read with it to learn how many
// messages of its millisecond come before it; only a longer run of one
// millisecond needs a count of every message nearer the end stepped from.
constexpr qint64 kSameTimeWindow = 64;

// The end of a chat a place is counted from.
enum class ChatEnd { newest, oldest };

// The place `steps` places from the `end` of the chat (0: the message at
// that end); none past the other end. The steps to it go through the
// (chat, time) index alone, which holds the times: no message is read but
// the one found. The index orders one millisecond's messages by row, the
// chat by id, so the place within its millisecond is counted apart.
std::optional<MessageCursor> placeFrom(SqlConnection &connection, const QString &chatId, ChatEnd end, qint64 steps) {
    const bool fromNewest = end == ChatEnd::newest;
    const QString order = fromNewest ? QStringLiteral("DESC") : QStringLiteral("ASC");
    // Reads at most 64 rows before the wanted one. For 100 steps the window starts at 36 and holds
    // 65 rows; for 10 steps it starts at 0 and holds 11. The wanted row is the last of the window
    // in both cases.
    const qint64 first = qMax<qint64>(0, steps - kSameTimeWindow);
    const qint64 count = steps - first + 1;
    const auto times = connection.query(
        QStringLiteral("SELECT timestamp FROM messages WHERE chat_id = ? ORDER BY timestamp %1 LIMIT ? OFFSET ?").arg(order),
        {chatId, count, first});
    // Fewer rows than asked for means that the chat ends before the wanted place.
    if (times.size() != count) return std::nullopt;
    const QString column = QStringLiteral("timestamp");
    // The time is right even though the index orders equal times by row: which message stands at
    // the place may differ from the chat's order, but its millisecond cannot.
    const qint64 time = times.last().integer(column);
    qint64 sameTimeBefore = 0;
    // Walks back from the row before the last while the time is the same. With the times 90, 80,
    // 80, 80 for 3 steps it stops at 90 with 2, so two messages of that millisecond come before
    // the wanted one.
    while (sameTimeBefore + 1 < count && times.at(count - 2 - sameTimeBefore).integer(column) == time)
        ++sameTimeBefore;
    // The whole window is one millisecond and does not reach the chat's end, so the run may begin
    // before it. With the window at the end, at 0, the count is already complete.
    if (first > 0 && sameTimeBefore + 1 == count) {
        const auto nearer = connection.queryValue(
            QStringLiteral("SELECT COUNT(*) FROM messages WHERE chat_id = ? AND timestamp %1 ?")
                .arg(fromNewest ? QLatin1Char('>') : QLatin1Char('<')),
            {chatId, time});
        // Messages nearer the end are subtracted from the steps. If 10 of them have another time
        // and 100 steps were asked for, 90 messages of the same millisecond come before the wanted
        // one.
        sameTimeBefore = steps - integerValue(nearer).value_or(0);
    }
    // Within the millisecond the ids are ordered in the direction of the steps, so the offset
    // counts the same way as the steps did. This is where the row order of the index is replaced
    // by the chat's order.
    const auto id = connection.queryValue(
        QStringLiteral("SELECT id FROM messages WHERE chat_id = ? AND timestamp = ? ORDER BY id %1 LIMIT 1 OFFSET ?").arg(order),
        {chatId, time, sameTimeBefore});
    const auto *text = std::get_if<QString>(&id);
    if (!text) return std::nullopt;
    return MessageCursor{time, *text};
}

// The place `fromNewest` places before the newest of the chat, stepped to
// from whichever end is nearer when the chat's count is known; none past
// the oldest.
std::optional<MessageCursor> placeFromNewest(SqlConnection &connection, const QString &chatId, qint64 fromNewest,
                                             std::optional<qint64> chatCount) {
    // Without a known count the nearer end cannot be told, so the steps start from the newest
    // message; a place past the oldest is then noticed by placeFrom.
    if (!chatCount) return placeFrom(connection, chatId, ChatEnd::newest, fromNewest);
    if (fromNewest >= *chatCount) return std::nullopt;
    // In a chat of 100 messages, place 90 from the newest is place 9 from the oldest, so 9 steps
    // replace 90. Place 30 would be 69 from the oldest and is stepped to from the newest.
    const qint64 fromOldest = *chatCount - 1 - fromNewest;
    if (fromOldest < fromNewest) return placeFrom(connection, chatId, ChatEnd::oldest, fromOldest);
    return placeFrom(connection, chatId, ChatEnd::newest, fromNewest);
}

// The place of a message of the chat; none when the chat holds no such message.
std::optional<MessageCursor> placeOf(SqlConnection &connection, const QString &chatId, const QString &messageId) {
    // Tests the chat along with the id, so a message of another chat does not lend its time to a
    // place in this one.
    const auto time = integerValue(connection.queryValue(
        QStringLiteral("SELECT timestamp FROM messages WHERE id = ? AND chat_id = ?"), {messageId, chatId}));
    if (!time) return std::nullopt;
    return MessageCursor{*time, messageId};
}

} // namespace

QCoro::Task<QList<MessageEntry>> MessageDao::getPageBefore(QString chatId, std::optional<MessageCursor> before,
                                                           int limit) {
    SqlValues bindings{chatId};
    QString where = kByChat;
    if (before) {
        where += QStringLiteral(" AND ") + kBefore;
        bindCursor(bindings, *before);
    }
    // The limit is the last mark of the statement, so it is bound after the place. A negative
    // limit becomes 0, because SQLite would read it as unlimited.
    bindings.push_back(qint64(qMax(limit, 0)));
    // Sorted newest first so that the limit keeps the messages closest to the place. The page is
    // then turned round and answered oldest first, as getPageAfter answers it.
    auto newestFirst = co_await select(where, std::move(bindings), kNewestFirstPage);
    co_return reversed(std::move(newestFirst));
}

QCoro::Task<QList<MessageEntry>> MessageDao::getPageAfter(QString chatId, MessageCursor after, int limit) {
    SqlValues bindings{chatId};
    bindCursor(bindings, after);
    bindings.push_back(qint64(qMax(limit, 0)));
    // Oldest first already puts the messages closest to the place at the front, so nothing has to
    // be turned round.
    auto page = co_await select(kByChat + QStringLiteral(" AND ") + kAfter, std::move(bindings), kOldestFirstPage);
    co_return page;
}

QCoro::Task<QList<MessageEntry>> MessageDao::getRange(QString chatId, MessageCursor from,
                                                      std::optional<MessageCursor> to, int limit) {
    SqlValues bindings{chatId};
    // Both ends belong to the range. Without an upper end it runs on to the newest message until
    // the limit stops it, and an upper end that lies before the lower one gives an empty list.
    QString where = kByChat + QStringLiteral(" AND ") + kNotBefore;
    bindCursor(bindings, from);
    if (to) {
        where += QStringLiteral(" AND ") + kNotAfter;
        bindCursor(bindings, *to);
    }
    bindings.push_back(qint64(qMax(limit, 0)));
    auto page = co_await select(where, std::move(bindings), kOldestFirstPage);
    co_return page;
}

namespace {

// The `limit` messages from `place` (inclusive) towards the oldest, newest first.
QList<MessageEntry> readFromPlaceBack(SqlConnection &connection, const QString &chatId, const MessageCursor &place,
                                      int limit) {
    SqlValues bindings{chatId};
    bindCursor(bindings, place);
    bindings.push_back(qint64(qMax(limit, 0)));
    return readAll(connection, selectSql(kByChat + QStringLiteral(" AND ") + kNotAfter, kNewestFirstPage), bindings);
}

} // namespace

QCoro::Task<QList<MessageEntry>> MessageDao::getPageAt(QString chatId, qint64 fromNewest, int limit) {
    auto job = [counts = m_counts, chatId, fromNewest = qMax<qint64>(fromNewest, 0), limit](SqlConnection &connection) {
        if (limit <= 0) return QList<MessageEntry>();
        // The count is the one the shared counts already keep for this chat, if there is one; it
        // serves to choose the nearer end. The place and the page are read in the same job, so no
        // other job on the worker comes between them.
        const auto place = placeFromNewest(connection, chatId, fromNewest, counts->kept(connection, chatId));
        if (!place) return QList<MessageEntry>();
        return reversed(readFromPlaceBack(connection, chatId, *place, limit));
    };
    auto page = co_await m_database.run(std::move(job));
    co_return page;
}

QCoro::Task<QList<MessageEntry>> MessageDao::getPageAround(QString chatId, QString messageId, int limit) {
    auto job = [chatId, messageId, limit](SqlConnection &connection) {
        const auto place = placeOf(connection, chatId, messageId);
        if (!place || limit <= 0) return QList<MessageEntry>();
        SqlValues bindings{chatId};
        bindCursor(bindings, *place);
        // Half of the limit goes to the newer side, rounded down. With a limit of 5 that is 2
        // newer messages, and 3 from the named one backwards.
        bindings.push_back(qint64(limit / 2));
        const auto newer =
            readAll(connection, selectSql(kByChat + QStringLiteral(" AND ") + kAfter, kOldestFirstPage), bindings);
        // The older side takes what the newer side left. With a limit of 50 and just 5 newer
        // messages, 45 are read backwards, so the page stays full near the newest end. The named
        // message is part of this half.
        auto page = reversed(readFromPlaceBack(connection, chatId, *place, limit - int(newer.size())));
        page += newer;
        return page;
    };
    auto page = co_await m_database.run(std::move(job));
    co_return page;
}

QCoro::Task<qint64> MessageDao::countMessages(QString chatId) {
    auto job = [counts = m_counts, chatId](SqlConnection &connection) { return counts->count(connection, chatId); };
    auto count = co_await m_database.run(std::move(job));
    co_return count;
}

QCoro::Task<std::optional<qint64>> MessageDao::estimateNewerThan(QString chatId, QString messageId,
                                                                  qint64 chatCount) {
    auto job = [chatId, messageId, chatCount](SqlConnection &connection) -> std::optional<qint64> {
        const auto place = placeOf(connection, chatId, messageId);
        if (!place) return std::nullopt;
        // Newer by time, read from the index up to the limit: no message is read.
        const auto newerByTime = connection.query(
            QStringLiteral("SELECT timestamp FROM messages WHERE chat_id = ? AND timestamp > ? "
                           "ORDER BY timestamp ASC LIMIT ?"),
            {chatId, place->timestamp, kExactlyCountedNewer});
        // Messages of the same millisecond come after the named one when their id is higher, as in
        // the chat's order, so they are counted apart from the newer times.
        const qint64 sameTimeNewer =
            integerValue(connection.queryValue(
                             QStringLiteral("SELECT COUNT(*) FROM messages WHERE chat_id = ? AND timestamp = ? AND id > ?"),
                             {chatId, place->timestamp, messageId}))
                .value_or(0);
        const qint64 counted = newerByTime.size() + sameTimeNewer;
        // Fewer rows than the limit means that the newer messages were all read, and the sum is
        // exact. From here on it is a lower bound.
        if (newerByTime.size() < kExactlyCountedNewer) return counted;
        // Farther back, the chat is taken as spread evenly over its time.
        const QString column = QStringLiteral("timestamp");
        const auto oldest = connection.queryFirst(
            QStringLiteral("SELECT timestamp FROM messages WHERE chat_id = ? ORDER BY timestamp ASC LIMIT 1"), {chatId});
        const auto newest = connection.queryFirst(
            QStringLiteral("SELECT timestamp FROM messages WHERE chat_id = ? ORDER BY timestamp DESC LIMIT 1"), {chatId});
        // At most all other messages of the chat can be newer. Taking the larger of the two keeps
        // the bounds in order when the given count is out of date, as std::clamp requires.
        const qint64 most = qMax(counted, chatCount - 1);
        // With no span of time between the oldest and the newest message the division below would
        // be by zero.
        if (!oldest || !newest || newest->integer(column) <= oldest->integer(column)) return counted;
        // The share of the chat's time that lies after the message. With the oldest at 1000, the
        // newest at 2000 and the message at 1250 it is 0.75; in a chat of 401 messages that
        // estimates 300 newer ones.
        const double share = double(newest->integer(column) - place->timestamp) /
                             double(newest->integer(column) - oldest->integer(column));
        // The estimate is kept at or above what was really counted. A burst of recent messages
        // would otherwise push it below a number already known.
        return std::clamp(qint64(share * double(chatCount - 1)), counted, most);
    };
    auto count = co_await m_database.run(std::move(job));
    co_return count;
}

QCoro::Task<QList<MessageEntry>> MessageDao::getPinnedMessages(QString chatId) {
    SqlValues bindings{chatId};
    return select(QStringLiteral("chat_id = ? AND is_pinned = 1"), std::move(bindings),
                  QStringLiteral("ORDER BY timestamp ASC, id ASC"));
}

QCoro::Task<QList<MessageEntry>> MessageDao::getPhotoAndVideoPage(QString chatId, std::optional<MessageCursor> before,
                                                                  int limit) {
    SqlValues bindings{chatId};
    // The condition has no marks of its own, so the bindings remain chat, place and limit.
    QString where = kByChat + QStringLiteral(" AND ") + MessagesTable::photoOrVideoCondition();
    if (before) {
        where += QStringLiteral(" AND ") + kBefore;
        bindCursor(bindings, *before);
    }
    bindings.push_back(qint64(qMax(limit, 0)));
    // Answered newest first and not turned round, unlike getPageBefore. The last entry is
    // therefore the place to pass for the next older page.
    return select(where, std::move(bindings), kNewestFirstPage);
}

QCoro::Task<QList<MessageEntry>> MessageDao::getPhotoAndVideoPageAfter(QString chatId, MessageCursor after, int limit) {
    SqlValues bindings{chatId};
    bindCursor(bindings, after);
    bindings.push_back(qint64(qMax(limit, 0)));
    // Runs the other way from getPhotoAndVideoPage: the entries come oldest first, beginning with
    // the one closest after the place.
    return select(kByChat + QStringLiteral(" AND ") + MessagesTable::photoOrVideoCondition() + QStringLiteral(" AND ") +
                      kAfter,
                  std::move(bindings), kOldestFirstPage);
}

QCoro::Task<QList<MessageEntry>> MessageDao::getFileMessages(QString chatId) {
    SqlValues bindings{chatId};
    return select(QStringLiteral("chat_id = ? AND file_url IS NOT NULL"), std::move(bindings),
                  QStringLiteral("ORDER BY timestamp DESC, id DESC"));
}

QMetaObject::Connection MessageDao::onChatChanged(QObject *context, QString chatId, std::function<void()> onChange) {
    // Tied to the context object: the connection ends when that object is destroyed, and with Qt's
    // default connection type a change reported from another thread is delivered in the context's
    // thread. The returned handle lets the caller end it earlier.
    return QObject::connect(&m_database, &DatabaseJobRunner::tablesChanged, context,
                            [scope = WatchScope::rowsOf(kTable, chatId), onChange](const TableChanges &changes) {
                                // The signal covers changes to the whole database, so changes that
                                // do not touch this chat are dropped here.
                                if (scope.isTouchedBy(changes)) onChange();
                            });
}

// Takes its arguments by value, as the other coroutines here do: the coroutine goes on after its
// caller has returned, and references to the caller's strings would then point to nothing.
QCoro::Task<QList<MessageEntry>> MessageDao::select(QString where, SqlValues bindings, QString tail) {
    auto job = [sql = selectSql(where, tail), bindings](SqlConnection &connection) {
        return readAll(connection, sql, bindings);
    };
    auto entries = co_await m_database.run(std::move(job));
    co_return entries;
}

QCoro::Task<std::optional<MessageEntry>> MessageDao::selectFirst(QString where, SqlValues bindings, QString tail) {
    auto job = [sql = selectSql(where, tail), bindings](SqlConnection &connection) {
        return readFirst(connection, sql, bindings);
    };
    auto entry = co_await m_database.run(std::move(job));
    co_return entry;
}

QCoro::Task<int> MessageDao::updateById(QString messageId, SqlColumnValues values) {
    // Goes through updateMessageRow, so the watchers of the message's chat wake although callers
    // name just the message.
    auto job = [messageId, values](SqlConnection &connection) { return updateMessageRow(connection, messageId, values); };
    auto changed = co_await m_database.run(std::move(job));
    co_return changed;
}

std::unique_ptr<LiveQuery<QList<MessageEntry>>> MessageDao::watchChat(QString chatId, QString tail, bool reversed) {
    const QString sql = selectSql(kByChat, tail);
    auto scope = WatchScope::rowsOf(kTable, chatId);
    // The job captures the statement and the chat by value because it runs again after each change
    // in scope, long after this call has returned.
    return std::make_unique<LiveQuery<QList<MessageEntry>>>(
        m_database, std::move(scope), [sql, chatId, reversed](SqlConnection &connection) {
            auto entries = readAll(connection, sql, {chatId});
            // Done after the read, as the statement's own order decides which rows the limit
            // keeps.
            if (reversed) std::reverse(entries.begin(), entries.end());
            return entries;
        });
}

} // namespace velorin
