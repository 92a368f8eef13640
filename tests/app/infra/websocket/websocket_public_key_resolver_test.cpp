/*
 * Checks a resolver that keeps public keys in memory and backs them with secure storage. Caching a
 * key updates memory and then tries the store, and resolving reads the store only when memory has
 * nothing. A store that fails or hangs costs at most a time limit and never an exception in these
 * tests. The fake store can fail, hold its answers and count its calls, which shows where a key
 * came from.
 */
#include "infra/websocket/websocket_public_key_resolver.h"
#include "support/fakes/fake_secure_storage.h"
#include "support/wait_for.h"

#include <gtest/gtest.h>

namespace velorin {
namespace {

using namespace std::chrono_literals;

const QString kPhone = QStringLiteral("420777123456");
const QString kKey = QStringLiteral("BExampleIdentityKey");

class WebSocketPublicKeyResolverTest : public ::testing::Test {
protected:
    // Shared by the resolvers of a test, so a second one can stand for the application after a
    // restart.
    std::shared_ptr<test::FakeSecureStorage> storage = std::make_shared<test::FakeSecureStorage>();
    // Short enough that a held store does not slow the tests, long enough
    // that an answering one is never cut off on a loaded machine.
    WebSocketPublicKeyResolver::Timing shortLimits{.secureRead = 100ms, .secureWrite = 100ms};
};

TEST_F(WebSocketPublicKeyResolverTest, ACachedKeyIsServedFromMemoryEvenWhenTheStoreFailed) {
    WebSocketPublicKeyResolver resolver(storage);
    storage->failWrites = true;
    storage->failReads = true;
    test::waitFor(resolver.cacheKey(kPhone, kKey));
    EXPECT_EQ(test::waitFor(resolver.resolvePublicKey(kPhone)), kKey);
    // No read at all proves the key came from memory, and the failed write did not prevent it from
    // being kept there.
    EXPECT_EQ(storage->readCount, 0);
}

TEST_F(WebSocketPublicKeyResolverTest, AfterARestartTheKeyComesFromTheStoreAndStaysInMemory) {
    test::waitFor(WebSocketPublicKeyResolver(storage).cacheKey(kPhone, kKey));
    EXPECT_EQ(storage->entries.value(QStringLiteral("pubkey_420777123456")), kKey);

    WebSocketPublicKeyResolver restarted(storage);
    EXPECT_EQ(test::waitFor(restarted.resolvePublicKey(kPhone)), kKey);
    // From here on only memory can supply the key. The read count of 1 confirms that the first
    // lookup filled it.
    storage->failReads = true;
    EXPECT_EQ(test::waitFor(restarted.resolvePublicKey(kPhone)), kKey);
    EXPECT_EQ(storage->readCount, 1);
}

TEST_F(WebSocketPublicKeyResolverTest, UnknownFailingAndSilentStoresGiveNoKey) {
    WebSocketPublicKeyResolver resolver(storage, shortLimits);
    EXPECT_EQ(test::waitFor(resolver.resolvePublicKey(kPhone)), std::nullopt);
    storage->entries[QStringLiteral("pubkey_420777123456")] = kKey;
    storage->failReads = true;
    EXPECT_EQ(test::waitFor(resolver.resolvePublicKey(kPhone)), std::nullopt);
    storage->failReads = false;
    // The store now holds back its answer, so the lookup ends through the 100 ms read limit.
    storage->hold();
    EXPECT_EQ(test::waitFor(resolver.resolvePublicKey(kPhone)), std::nullopt);
    storage->release();
    // The phone is used exactly as given.
    EXPECT_EQ(test::waitFor(resolver.resolvePublicKey(QStringLiteral("+420777123456"))), std::nullopt);
    // The earlier misses were not remembered, so the key is found once the store answers.
    EXPECT_EQ(test::waitFor(resolver.resolvePublicKey(kPhone)), kKey);
}

TEST_F(WebSocketPublicKeyResolverTest, AnEmptyKeyChangesNothingAndANewKeyReplacesTheOld) {
    WebSocketPublicKeyResolver resolver(storage, shortLimits);
    test::waitFor(resolver.cacheKey(kPhone, kKey));
    // An empty key must neither be written nor erase the key already held in memory.
    const int writes = storage->writeCount;
    test::waitFor(resolver.cacheKey(kPhone, QString()));
    EXPECT_EQ(storage->writeCount, writes);
    EXPECT_EQ(test::waitFor(resolver.resolvePublicKey(kPhone)), kKey);

    // A store that never answers does not hold up the caller.
    storage->hold();
    test::waitFor(resolver.cacheKey(kPhone, QStringLiteral("BNewKey")));
    // The write was still held back, so the new key can only come from memory, which does not
    // depend on the store.
    EXPECT_EQ(test::waitFor(resolver.resolvePublicKey(kPhone)), QStringLiteral("BNewKey"));
    storage->release();
}

} // namespace
} // namespace velorin
