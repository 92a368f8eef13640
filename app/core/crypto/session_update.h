#pragma once

#include "core/crypto/crypto_exception.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <vector>

namespace velorin {

// The new state of one stored session.
struct SessionStateWrite {
    QString address;
    // The version of the stored row the state was derived from; none when
    // the state replaces whatever the address has (a session accepted from
    // a peer's initial header).
    std::optional<qint64> basedOnVersion;
    // The compact JSON text of the ratchet state.
    QString state;

    friend bool operator==(const SessionStateWrite &, const SessionStateWrite &) = default;
};

// Ratchet state that opening messages produced and that is not stored yet.
// It is written in the same transaction as the messages it opened, so both
// become durable together or neither does: a message whose store failed
// opens again when it is delivered again. Writing it clears each session's
// pending initial header, as every successful open does.
class SessionUpdate {
public:
    bool isEmpty() const { return m_writes.empty() && m_consumedOneTimePrekeys.isEmpty(); }

    // The state an earlier open of these messages left for the address, to
    // open the next message of the same batch from.
    const SessionStateWrite *pendingFor(const QString &address) const;

    // The address's state after one more open. A state already pending for
    // the address is replaced; how it meets the stored row (the version it
    // started from, or a replacement) stays that of the first write.
    void advance(const QString &address, qint64 basedOnVersion, QString state);
    // A new session that replaces whatever the address has.
    void replace(const QString &address, QString state);

    // A one-time prekey that accepting a session used up.
    void consumeOneTimePrekey(qint64 keyId);
    bool consumes(qint64 keyId) const { return m_consumedOneTimePrekeys.contains(keyId); }

    const std::vector<SessionStateWrite> &writes() const { return m_writes; }
    const QList<qint64> &consumedOneTimePrekeys() const { return m_consumedOneTimePrekeys; }

    friend bool operator==(const SessionUpdate &, const SessionUpdate &) = default;

private:
    SessionStateWrite *find(const QString &address);

    std::vector<SessionStateWrite> m_writes;
    QList<qint64> m_consumedOneTimePrekeys;
};

// A content key as opening found it, and the ratchet state the opening
// produced on top of the update it was given.
struct OpenedContentKey {
    // None when nothing was sealed for this device.
    std::optional<QByteArray> contentKey;
    SessionUpdate sessions;
};

// Raised when an update is written and a session it changes is no longer the
// one it was derived from: another writer saved it in between. Nothing of the
// update is kept; opening again from the stored state and storing again
// succeeds.
class SessionChangedException : public CryptoException {
public:
    explicit SessionChangedException(const QString &address);
};

} // namespace velorin
