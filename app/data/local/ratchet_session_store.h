#pragma once

#include "core/crypto/double_ratchet.h"
#include "core/crypto/ec_key_pair.h"
#include "core/crypto/prekey_records.h"
#include "core/crypto/session_address.h"
#include "core/crypto/session_update.h"
#include "core/utils/keyed_serial_executor.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

namespace velorin {

class CryptoSessionDao;
struct SessionEnvelope;

// Raised by `open` for a message of the session's current receiving chain
// that it has already opened: a duplicate, never a sign of a broken session.
class DuplicateMessageException : public StaleMessageException {
public:
    using StaleMessageException::StaleMessageException;
};

// One Double Ratchet session per peer device in the database, and this
// device's own prekeys. Each use loads the session, runs the ratchet and
// saves only while the row still has the version it was loaded with, so a
// second store on the same tables (another database object, another
// process) never overwrites a newer state; a lost seal is retried from a
// fresh load. Opening saves nothing: the state it produces is written with
// the message it opened (`SessionUpdate`). `install`, `seal` and `open` of
// one address run one after another. The store must outlive the operations
// it runs.
class RatchetSessionStore {
public:
    static constexpr int kMaxSaveAttempts = 3;

    explicit RatchetSessionStore(CryptoSessionDao &dao);

    // Replaces whatever session the address had.
    QCoro::Task<void> install(SessionAddress address, DoubleRatchet ratchet,
                              std::optional<InitialMessageHeader> pendingInitial);
    // The envelope text, or none when the address has no session.
    QCoro::Task<std::optional<QString>> seal(SessionAddress address, QByteArray contentKey, QString ownDeviceId);
    // The content key, and the advanced state as a write on top of `basis`
    // (what earlier opens of the same messages left pending, which this open
    // continues from). Raises `CryptoException` when there is no session or
    // the message does not open.
    QCoro::Task<OpenedContentKey> open(SessionAddress address, SessionEnvelope envelope, SessionUpdate basis);
    // On top of `basis`: the session accepted from a peer's initial header
    // replaces the address's session, and the one-time prekey it was sent to
    // is used up.
    static SessionUpdate accepted(const SessionAddress &address, const DoubleRatchet &ratchet,
                                  std::optional<qint64> oneTimePrekey, SessionUpdate basis);
    // Writes an update on its own, for an open that stores no message.
    QCoro::Task<void> commit(SessionUpdate update);

    // Addresses of `phone`'s devices that have a stored session.
    QCoro::Task<QList<SessionAddress>> knownDevicesOf(QString phone);
    QCoro::Task<void> deleteSession(SessionAddress address);
    QCoro::Task<void> deleteSessionsForPhone(QString phone);
    // Every session and every own prekey.
    QCoro::Task<void> deleteEverything();

    QCoro::Task<std::optional<EcKeyPair>> ownSignedPrekey(qint64 keyId);
    QCoro::Task<std::optional<EcKeyPair>> ownOneTimePrekey(qint64 keyId);

private:
    struct LoadedSession;

    QCoro::Task<void> installNow(SessionAddress address, DoubleRatchet ratchet,
                                 std::optional<InitialMessageHeader> pendingInitial);
    QCoro::Task<std::optional<QString>> sealNow(SessionAddress address, QByteArray contentKey, QString ownDeviceId);
    QCoro::Task<OpenedContentKey> openNow(SessionAddress address, SessionEnvelope envelope, SessionUpdate basis);
    QCoro::Task<std::optional<LoadedSession>> load(QString address);
    std::optional<LoadedSession> pendingIn(const SessionUpdate &basis, const QString &address);
    QCoro::Task<bool> save(QString address, QString state, qint64 expectedVersion,
                           std::optional<QString> pendingInitial);
    QCoro::Task<std::optional<EcKeyPair>> ownPrekey(QString kind, qint64 keyId);

    CryptoSessionDao &m_dao;
    KeyedSerialExecutor m_chains;
};

} // namespace velorin
