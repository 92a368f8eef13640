/*
 * Checks which token ApiAuth puts into the header of a call and how it keeps the device token. An
 * ID token from the token source goes first, then the device token held in memory; with neither
 * there is no header. The device token also has a copy in the secure storage, and one found in the
 * preferences is moved there when it is read. The fakes can be told to fail or to hold back their
 * answers, and the short time limits of the fixture let those cases end quickly.
 */
#include "core/config/api_auth.h"
#include "core/utils/preferences.h"
#include "support/fakes/fake_platform.h"
#include "support/fakes/fake_secure_storage.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/wait_for.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace velorin {
namespace {

// The token lies under this one name in the secure storage and in the preferences alike.
const QString kKey = QStringLiteral("api_device_token");

class ApiAuthTest : public test::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        // Built here and not in the member's initialiser, because the path is asked for after the
        // base class has run its SetUp.
        preferences = std::make_shared<Preferences>(tempPath(QStringLiteral("prefs.json")));
        // Limits of 50 ms replace the defaults, so a source or storage that is held back costs a
        // test a moment and not the full wait.
        auth = std::make_unique<ApiAuth>(tokens, storage, preferences, ApiAuth::Timing{50ms, 50ms, 50ms});
    }

    QMap<QString, QString> headers() { return test::waitFor(auth->headers()); }
    static QMap<QString, QString> bearer(const QString &token) {
        return {{QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token}};
    }

    std::shared_ptr<test::FakeAuthTokenSource> tokens = std::make_shared<test::FakeAuthTokenSource>();
    std::shared_ptr<test::FakeSecureStorage> storage = std::make_shared<test::FakeSecureStorage>();
    std::shared_ptr<Preferences> preferences;
    std::unique_ptr<ApiAuth> auth;
};

TEST_F(ApiAuthTest, HeaderPrefersTheIdTokenThenTheDeviceTokenThenNothing) {
    // With no token the map is empty; there must be no Authorization entry with a bare Bearer in
    // it.
    EXPECT_TRUE(headers().isEmpty());

    auth->setDeviceToken(QStringLiteral("device-1"));
    EXPECT_EQ(headers(), bearer(QStringLiteral("device-1")));

    tokens->token = QStringLiteral("id-1");
    EXPECT_EQ(headers(), bearer(QStringLiteral("id-1")));
}

TEST_F(ApiAuthTest, ASlowIdTokenIsLoggedAndTheDeviceTokenServes) {
    test::LogCapture log;
    tokens->token = QStringLiteral("id-1");
    // From here the source does not answer until release(), so headers() runs into its time limit
    // and falls back to the device token.
    tokens->hold();
    auth->setDeviceToken(QStringLiteral("device-1"));
    EXPECT_EQ(headers(), bearer(QStringLiteral("device-1")));
    EXPECT_TRUE(log.contains(QStringLiteral("[Velorin auth] Could not get an ID token: ")));
    // The log tells that something failed, but neither token may appear in it. The same is checked
    // again once the late answer is in.
    EXPECT_FALSE(log.contains(QStringLiteral("id-1")));
    EXPECT_FALSE(log.contains(QStringLiteral("device-1")));
    // The late answer comes and is dropped before the test ends.
    tokens->release();
    ASSERT_TRUE(test::waitUntil([&] { return tokens->answerCount == 1; }));
    EXPECT_FALSE(log.contains(QStringLiteral("id-1")));
}

TEST_F(ApiAuthTest, TheIdTokenIsFetchedOneWayAndEachCallerNamesItsOwnFailureLine) {
    struct Case {
        const char *name;
        std::optional<QString> token;
        std::optional<QString> expected;
        bool logged;
    };
    // No value from the source means that nobody is signed in, which is normal and stays silent.
    // An empty string is an answer without a token: it also gives no value, but leaves one line.
    const Case cases[] = {
        {"no user", std::nullopt, std::nullopt, false},
        {"empty answer", QString(""), std::nullopt, true},
        {"a token", QStringLiteral("id-1"), QStringLiteral("id-1"), false},
    };
    const QString line = QStringLiteral("[Velorin WS] Could not get a Firebase ID token:");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        tokens->token = c.token;
        test::LogCapture log;
        std::shared_ptr<platform::AuthTokenSource> source = tokens;
        auto fetching = ApiAuth::fetchIdToken(source, 1s, line);
        EXPECT_EQ(test::waitFor(std::move(fetching)), c.expected);
        EXPECT_EQ(log.count(line + QStringLiteral(" none was given")), c.logged ? 1 : 0);
        // Counts all lines and not just the expected one, so an extra message under another prefix
        // would show as well.
        EXPECT_EQ(log.lines().size(), c.logged ? 1 : 0);
    }
}

