/*
 * Answers verification calls from values the test sets, reading the verdict only after a held
 * wait, so it can still be changed while a call is pending.
 */
#include "support/fakes/fake_user_verifier.h"

namespace velorin::test {

QCoro::Task<bool> FakeUserVerifier::canVerify() {
    co_return available;
}

QCoro::Task<bool> FakeUserVerifier::verify() {
    ++verifyCalls;
    if (holdVerification) co_await m_release.wait();
    co_return verifies;
}

QCoro::Task<bool> FakeUserVerifier::verifyPassword(QString tried) {
    ++verifyCalls;
    passwordsTried.append(tried);
    if (holdVerification) co_await m_release.wait();
    co_return password && tried == *password;
}

} // namespace velorin::test
