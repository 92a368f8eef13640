/*
 * Checks which key DatabaseEncryptionKey::getOrCreate answers with and what it leaves in the two
 * places a key can lie: the secure store and the backup preference. Each test fills the fake
 * store, the preferences and the database path with one starting state, makes the call, then looks
 * at the answer and at both places. A second call in the same test plays the next opening and
 * shows whether the first left a usable state. The state that matters most is a database that may
 * depend on a key which cannot be read: there the call has to throw rather than make a new key.
 */
#include "support/database_fixture.h"

#include "core/utils/async_event.h"
#include "core/utils/preferences.h"
#include "data/local/database_encryption_key.h"
#include "data/local/database_exception.h"
#include "data/local/sql_connection.h"
#include "support/fakes/fake_secure_storage.h"
#include "support/log_capture.h"
#include "support/wait_for.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace velorin {
namespace {

using namespace std::chrono_literals;

// Both names come from the class under test, so the tests seed and inspect the very entry and
// preference it works with.
const QString kEntry = QString::fromLatin1(DatabaseEncryptionKey::kSecureStoreEntry);
const QString kBackup = QString::fromLatin1(DatabaseEncryptionKey::kBackupPreference);
// Both have the 64 hex digits of a real key but differ in each digit, so a comparison shows which
// source the answer came from.
const QString kStoredKey = QString(64, QLatin1Char('a'));
const QString kBackupKey = QString(64, QLatin1Char('b'));

class DatabaseEncryptionKeyTest : public test::DatabaseTest {
protected:
    void SetUp() override {
        test::DatabaseTest::SetUp();
        store = std::make_shared<test::FakeSecureStorage>();
        prefs = std::make_shared<Preferences>(tempPath(QStringLiteral("prefs.json")));
    }

    // Builds a new object for each call, so two calls in a test have only the store and the
    // preferences in common. The short times let the timeout cases end within a test run.
    DatabaseEncryptionKey keys() const {
        return DatabaseEncryptionKey(store, prefs, DatabaseEncryptionKey::Timing{50ms, 50ms});
    }
    QString getOrCreate() const { return test::waitFor(keys().getOrCreate(databasePath())); }

