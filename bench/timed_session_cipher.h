#pragma once

#include "core/crypto/incoming_session_cipher.h"

#include <chrono>
#include <memory>

namespace velorin::bench {

// Passes every call to the real cipher and adds up the wall time from the
// start of each content-key opening to its end: the decryption share of an
// incoming message, with the session-state reads the opening waits for.
// Lives as long as the benchmark that installs it.
class TimedSessionCipher : public IncomingSessionCipher {
public:
    explicit TimedSessionCipher(std::shared_ptr<IncomingSessionCipher> inner);

    std::optional<SessionAddress> myAddress() const override;
    QCoro::Task<OpenedContentKey> openContentKey(QMap<QString, QString> sealedKeys, QString messageId,
                                                 QString senderDigits, SessionUpdate basis) override;
    QCoro::Task<void> forgetSessionsWith(QString phone) override;

    std::chrono::nanoseconds spent{0};
    int openings = 0;

private:
    std::shared_ptr<IncomingSessionCipher> m_inner;
};

} // namespace velorin::bench
