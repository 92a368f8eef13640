/*
 * Takes one key through its whole life in the Secret Service: written, read, overwritten and
 * removed.
 */
#include "plugins/secure_storage/keychain_secure_storage.h"
#include "support/wait_for.h"

#include <gtest/gtest.h>

namespace velorin::host {
namespace {

// Runs against the Secret Service of the session (scripts/test starts one).
TEST(KeychainSecureStorage, WritesReadsAndDeletes) {
    KeychainSecureStorage storage(QStringLiteral("Velorin tests"));
    const QString key = QStringLiteral("round_trip_key");

    // Does not ask for the key to be absent first, so an entry left by an interrupted run does no
    // harm.
    auto written = test::waitFor(storage.write(key, QStringLiteral("0123abcd")));
    ASSERT_TRUE(written.ok) << written.error.toStdString();

    auto read = test::waitFor(storage.read(key));
    ASSERT_TRUE(read.found()) << read.error.toStdString();
    EXPECT_EQ(read.value, QStringLiteral("0123abcd"));

    ASSERT_TRUE(test::waitFor(storage.write(key, QStringLiteral("replaced"))).ok);
    EXPECT_EQ(test::waitFor(storage.read(key)).value, QStringLiteral("replaced"));

    EXPECT_TRUE(test::waitFor(storage.remove(key)).ok);
    // A removed key reads as absent, which is an answer of its own and not an error.
    EXPECT_TRUE(test::waitFor(storage.read(key)).absent());
    // Removing a key that is already gone succeeds, so callers need not look first.
    EXPECT_TRUE(test::waitFor(storage.remove(key)).ok);
}

} // namespace
} // namespace velorin::host
