#pragma once

#include "data/local/tables/local_prekey_table.h"
#include "data/local/tables/ratchet_session_table.h"

#include <QList>
#include <qcoro/qcorotask.h>

#include <optional>

namespace velorin {

class DatabaseJobRunner;

// Ratchet sessions and this device's own prekeys. Every session save is a
// compare-and-set on the row's version, so writers on two connections to one
// file cannot both win. Failures reach the caller.
class CryptoSessionDao {
public:
    static constexpr const char *kSignedKind = "signed";
    static constexpr const char *kOneTimeKind = "onetime";

    explicit CryptoSessionDao(DatabaseJobRunner &database) : m_database(database) {}

    // Expected version 0 inserts a first row (version 1) unless one exists;
    // any other version updates the row only while it still has that version.
    // Answers whether the save took effect.
    QCoro::Task<bool> saveSessionIfUnchanged(QString address, qint64 expectedVersion,
                                             std::optional<QString> pendingInitialHeader, QString state);
    QCoro::Task<std::optional<RatchetSessionEntry>> loadSession(QString address);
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
};

} // namespace velorin
