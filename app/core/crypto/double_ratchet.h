#pragma once

#include "core/crypto/crypto_exception.h"
#include "core/crypto/ec_key_pair.h"
#include "core/crypto/ratchet_message.h"
#include "core/crypto/skipped_message_keys.h"

#include <QByteArray>
#include <QString>
#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace velorin {

// A message whose number lies behind what its chain has already received: a
// replay, a duplicate, or one whose key was evicted. It says nothing against
// the session itself.
class StaleMessageException : public CryptoException {
public:
    using CryptoException::CryptoException;
};

// The state of one session with one peer device: P-256 ratchet keys, an
// HKDF root chain, HMAC message chains and AES-256-GCM per message. A failed
// encrypt or decrypt may leave the object half-changed: callers discard it
// and keep only state saved after a success.
class DoubleRatchet {
public:
    // Keys one chain may skip for one message.
    static constexpr qint64 kMaxSkip = 1000;
    // Skipped keys kept at most; the oldest go first.
    static constexpr qsizetype kMaxSkippedKeys = 2000;

    // Can send at once, to the peer's signed prekey.
    static DoubleRatchet initiator(const QString &peerRatchetKey, const QByteArray &secret);
    // Can only decrypt until its first successful decrypt.
    static DoubleRatchet responder(const EcKeyPair &ownRatchetKeyPair, const QByteArray &secret);

    // Raises `FormatException` for a state of the wrong shape.
    static DoubleRatchet fromJson(const nlohmann::ordered_json &json);
    // Every key present, absent values as null.
    nlohmann::ordered_json toJson() const;

    RatchetMessage encrypt(const QString &plaintext);
    QString decrypt(const RatchetMessage &message);

    // The peer's ratchet key of the chain this session receives on now.
    const std::optional<QString> &remotePub() const { return m_remotePub; }

private:
    DoubleRatchet() = default;

    QString decryptInCurrentChain(const RatchetMessage &message);
    QString decryptWithDhStep(const RatchetMessage &message);
    void commitSkipped(const QList<SkippedMessageKeys::Entry> &derived);

    QByteArray m_rootKey;
    EcKeyPair m_self;
    std::optional<QString> m_remotePub;
    std::optional<QByteArray> m_sendChain;
    std::optional<QByteArray> m_recvChain;
    qint64 m_ns = 0;
    qint64 m_nr = 0;
    qint64 m_pn = 0;
    SkippedMessageKeys m_skipped;
};

} // namespace velorin
