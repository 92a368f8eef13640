#pragma once

#include "core/crypto/incoming_session_cipher.h"

#include <QList>
#include <QStringList>

#include <exception>

namespace velorin::test {

// Answers `openContentKey` with `contentKey` (or raises `failure` when set)
// and records every call. Each open that answers a key advances the session
// of "<sender digits>.fake" in the update it was given, to a state text
// that counts the opens: a test sees which update reached the store.
class FakeIncomingSessionCipher : public IncomingSessionCipher {
public:
    struct Opening {
        QMap<QString, QString> sealedKeys;
        QString messageId;
        QString senderDigits;
        SessionUpdate basis;
    };

    std::optional<SessionAddress> myAddress() const override { return address; }
    QCoro::Task<OpenedContentKey> openContentKey(QMap<QString, QString> sealedKeys, QString messageId,
                                                 QString senderDigits, SessionUpdate basis) override;
    QCoro::Task<void> forgetSessionsWith(QString phone) override;

    std::optional<SessionAddress> address = SessionAddress{QStringLiteral("420777123"), QStringLiteral("desk-1")};
    std::optional<QByteArray> contentKey;
    std::exception_ptr failure;

    QList<Opening> openings;
    QStringList forgotten;
};

} // namespace velorin::test