    // A failed ASSERT_TRUE returns from this helper only; the calling test is marked as failed but
    // runs on.
    void writeFile(const QString &path, const QByteArray &bytes) const {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    std::shared_ptr<test::FakeSecureStorage> store;
    std::shared_ptr<Preferences> prefs;
};

// Both places hold a key, and the two differ: the store has to win, and the losing backup has to
// stay as it is.
TEST_F(DatabaseEncryptionKeyTest, AStoredKeyIsUsedAsItIs) {
    store->entries[kEntry] = kStoredKey;
    prefs->setString(kBackup, kBackupKey);
    EXPECT_EQ(getOrCreate(), kStoredKey);
    EXPECT_EQ(store->writeCount, 0);
    EXPECT_EQ(prefs->getString(kBackup), kBackupKey) << "the backup is only touched when the store has no key";
}

// The log capture starts before the key is made, so its lines cover the call that creates the key
// and the one that reads it back.
TEST_F(DatabaseEncryptionKeyTest, AnEmptyStoreWithoutBackupOrFileGetsANewKeyKeptOnlyInTheStore) {
    test::LogCapture log;
    const QString key = getOrCreate();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(key).hasMatch()) << key.toStdString();
    EXPECT_EQ(store->entries.value(kEntry), key);
    EXPECT_FALSE(prefs->contains(kBackup));
    EXPECT_NE(getOrCreate(), QString()) << "the second call reads it back";
    EXPECT_EQ(store->entries.value(kEntry), key);
    for (const auto &line : log.lines()) EXPECT_FALSE(line.contains(key)) << "the key is never logged";
}

TEST_F(DatabaseEncryptionKeyTest, TwoNewKeysDiffer) {
    EXPECT_NE(DatabaseEncryptionKey::generate(), DatabaseEncryptionKey::generate());
}

// A full move has three parts: the backup key is the answer, the store now holds it, and the
// preference is gone. Checking the answer alone would miss a key left in the preferences.
TEST_F(DatabaseEncryptionKeyTest, ABackupKeyMovesIntoTheStore) {
    prefs->setString(kBackup, kBackupKey);
    test::LogCapture log;
    EXPECT_EQ(getOrCreate(), kBackupKey);
    EXPECT_EQ(store->entries.value(kEntry), kBackupKey);
    EXPECT_FALSE(prefs->contains(kBackup));
    EXPECT_TRUE(log.contains(QStringLiteral("[Velorin DBKey] Recovered key from backup")));
}

TEST_F(DatabaseEncryptionKeyTest, ABackupKeyStaysInThePreferencesWhenTheStoreRefusesIt) {
    prefs->setString(kBackup, kBackupKey);
    store->failWrites = true;
    EXPECT_EQ(getOrCreate(), kBackupKey);
    EXPECT_EQ(prefs->getString(kBackup), kBackupKey);

    // Only the write switch changes, so the second call starts from the same empty store and the
    // same backup as the first.
    store->failWrites = false;
    EXPECT_EQ(getOrCreate(), kBackupKey);
    EXPECT_FALSE(prefs->contains(kBackup)) << "the move is tried again at the next opening";
}

// A store that cannot be read may still hold the real key: whatever else is
// found, nothing may be written over it.
struct UnreadableStoreCase {
    const char *name;
    // True leaves the read unanswered until release(); false lets it fail at once. Each has a log
    // line of its own.
    bool timesOut;
    bool hasBackup;
    const char *logLine;
};

class UnreadableStoreTest : public DatabaseEncryptionKeyTest,
                            public ::testing::WithParamInterface<UnreadableStoreCase> {};

// The store holds kStoredKey all along, and only reading it is prevented. A zero write count
// together with the unchanged entry shows that neither the backup key nor a new one was put over
// it.
TEST_P(UnreadableStoreTest, NothingIsWrittenAndNoNewKeyIsMade) {
    const auto &c = GetParam();
    store->entries[kEntry] = kStoredKey;
    if (c.timesOut) store->hold();
    else store->failReads = true;
    if (c.hasBackup) prefs->setString(kBackup, kBackupKey);
    test::LogCapture log;

    if (c.hasBackup) {
        EXPECT_EQ(getOrCreate(), kBackupKey);
        EXPECT_EQ(prefs->getString(kBackup), kBackupKey);
    } else {
        EXPECT_THROW(getOrCreate(), DatabaseException);
    }
    EXPECT_TRUE(log.contains(QString::fromLatin1(c.logLine))) << log.lines().join('\n').toStdString();
    EXPECT_EQ(store->writeCount, 0);
    EXPECT_EQ(store->entries.value(kEntry), kStoredKey);

    // Answers the read that was held, so that the call at the end finds a store that responds
    // again.
    store->release();
    // Let the read that was given up on end while the store still exists.
    QCoreApplication::sendPostedEvents();
    store->failReads = false;
    EXPECT_EQ(getOrCreate(), kStoredKey) << "the next opening finds the old key";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnreadableStoreTest,
    ::testing::Values(UnreadableStoreCase{"TimeoutNoBackup", true, false, "[Velorin DBKey] Keystore READ TIMEOUT"},
                      UnreadableStoreCase{"TimeoutWithBackup", true, true, "[Velorin DBKey] Keystore READ TIMEOUT"},
                      UnreadableStoreCase{"FailureNoBackup", false, false,
                                          "[Velorin DBKey] Keystore READ FAILED: store unavailable"},
                      UnreadableStoreCase{"FailureWithBackup", false, true,
                                          "[Velorin DBKey] Keystore READ FAILED: store unavailable"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(DatabaseEncryptionKeyTest, AnEncryptedFileWithoutAnyKeyIsNeverGivenANewOne) {
    // An unencrypted SQLite file begins with a fixed text header. These 4096 equal bytes lack it,
    // so the file has to be taken for an encrypted one whose key is lost.
    writeFile(databasePath(), QByteArray(4096, '\x5a'));
    EXPECT_THROW(getOrCreate(), DatabaseException);
    EXPECT_EQ(store->writeCount, 0);

    // Now nothing lies at the database path itself; only the name with the suffix is left to show
    // that there was a database.
    QFile::rename(databasePath(), databasePath() + QStringLiteral(".plaintext.bak"));
    EXPECT_THROW(getOrCreate(), DatabaseException) << "a backup left by a conversion counts as the file";
}

TEST_F(DatabaseEncryptionKeyTest, AnUnencryptedFileGetsANewKeyToBeConvertedUnder) {
    test::openDirect(databasePath(), QString())->executeScript(QStringLiteral("CREATE TABLE t (x);"));
    const QString key = getOrCreate();
    EXPECT_EQ(key.size(), 64);
    EXPECT_EQ(store->entries.value(kEntry), key);
}

TEST_F(DatabaseEncryptionKeyTest, ANewKeyTheStoreDoesNotAcceptFailsTheOpening) {
    // The new key exists nowhere but in memory when the write fails. Handing it out would encrypt
    // a database that the next start could not open.
    store->failWrites = true;
    EXPECT_THROW(getOrCreate(), DatabaseException);
    EXPECT_TRUE(store->entries.isEmpty());
}

// Reads answer at once; the first write waits until the test opens the gate,
// later ones answer at once.
class GatedWriteStore : public platform::SecureStorage {
public:
    QCoro::Task<platform::SecureReadResult> read(QString key) override {
        auto result = co_await inner.read(key);
        co_return result;
    }
    QCoro::Task<platform::SecureWriteResult> write(QString key, QString value) override {
        if (!firstWriteMade) {
            // Set before the wait, not after it: a second write that arrives while the first is
            // suspended must pass straight through.
            firstWriteMade = true;
            co_await gate->wait();
        }
        auto result = co_await inner.write(key, value);
        co_return result;
    }
    QCoro::Task<platform::SecureWriteResult> remove(QString key) override {
        auto result = co_await inner.remove(key);
        co_return result;
    }

    test::FakeSecureStorage inner;
    std::shared_ptr<AsyncEvent> gate = std::make_shared<AsyncEvent>();
    bool firstWriteMade = false;
};

TEST_F(DatabaseEncryptionKeyTest, ANewKeyWriteThatTimesOutBlocksAnotherNewKeyUntilItLands) {
    auto gated = std::make_shared<GatedWriteStore>();
    // One object serves all three calls, unlike the fixture's keys(), which makes a new one each
    // time.
    DatabaseEncryptionKey keys(gated, prefs, DatabaseEncryptionKey::Timing{50ms, 20ms});
    EXPECT_THROW(test::waitFor(keys.getOrCreate(databasePath())), DatabaseException);
    EXPECT_THROW(test::waitFor(keys.getOrCreate(databasePath())), DatabaseException)
        << "a second key could be overwritten by the late first one";
    EXPECT_FALSE(gated->inner.entries.contains(kEntry));

    gated->gate->set();
    // Both callers have already given up, so nobody awaits the late write; the test polls until
    // its entry shows up.
    ASSERT_TRUE(test::waitUntil([&] { return gated->inner.entries.contains(kEntry); }));
    EXPECT_EQ(test::waitFor(keys.getOrCreate(databasePath())), gated->inner.entries.value(kEntry));
}

} // namespace
} // namespace velorin
