/*
 * Opens content keys with answers the test sets, and marks the session update so that it can be
 * followed.
 */
#include "support/fakes/fake_incoming_session_cipher.h"

namespace velorin::test {

QCoro::Task<OpenedContentKey> FakeIncomingSessionCipher::openContentKey(QMap<QString, QString> sealedKeys,
                                                                        QString messageId, QString senderDigits,
                                                                        SessionUpdate basis) {
    // Recorded before `basis` is moved from below, so the log holds the update as it came in.
    openings.append(Opening{sealedKeys, messageId, senderDigits, basis});
    if (failure) std::rethrow_exception(failure);
    OpenedContentKey answer{contentKey, std::move(basis)};
    // Without a key the update goes back as it was. Those calls and failed ones still count: after
    // one of them, an open from 420 gives "420.fake" the text "state after open #2".
    if (contentKey)
        answer.sessions.advance(senderDigits + QStringLiteral(".fake"), 1,
                                QStringLiteral("state after open #") + QString::number(openings.size()));
    co_return answer;
}

QCoro::Task<void> FakeIncomingSessionCipher::forgetSessionsWith(QString phone) {
    forgotten.append(phone);
    co_return;
}

} // namespace velorin::test
