/*
 * Forwards to the wrapped cipher and times only the content-key openings, adding to public totals
 * that are never reset here.
 */
#include "timed_session_cipher.h"

#include <QElapsedTimer>

namespace velorin::bench {

TimedSessionCipher::TimedSessionCipher(std::shared_ptr<IncomingSessionCipher> inner) : m_inner(std::move(inner)) {}

std::optional<SessionAddress> TimedSessionCipher::myAddress() const {
    return m_inner->myAddress();
}

QCoro::Task<OpenedContentKey> TimedSessionCipher::openContentKey(QMap<QString, QString> sealedKeys, QString messageId,
                                                                 QString senderDigits, SessionUpdate basis) {
    // Started before the inner call, so work done before its first suspension counts too.
    QElapsedTimer timer;
    timer.start();
    auto opening = m_inner->openContentKey(std::move(sealedKeys), std::move(messageId), std::move(senderDigits),
                                           std::move(basis));
    auto opened = co_await std::move(opening);
    // Reached only when the opening returns; one that throws adds neither time nor count.
    // Overlapping openings each add their full wait.
    spent += std::chrono::nanoseconds(timer.nsecsElapsed());
    ++openings;
    co_return opened;
}

QCoro::Task<void> TimedSessionCipher::forgetSessionsWith(QString phone) {
    return m_inner->forgetSessionsWith(std::move(phone));
}

} // namespace velorin::bench
