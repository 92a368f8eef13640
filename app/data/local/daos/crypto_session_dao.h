#pragma once

#include "data/local/tables/local_prekey_table.h"
#include "data/local/tables/ratchet_session_table.h"

#include <QList>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace velorin {

class Clock;
class DatabaseJobRunner;
class SessionUpdate;
class SqlConnection;

// Ratchet sessions and this device's own prekeys. Every session save is a
// compare-and-set on the row's version, so writers on two connections to one
// file cannot both win. Failures reach the caller.
class CryptoSessionDao {
public:
    static constexpr const char *kSignedKind = "signed";
    static constexpr const char *kOneTimeKind = "onetime";

    // `clock` stamps the rows it writes.
    CryptoSessionDao(DatabaseJobRunner &database, std::shared_ptr<const Clock> clock)
        : m_database(database), m_clock(std::move(clock)) {}

    // Expected version 0 inserts a first row (version 1) unless one exists;
    // any other version updates the row only while it still has that version.
    // Answers whether the save took effect.
    QCoro::Task<bool> saveSessionIfUnchanged(QString address, qint64 expectedVersion,
                                             std::optional<QString> pendingInitialHeader, QString state);
    QCoro::Task<std::optional<RatchetSessionEntry>> loadSession(QString address);
    // Writes what opening messages left pending, in one transaction.
    QCoro::Task<void> commitUpdate(SessionUpdate update);
    // Writes `update` within the caller's job and transaction, so that it
    // becomes durable with the caller's rows or not at all; `now` stamps the
    // rows it writes. Raises
    // `SessionChangedException` when a session it advances no longer has the
    // version it was derived from; the caller's transaction then rolls back.
    static void writeUpdate(SqlConnection &connection, const SessionUpdate &update, qint64 now);
    // Sessions of every device of `phone`: addresses "phone.<device>".
    QCoro::Task<QList<RatchetSessionEntry>> sessionsForPhone(QString phone);
    QCoro::Task<int> deleteSessionsForPhone(QString phone);
    QCoro::Task<int> deleteSession(QString address);
    QCoro::Task<int> deleteAllSessions();

    // All rows or none, in one transaction; a stored (kind, key id) is replaced.
    QCoro::Task<void> storePrekeys(QList<LocalPrekeyEntryCompanion> prekeys);
    QCoro::Task<std::optional<LocalPrekeyEntry>> currentSignedPrekey();
    // 0 when there is no one-time prekey.
    QCoro::Task<qint64> highestOneTimePrekeyId();
    QCoro::Task<std::optional<LocalPrekeyEntry>> findPrekey(QString kind, qint64 keyId);
    QCoro::Task<int> deleteOneTimePrekey(qint64 keyId);
    QCoro::Task<int> deleteAllPrekeys();

private:
    DatabaseJobRunner &m_database;
    std::shared_ptr<const Clock> m_clock;
};

} // namespace velorin
