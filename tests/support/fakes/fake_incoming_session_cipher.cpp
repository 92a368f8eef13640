#include "support/fakes/fake_incoming_session_cipher.h"

namespace velorin::test {

QCoro::Task<std::optional<QByteArray>> FakeIncomingSessionCipher::openContentKey(QMap<QString, QString> sealedKeys,
                                                                                 QString messageId,
                                                                                 QString senderDigits) {
    openings.append(Opening{sealedKeys, messageId, senderDigits});
    if (failure) std::rethrow_exception(failure);
    // GCC 12 moves from a member named in `co_return`.
    std::optional<QByteArray> answer = contentKey;
    co_return answer;
}

QCoro::Task<void> FakeIncomingSessionCipher::forgetSessionsWith(QString phone) {
    forgotten.append(phone);
    co_return;
}

} // namespace velorin::test
