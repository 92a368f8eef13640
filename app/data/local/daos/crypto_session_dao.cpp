/*
 * Reads and writes ratchet sessions and local prekeys, two tables that writeUpdate can change
 * together. The coroutine methods gather their values first, then hand a job that captures them by
 * value to the database runner and await its answer. A saved session moves forward through
 * updateIfUnchanged, which ties the write to the version the new state was derived from, so a
 * caller keeps the version that came with the loaded row and gives it back when saving.
 * writeUpdate departs from the job pattern: it runs inside a job that is already under way,
 * commitUpdate's or another DAO's.
 */
#include "data/local/daos/crypto_session_dao.h"

#include "core/crypto/session_update.h"
#include "core/utils/clock.h"
#include "data/local/database_job_runner.h"
#include "data/local/sql_connection.h"
#include "data/local/sql_statements.h"

namespace velorin {

namespace {

const QString kSessions = QString::fromLatin1(RatchetSessionsTable::kName);
const QString kPrekeys = QString::fromLatin1(LocalPrekeysTable::kName);

// The phone goes into the pattern as given: callers pass the digits they
// build addresses from, which hold no LIKE wildcards.
QString phonePattern(const QString &phone) {
    // The dot closes the number: "123" becomes "123.%", which matches "123.1" and "123.2" but not
    // "1234.1". Without it one phone would also take in the sessions of longer numbers that begin
    // with the same digits.
    return phone + QStringLiteral(".%");
}

// The columns of a saved state that follows the row's `version`.
SqlColumnValues nextStateColumns(qint64 version, const std::optional<QString> &pendingInitialHeader,
                                 const QString &state, qint64 now) {
    // The version written is one above the version the state was derived from. A row at 4 goes to
    // 5, so a second writer that also started from 4 finds no row with that version and its save
    // is refused.
    return {{QStringLiteral("state"), state},
            {QStringLiteral("version"), version + 1},
            {QStringLiteral("pending_initial_header"), sqlText(pendingInitialHeader)},
            {QStringLiteral("updated_at"), now}};
}

// The version test sits in the WHERE clause of the update itself, so nothing can change the row
// between test and write. False means either that the address has no row or that its version moved
// on; the two are not told apart.
bool updateIfUnchanged(SqlConnection &connection, const QString &address, qint64 expectedVersion,
                       const SqlColumnValues &values) {
    return updateRows(connection, kSessions, values, QStringLiteral("address = ? AND version = ?"),
                      {address, expectedVersion}) > 0;
}

} // namespace

// A lost race comes back as false on both paths, not as an exception. The state that was passed in
// is then stale, and a new one has to be derived from the row that won.
QCoro::Task<bool> CryptoSessionDao::saveSessionIfUnchanged(QString address, qint64 expectedVersion,
                                                           std::optional<QString> pendingInitialHeader, QString state) {
    const qint64 now = m_clock->nowMs();
    if (expectedVersion != 0) {
        auto values = nextStateColumns(expectedVersion, pendingInitialHeader, state, now);
        auto job = [values, address, expectedVersion](SqlConnection &connection) {
            return updateIfUnchanged(connection, address, expectedVersion, values);
        };
        auto changed = co_await m_database.run(std::move(job));
        co_return changed;
    }
    auto record = RatchetSessionEntryCompanion::insert(address, state, now, pendingInitialHeader);
    auto values = record.toColumns();
    // Runs before the job is queued, so an incomplete record fails here without reaching the
    // database.
    RatchetSessionsTable::definition().checkInsert(values);
    auto job = [values](SqlConnection &connection) {
        // With Ignore, an address that already has a row yields no row id instead of an error, and
        // the empty optional becomes false. The stored session stays as it is.
        return insertRow(connection, kSessions, values, InsertConflict::Ignore).has_value();
    };
    auto inserted = co_await m_database.run(std::move(job));
    co_return inserted;
}

QCoro::Task<std::optional<RatchetSessionEntry>> CryptoSessionDao::loadSession(QString address) {
    auto job = [address](SqlConnection &connection) -> std::optional<RatchetSessionEntry> {
        auto row = connection.queryFirst(QStringLiteral("SELECT * FROM ratchet_sessions WHERE address = ?"), {address});
        if (!row) return std::nullopt;
        return RatchetSessionsTable::map(*row);
    };
    auto entry = co_await m_database.run(std::move(job));
    co_return entry;
}

QCoro::Task<void> CryptoSessionDao::commitUpdate(SessionUpdate update) {
    if (update.isEmpty()) co_return;
    const qint64 now = m_clock->nowMs();
    // The job owns a copy of the update, since it runs on the database side. The transaction is
    // opened by writeUpdate.
    auto job = [update, now](SqlConnection &connection) { writeUpdate(connection, update, now); };
    co_await m_database.run(std::move(job));
}

void CryptoSessionDao::writeUpdate(SqlConnection &connection, const SessionUpdate &update, qint64 now) {
    if (update.isEmpty()) return;
    // When called from a message write this block runs inside a transaction that is already open,
    // so it relies on transactions being nestable. An exception leaving the block takes back the
    // sessions already advanced in the loop.
    connection.transaction([&] {
        for (const auto &write : update.writes()) {
            // A write with a base version advances a stored session; one without starts a session
            // afresh, whatever the address holds.
            if (write.basedOnVersion) {
                // Passing no header overwrites one the row may still hold.
                const auto values = nextStateColumns(*write.basedOnVersion, std::nullopt, write.state, now);
                if (!updateIfUnchanged(connection, write.address, *write.basedOnVersion, values))
                    throw SessionChangedException(write.address);
                continue;
            }
            // Deleting first lets the insert succeed on an address that has a row, and the new row
            // starts at the version of a first insert instead of continuing the old count.
            deleteRows(connection, kSessions, QStringLiteral("address = ?"), {write.address});
            insertRow(connection, kSessions,
                      RatchetSessionEntryCompanion::insert(write.address, write.state, now).toColumns());
        }
        // The used one-time keys go in the same transaction as the sessions, so a crash cannot
        // leave one change without the other. A key id without a row is passed over, as the count
        // is not looked at.
        for (const qint64 keyId : update.consumedOneTimePrekeys())
            deleteRows(connection, kPrekeys, QStringLiteral("kind = ? AND key_id = ?"),
                       {QString::fromLatin1(kOneTimeKind), keyId});
    });
}

QCoro::Task<QList<RatchetSessionEntry>> CryptoSessionDao::sessionsForPhone(QString phone) {
    auto job = [phone](SqlConnection &connection) {
        QList<RatchetSessionEntry> sessions;
        const auto rows = connection.query(QStringLiteral("SELECT * FROM ratchet_sessions WHERE address LIKE ?"),
                                           {phonePattern(phone)});
        for (const auto &row : rows) sessions.append(RatchetSessionsTable::map(row));
        return sessions;
    };
    auto entries = co_await m_database.run(std::move(job));
    co_return entries;
}

QCoro::Task<int> CryptoSessionDao::deleteSessionsForPhone(QString phone) {
    auto job = [phone](SqlConnection &connection) {
        return deleteRows(connection, kSessions, QStringLiteral("address LIKE ?"), {phonePattern(phone)});
    };
    auto deleted = co_await m_database.run(std::move(job));
    co_return deleted;
}

QCoro::Task<int> CryptoSessionDao::deleteSession(QString address) {
    auto job = [address](SqlConnection &connection) {
        return deleteRows(connection, kSessions, QStringLiteral("address = ?"), {address});
    };
    auto deleted = co_await m_database.run(std::move(job));
    co_return deleted;
}

QCoro::Task<int> CryptoSessionDao::deleteAllSessions() {
    auto job = [](SqlConnection &connection) { return deleteRows(connection, kSessions); };
    auto deleted = co_await m_database.run(std::move(job));
    co_return deleted;
}

QCoro::Task<void> CryptoSessionDao::storePrekeys(QList<LocalPrekeyEntryCompanion> prekeys) {
    if (prekeys.isEmpty()) co_return;
    std::vector<SqlColumnValues> rows;
    for (const auto &prekey : prekeys) {
        rows.push_back(prekey.toColumns());
        // Each row is checked before the job exists, so one incomplete prekey stops the whole
        // batch before anything is written.
        LocalPrekeysTable::definition().checkInsert(rows.back());
    }
    auto job = [rows](SqlConnection &connection) {
        connection.transaction([&] {
            for (const auto &values : rows) insertRow(connection, kPrekeys, values, InsertConflict::Replace);
        });
    };
    co_await m_database.run(std::move(job));
}

QCoro::Task<std::optional<LocalPrekeyEntry>> CryptoSessionDao::currentSignedPrekey() {
    auto job = [](SqlConnection &connection) -> std::optional<LocalPrekeyEntry> {
        // The signed prekey with the highest id counts as the current one. Lower ids that are
        // still stored remain reachable through findPrekey.
        auto row = connection.queryFirst(
            QStringLiteral("SELECT * FROM local_prekeys WHERE kind = ? ORDER BY key_id DESC LIMIT 1"),
            {QString::fromLatin1(kSignedKind)});
        if (!row) return std::nullopt;
        return LocalPrekeysTable::map(*row);
    };
    auto entry = co_await m_database.run(std::move(job));
    co_return entry;
}

QCoro::Task<qint64> CryptoSessionDao::highestOneTimePrekeyId() {
    auto job = [](SqlConnection &connection) -> qint64 {
        auto row = connection.queryFirst(
            QStringLiteral("SELECT * FROM local_prekeys WHERE kind = ? ORDER BY key_id DESC LIMIT 1"),
            {QString::fromLatin1(kOneTimeKind)});
        return row ? LocalPrekeysTable::map(*row).keyId : 0;
    };
    auto id = co_await m_database.run(std::move(job));
    co_return id;
}

QCoro::Task<std::optional<LocalPrekeyEntry>> CryptoSessionDao::findPrekey(QString kind, qint64 keyId) {
    auto job = [kind, keyId](SqlConnection &connection) -> std::optional<LocalPrekeyEntry> {
        auto row = connection.queryFirst(QStringLiteral("SELECT * FROM local_prekeys WHERE kind = ? AND key_id = ?"),
                                         {kind, keyId});
        if (!row) return std::nullopt;
        return LocalPrekeysTable::map(*row);
    };
    auto entry = co_await m_database.run(std::move(job));
    co_return entry;
}

QCoro::Task<int> CryptoSessionDao::deleteOneTimePrekey(qint64 keyId) {
    auto job = [keyId](SqlConnection &connection) {
        return deleteRows(connection, kPrekeys, QStringLiteral("kind = ? AND key_id = ?"),
                          {QString::fromLatin1(kOneTimeKind), keyId});
    };
    auto deleted = co_await m_database.run(std::move(job));
    co_return deleted;
}

QCoro::Task<int> CryptoSessionDao::deleteAllPrekeys() {
    auto job = [](SqlConnection &connection) { return deleteRows(connection, kPrekeys); };
    auto deleted = co_await m_database.run(std::move(job));
    co_return deleted;
}

} // namespace velorin