TEST_F(ApiAuthTest, AnEmptyDeviceTokenRemovesTheOneHeld) {
    auth->setDeviceToken(QStringLiteral("device-1"));
    // An empty string is not kept as a token. The getter then gives no value at all, and the
    // header disappears with it.
    auth->setDeviceToken(QString(""));
    EXPECT_EQ(auth->deviceToken(), std::nullopt);
    EXPECT_TRUE(headers().isEmpty());
}

TEST_F(ApiAuthTest, AnIssuedTokenIsStoredAndReadBackByTheNextRun) {
    test::waitFor(auth->storeDeviceToken(QStringLiteral("device-1")));
    EXPECT_EQ(auth->deviceToken(), QStringLiteral("device-1"));
    EXPECT_EQ(storage->entries.value(kKey), QStringLiteral("device-1"));

    // A second object plays the next start of the program. It was never given the token itself, so
    // the value has to come from the storage.
    ApiAuth nextRun(tokens, storage, preferences);
    EXPECT_EQ(test::waitFor(nextRun.readStoredDeviceToken()), QStringLiteral("device-1"));
}

TEST_F(ApiAuthTest, ClearingDropsTheTokenAndItsStoredCopy) {
    test::waitFor(auth->storeDeviceToken(QStringLiteral("device-1")));
    test::waitFor(auth->clearDeviceToken());
    EXPECT_EQ(auth->deviceToken(), std::nullopt);
    EXPECT_FALSE(storage->entries.contains(kKey));
    // Reading again shows that neither the storage nor the preferences still had a copy to bring
    // back.
    EXPECT_EQ(test::waitFor(auth->readStoredDeviceToken()), std::nullopt);
}

TEST_F(ApiAuthTest, ATokenLeftInThePreferencesMovesIntoTheSecureStore) {
    preferences->setString(kKey, QStringLiteral("legacy"));
    EXPECT_EQ(test::waitFor(auth->readStoredDeviceToken()), QStringLiteral("legacy"));
    EXPECT_EQ(storage->entries.value(kKey), QStringLiteral("legacy"));
    EXPECT_FALSE(preferences->contains(kKey));
    // A fresh object reads the file from disk, so the removal must have been saved and not just
    // made in memory.
    EXPECT_FALSE(Preferences(preferences->filePath()).contains(kKey));
}

TEST_F(ApiAuthTest, TheLegacyCopyLeavesTheClearEvenWhenTheSecureWriteFails) {
    preferences->setString(kKey, QStringLiteral("legacy"));
    // The failed write does not cost the caller the token: it is still returned, and the copy in
    // the preferences goes all the same.
    storage->failWrites = true;
    EXPECT_EQ(test::waitFor(auth->readStoredDeviceToken()), QStringLiteral("legacy"));
    EXPECT_FALSE(preferences->contains(kKey));
}

TEST_F(ApiAuthTest, AStoreThatFailsOrHangsReadsAsNoTokenAndKeepsTheLegacyCopy) {
    preferences->setString(kKey, QStringLiteral("legacy"));
    // The two places hold different values, so a result would show which of them it came from. No
    // value is expected although both have one: while the storage gives no answer, the old copy
    // must not step in for it.
    storage->entries.insert(kKey, QStringLiteral("stored"));

    storage->failReads = true;
    EXPECT_EQ(test::waitFor(auth->readStoredDeviceToken()), std::nullopt);

    // The failure is switched off first, so the second round tests the hanging read alone.
    storage->failReads = false;
    storage->hold();
    EXPECT_EQ(test::waitFor(auth->readStoredDeviceToken()), std::nullopt);
    // Nothing is decided about the old copy while the store cannot answer.
    EXPECT_TRUE(preferences->contains(kKey));
    // The late read ends while the store still exists, and decides nothing.
    storage->release();
    ASSERT_TRUE(test::waitUntil([&] { return storage->inFlight() == 0; }));
    EXPECT_TRUE(preferences->contains(kKey));
}

} // namespace
} // namespace velorin
