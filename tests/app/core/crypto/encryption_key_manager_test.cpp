/*
 * Drives the key manager over a fake secure store, a preferences file in a temporary directory and
 * a locale the test can switch. Both halves of the identity belong in the store; the preferences
 * keep a backup of the public key, the flag that the identity came from a link, and the phone
 * number of a signed-in device. Tests make the store refuse or hold its calls, often under limits
 * of a few milliseconds, then check both what the caller was told and which entries remain.
 * Verification of contacts runs over the same store.
 */
#include "core/crypto/crypto_exception.h"
#include "core/crypto/crypto_utils.h"
#include "core/crypto/encryption_key_manager.h"
#include "core/crypto/safety_number.h"
#include "core/utils/preferences.h"
#include "infra/websocket/websocket_public_key_resolver.h"
#include "support/fakes/fake_secure_storage.h"
#include "support/fakes/fixed_locale.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/wait_for.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace velorin {
namespace {

using namespace std::chrono_literals;

// The entry names are spelled out here and not taken from the manager. Renaming one there would
// cut existing installations off from their identity, and these tests would show it.
const QString kPub = QStringLiteral("ec_public_key_base64");
const QString kPriv = QStringLiteral("ec_private_key_base64");
// These two live in the preferences, not in the secure store. The private one is only accepted as
// a leftover to move over; a successful load or import removes it.
const QString kBackupPub = QStringLiteral("_bk_ec_pub");
const QString kBackupPriv = QStringLiteral("_bk_ec_priv");
const QString kFromLink = QStringLiteral("_identity_from_link");
const QString kPhone = QStringLiteral("phone");

// Told to a device that was never signed in. When a phone number is stored the next text is used
// instead, because such a device did have keys.
const QString kLostEnglish = QStringLiteral("Identity lost. Please restart the app or sign in again.");
const QString kLostCzech = QStringLiteral("Ztracená identita. Restartuj prosím aplikaci nebo se znovu přihlas.");
const QString kKeysMissing = QStringLiteral(
    "This computer's keys are missing from the system keyring, so it cannot sign in. Sign out and link it again.");
const QString kKeysMissingCzech =
    QStringLiteral("Klíče tohoto počítače v systémové klíčence chybí, takže se nemůže přihlásit. Odhlas se a propoj "
                   "ho znovu.");
// Kept apart from the two messages above: here the store failed to answer, so the keys may well
// still be there and linking again would be the wrong advice.
const QString kKeyringUnavailable = QStringLiteral(
    "The system keyring (Secret Service) is not running or did not answer, so this computer cannot read its keys. "
    "Start or unlock your desktop's keyring (for example GNOME Keyring), then restart Velorin.");

// Managers are made per test over these shared stores, so a second manager sees what the first one
// left behind, but none of what it held in memory.
class EncryptionKeyManagerTest : public test::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        storage = std::make_shared<test::FakeSecureStorage>();
        preferences = std::make_shared<Preferences>(tempPath(QStringLiteral("prefs.json")));
        // The resolver writes contacts' keys into the same fake store, so tests can reach them
        // through storage->entries.
        resolver = std::make_shared<WebSocketPublicKeyResolver>(storage);
    }

    // Calls a test left waiting past its time limits finish before it ends.
    void TearDown() override {
        storage->release();
        EXPECT_TRUE(test::waitUntil([this] { return storage->inFlight() == 0; }));
    }

    // With no timing given the manager's own limits apply. A test that holds the store back passes
    // short ones, so that the manager gives up within milliseconds.
    std::unique_ptr<EncryptionKeyManager> makeManager(EncryptionKeyManager::Timing timing = {}) {
        return std::make_unique<EncryptionKeyManager>(resolver, storage, preferences, timing, locale);
    }

    // Writes the entries directly, past the fake's refusals, delays and counters. It sets no link
    // flag, so on a device without a phone number this pair alone is not accepted.
    void storeIdentity(const EcKeyPair &pair) {
        storage->entries[kPub] = pair.publicKey;
        storage->entries[kPriv] = pair.privateKey;
    }

    // The message the load failed with, or none when it succeeded.
    std::optional<QString> loadFailure(EncryptionKeyManager &manager) {
        try {
            test::waitFor(manager.getOrCreateMyKeyPair());
            return std::nullopt;
        } catch (const CryptoException &e) {
            return e.message();
        }
    }

    // Returns the message the import failed with, or none when it went through.
    std::optional<QString> importFailure(EncryptionKeyManager &manager, EcKeyPair pair) {
        try {
            test::waitFor(manager.importKeyPair(pair));
            return std::nullopt;
        } catch (const CryptoException &e) {
            return e.message();
        }
    }

    std::shared_ptr<test::FakeSecureStorage> storage;
    std::shared_ptr<Preferences> preferences;
    std::shared_ptr<WebSocketPublicKeyResolver> resolver;
    std::shared_ptr<test::FixedLocale> locale = std::make_shared<test::FixedLocale>(QLocale(QLocale::English));
    // Each test gets its own fixture object and so a fresh identity.
    const EcKeyPair identity = CryptoUtils::generateKeyPair();
};

TEST_F(EncryptionKeyManagerTest, WithoutAUsableLinkedIdentityTheLoadFailsInTheUiLanguage) {
    // The phone has three states: a null pointer leaves the preference unset, an empty string
    // stores an empty one, and other text marks a signed-in device. The first two are treated
    // alike.
    struct Case {
        const char *name;
        bool publicInStore;
        bool privateInStore;
        bool publicBackup;
        bool linkFlag;
        const char *phone;
        const char *logLine;
    };
    // The incomplete cases set the link flag on purpose: with the flag there but half of the pair
    // missing, the load still has to fail. The fourth case is the reverse, a whole pair that
    // nothing vouches for.
    const Case cases[] = {
        {"nothing stored", false, false, false, false, nullptr,
         "[Velorin crypto] Desktop has no linked identity yet -- waiting for the QR link."},
        {"nothing stored on a signed-in device", false, false, false, false, "420777",
         "[Velorin crypto] ERROR: Identity key missing on logged-in device!"},
        {"empty phone", false, false, false, false, "",
         "[Velorin crypto] Desktop has no linked identity yet -- waiting for the QR link."},
        {"pair without link flag or phone", true, true, false, false, nullptr,
         "[Velorin crypto] Desktop identity is not from a QR link -- ignoring it."},
        {"only the public key backed up", false, false, true, true, nullptr,
         "[Velorin crypto] Desktop has no linked identity yet -- waiting for the QR link."},
        {"private key missing from the store", true, false, false, true, nullptr,
         "[Velorin crypto] Desktop has no linked identity yet -- waiting for the QR link."},
    };
    // Six cases in two languages make twelve runs, so both stores are emptied at the start of
    // each.
    for (const auto &c : cases) {
        for (const auto language : {QLocale::English, QLocale::Czech}) {
            SCOPED_TRACE(std::string(c.name) + (language == QLocale::Czech ? " (cs)" : " (en)"));
            storage->entries.clear();
            preferences->clear();
            if (c.publicInStore) storage->entries[kPub] = identity.publicKey;
            if (c.privateInStore) storage->entries[kPriv] = identity.privateKey;
            if (c.publicBackup) preferences->setString(kBackupPub, identity.publicKey);
            if (c.linkFlag) preferences->setBool(kFromLink, true);
            if (c.phone) preferences->setString(kPhone, QString::fromUtf8(c.phone));
            // Taken before the load, since a load that fails must neither repair nor delete what
            // it found.
            const auto before = storage->entries;

            locale->set(QLocale(language));
            test::LogCapture log;
            auto manager = makeManager();
            // A device that was signed in has lost its keys: the user is told what to do.
            const bool lost = c.phone && *c.phone;
            if (lost)
                EXPECT_EQ(loadFailure(*manager), language == QLocale::Czech ? kKeysMissingCzech : kKeysMissing);
            else
                EXPECT_EQ(loadFailure(*manager), language == QLocale::Czech ? kLostCzech : kLostEnglish);
            // The log line is the same under both languages; only the message for the user is
            // translated.
            EXPECT_EQ(log.count(QString::fromUtf8(c.logLine)), 1);
            EXPECT_EQ(storage->entries, before) << "a failed load leaves the stored entries alone";
        }
    }
}

TEST_F(EncryptionKeyManagerTest, AStoredPairOnASignedInDeviceCountsAsLinked) {
    // The pair is there without the link flag, and the phone number vouches for it instead. The
    // load then writes the flag itself.
    storeIdentity(identity);
    preferences->setString(kPhone, QStringLiteral("420777123456"));
    auto manager = makeManager();
    EXPECT_EQ(test::waitFor(manager->getOrCreateMyKeyPair()), identity);
    EXPECT_EQ(preferences->getBool(kFromLink), true);
}

TEST_F(EncryptionKeyManagerTest, BackupsInThePreferencesAreMovedIntoTheSecureStore) {
    preferences->setString(kBackupPub, identity.publicKey);
    preferences->setString(kBackupPriv, identity.privateKey);
    preferences->setBool(kFromLink, true);
    auto manager = makeManager();

    // The store is empty, so the pair can only come from the backups. Afterwards the private key
    // is in the store alone, while the public backup stays.
    EXPECT_EQ(test::waitFor(manager->getOrCreateMyKeyPair()), identity);
    EXPECT_EQ(storage->entries.value(kPub), identity.publicKey);
    EXPECT_EQ(storage->entries.value(kPriv), identity.privateKey);
    EXPECT_FALSE(preferences->contains(kBackupPriv));
    EXPECT_EQ(preferences->getString(kBackupPub), identity.publicKey);
}

TEST_F(EncryptionKeyManagerTest, APrivateKeyBackupStaysUntilTheStoreHasReallyTakenIt) {
    struct Case {
        const char *name;
        bool failWrites;
        bool slowWrites;
        const char *logLine;
    };
    const Case cases[] = {
        {"store refuses", true, false, "[Velorin crypto] SharedPreferences backup read failed: store unavailable"},
        {"store too slow", false, true, "[Velorin crypto] SharedPreferences backup read failed: timed out"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        storage->entries.clear();
        storage->failWrites = c.failWrites;
        // The hold is not released inside the loop, so the slow case has to come last. TearDown
        // lets the waiting write finish.
        if (c.slowWrites) storage->holdWrites();
        preferences->setString(kBackupPub, identity.publicKey);
        preferences->setString(kBackupPriv, identity.privateKey);
        preferences->setBool(kFromLink, true);
        test::LogCapture log;
        // Only the write limit is short. The reads keep a generous one, so the timeout in the log
        // can only come from the write.
        auto manager = makeManager({.secureRead = 2000ms, .secureWrite = 5ms, .verifiedFlagRead = 1000ms});

        // The load succeeds although the move failed. Deleting the backup now would destroy the
        // only copy of the private key that is sure to exist.
        EXPECT_EQ(test::waitFor(manager->getOrCreateMyKeyPair()), identity);
        EXPECT_EQ(log.count(QString::fromUtf8(c.logLine)), 1);
        EXPECT_TRUE(preferences->contains(kBackupPriv));
    }
}

TEST_F(EncryptionKeyManagerTest, ASecureStoreThatFailsOrNeverAnswersReadsAsAbsent) {
    preferences->setBool(kFromLink, true);
    {
        // The identity is stored and flagged as linked, so the failing read is the only thing in
        // the way. Were it treated like a missing entry, the user would be told to link again.
        storage->failReads = true;
        storeIdentity(identity);
        test::LogCapture log;
        auto manager = makeManager();
        EXPECT_EQ(loadFailure(*manager), kKeyringUnavailable);
        EXPECT_EQ(log.count(QStringLiteral("[Velorin crypto] secureStorage read failed (timeout?): store unavailable")), 1);
        storage->failReads = false;
    }
    {
        storage->hold();
        // All three limits are short, because a held store answers no call and each wait has to
        // end by its own limit.
        auto manager = makeManager({.secureRead = 5ms, .secureWrite = 5ms, .verifiedFlagRead = 5ms});
        EXPECT_EQ(loadFailure(*manager), kKeyringUnavailable) << "a keyring that never answers";
        // Lets the calls the manager gave up on finish before the test goes on to its end.
        storage->release();
    }
}

TEST_F(EncryptionKeyManagerTest, AnImportedPairIsStoredBackedUpAndServedFromMemory) {
    // Starts with an unrelated private key in the store and an old private backup: the import has
    // to overwrite the first and remove the second.
    storage->entries[QStringLiteral("ec_private_key_base64")] = QStringLiteral("old");
    preferences->setString(kBackupPriv, QStringLiteral("left by an old version"));
    auto manager = makeManager();
    test::waitFor(manager->importKeyPair(identity));

    EXPECT_EQ(storage->entries.value(kPub), identity.publicKey);
    EXPECT_EQ(storage->entries.value(kPriv), identity.privateKey);
    EXPECT_EQ(preferences->getString(kBackupPub), identity.publicKey);
    EXPECT_EQ(preferences->getBool(kFromLink), true);
    EXPECT_FALSE(preferences->contains(kBackupPriv));

    // The count is taken after the import, so an unchanged value proves that both getters answered
    // from memory.
    const int reads = storage->readCount;
    EXPECT_EQ(test::waitFor(manager->getMyPublicKey()), identity.publicKey);
    EXPECT_EQ(test::waitFor(manager->getMyPrivateKey()), identity.privateKey);
    EXPECT_EQ(storage->readCount, reads);

    // A second instance over the same stores finds the pair there.
    auto other = makeManager();
    EXPECT_EQ(test::waitFor(other->getOrCreateMyKeyPair()), identity);
}

TEST_F(EncryptionKeyManagerTest, AnImportThatIsNotAValidStoredPairFailsAndSaysSo) {
    const EcKeyPair other = CryptoUtils::generateKeyPair();
    // Two kinds of failure with different advice: a bad pair is the sender's problem, a store that
    // does not take it is this computer's.
    const QString invalid = QStringLiteral("The identity key received from the phone is not valid.");
    const QString notStored = QStringLiteral(
        "The system keyring (Secret Service) is not running, so this computer cannot keep the keys from your phone. "
        "Start your desktop's keyring (for example GNOME Keyring) and link again.");
    struct Case {
        const char *name;
        EcKeyPair pair;
        bool failWrites;
        bool slowWrites;
        QString message;
    };
    // The bad pairs get past successively weaker checks. The first has two good halves that do not
    // belong together, and the point off the curve has the right prefix and length, 1 + 64 bytes,
    // but does not satisfy the curve equation. The short private key has 31 bytes, not 32.
    const Case cases[] = {
        {"private key of another pair", {identity.publicKey, other.privateKey}, false, false, invalid},
        {"public key not base64", {QStringLiteral("not a key"), identity.privateKey}, false, false, invalid},
        {"public key off the curve",
         {QString::fromLatin1((QByteArray(1, '\x04') + QByteArray(64, '\x01')).toBase64()), identity.privateKey},
         false, false, invalid},
        {"private key of the wrong length",
         {identity.publicKey, QString::fromLatin1(QByteArray(31, '\x01').toBase64())}, false, false, invalid},
        {"empty texts", {QString(), QString()}, false, false, invalid},
        {"store refuses the write", identity, true, false, notStored},
        {"store too slow", identity, false, true, notStored},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        storage->entries.clear();
        preferences->clear();
        storage->failWrites = c.failWrites;
        if (c.slowWrites) storage->holdWrites();
        // The read limit stays long while the write limit is 5ms, so the slow case fails on
        // writing and nothing else.
        auto manager = makeManager({.secureRead = 2000ms, .secureWrite = 5ms, .verifiedFlagRead = 1000ms});

        EXPECT_EQ(importFailure(*manager, c.pair), c.message);
        // The flag and the public backup may only exist for a pair the store has accepted. A flag
        // left by a failed import would vouch for an identity that is not there.
        EXPECT_FALSE(preferences->contains(kFromLink));
        EXPECT_FALSE(preferences->contains(kBackupPub));
        storage->release();
        // Without flag or phone number a pair landing late in the store is ignored as well, so
        // this answer does not depend on how far the slow writes have come.
        EXPECT_EQ(loadFailure(*manager), kLostEnglish) << "nothing was cached";
        // Late writes of the slow store are cleared up behind them.
        ASSERT_TRUE(test::waitUntil([&] { return storage->inFlight() == 0; }));
        EXPECT_TRUE(test::waitUntil([&] { return storage->entries.isEmpty(); }));
    }
}

TEST_F(EncryptionKeyManagerTest, AFailedImportLeavesNoHalfPairBehind) {
    // The device already has a working identity, which is what makes a half-finished import
    // dangerous: a new public key beside the old private one would be a pair that does not match.
    const EcKeyPair old = CryptoUtils::generateKeyPair();
    storeIdentity(old);
    preferences->setBool(kFromLink, true);
    {
        // Refused outright: the old pair stays whole and usable.
        storage->failWrites = true;
        auto manager = makeManager();
        EXPECT_TRUE(importFailure(*manager, identity).has_value());
        storage->failWrites = false;
        // Read by the same manager, so the failed import has not replaced the pair in memory
        // either.
        EXPECT_EQ(test::waitFor(manager->getOrCreateMyKeyPair()), old);
    }
    // Given up on: the store may take the new key later, beside the other
    // half of the old pair, so neither entry may stay. The write lands only
    // after the import's deletes were made.
    for (const QString &lateEntry : {kPub, kPriv}) {
        SCOPED_TRACE(lateEntry.toStdString());
        storeIdentity(old);
        storage->holdWrites(lateEntry);
        auto manager = makeManager({.secureRead = 2000ms, .secureWrite = 5ms, .verifiedFlagRead = 1000ms});
        EXPECT_TRUE(importFailure(*manager, identity).has_value());
        storage->release();
        ASSERT_TRUE(test::waitUntil([&] { return storage->inFlight() == 0; })) << "the late write has landed";
        // The deletes queued behind it follow within a few turns of the loop.
        EXPECT_TRUE(test::waitUntil([&] { return storage->entries.isEmpty(); }));
    }
}

TEST_F(EncryptionKeyManagerTest, SecureStoreCallsAreWaitedForTheirLimitsTheWriteLimitBeingOneSecond) {
    // Built without timing or locale to read the defaults the application gets, in contrast to
    // makeManager().
    const auto defaults = EncryptionKeyManager(resolver, storage, preferences).timing();
    EXPECT_EQ(defaults.secureWrite, 1000ms);
    EXPECT_EQ(defaults.secureRead, 2000ms);
    EXPECT_EQ(defaults.verifiedFlagRead, 1000ms);

    // The write limit alone ends the wait on a store that never answers: the
    // other limits are far beyond any test's life.
    storage->hold();
    auto manager = makeManager({.secureRead = 24h, .secureWrite = 5ms, .verifiedFlagRead = 24h});
    bool ended = false;
    bool refused = false;
    // Takes its state as parameters because those live in the coroutine's frame, while captures
    // would belong to the lambda object. The finished flag is set after the catch, so a refused
    // import counts as ended too.
    auto observe = [](QCoro::Task<void> work, bool *done, bool *failed) -> QCoro::Task<void> {
        try {
            co_await std::move(work);
        } catch (const CryptoException &) {
            *failed = true;
        }
        *done = true;
    };
    // QCoro tasks start running when they are called, so the import is already waiting on the
    // store here. Should it wait by one of the 24h limits, the wait below would fail.
    auto importing = manager->importKeyPair(identity);
    auto watching = observe(std::move(importing), &ended, &refused);
    ASSERT_TRUE(test::waitUntil([&] { return ended; }));
    EXPECT_TRUE(refused);
    // A call still in flight shows that the limit ended the import, not a late answer or a refusal
    // from the store.
    EXPECT_GT(storage->inFlight(), 0) << "the store has not answered";
}

TEST_F(EncryptionKeyManagerTest, ResetForgetsThePairAndTriesEveryDelete) {
    auto manager = makeManager();
    test::waitFor(manager->importKeyPair(identity));
    storage->failRemoves = true;
    test::LogCapture log;
    test::waitFor(manager->resetMyKeyPair());

    // The counter includes refused deletes, so 2 means that both entries were tried.
    EXPECT_EQ(storage->removeCount, 2) << "a failed first delete does not skip the second";
    EXPECT_EQ(log.count(QStringLiteral("[Velorin crypto] could not delete ec_public_key_base64: store unavailable")), 1);
    EXPECT_EQ(log.count(QStringLiteral("[Velorin crypto] could not delete ec_private_key_base64: store unavailable")), 1);
    // What the preferences hold is cleared even though the store refused. The entries left in the
    // store then have neither flag nor phone number to vouch for them.
    EXPECT_FALSE(preferences->contains(kBackupPub));
    EXPECT_FALSE(preferences->contains(kFromLink));

    storage->failRemoves = false;
    // A reset can be repeated, and the second one finishes what the store refused the first time.
    test::waitFor(manager->resetMyKeyPair());
    EXPECT_TRUE(storage->entries.isEmpty());
    // Uses the manager that did the import, so this also shows that the pair is gone from its
    // memory.
    EXPECT_EQ(loadFailure(*manager), kLostEnglish);
}

TEST_F(EncryptionKeyManagerTest, AVerificationVouchesForTheComparedKeysOnly) {
    const QString phone = QStringLiteral("420777");
    const QString flagKey = QStringLiteral("key_verified_420777");
    // Only the flag read has a short limit. It comes into play further down, where the store is
    // held and the question has to be answered without it.
    auto manager = makeManager({.secureRead = 2000ms, .secureWrite = 1000ms, .verifiedFlagRead = 5ms});
    test::waitFor(manager->importKeyPair(identity));
    EXPECT_TRUE(test::waitFor(manager->hasUnverifiedKeyChange(phone))) << "never verified";
    // Without a known key of the contact there is no safety number to match, so marking is refused
    // and no flag is written.
    EXPECT_FALSE(test::waitFor(manager->markKeyVerified(phone, QStringLiteral("0000 0000 0000 0000 0000 0000 0000 0000"))))
        << "no key of the contact was compared";
    EXPECT_FALSE(storage->entries.contains(flagKey));

    const EcKeyPair contact = CryptoUtils::generateKeyPair();
    test::waitFor(resolver->cacheKey(phone, contact.publicKey));
    const QString number = test::waitFor(manager->safetyNumberFor(phone)).value();
    // A number other than the one computed from the current keys is refused; the caller has to
    // pass the number the user actually compared.
    EXPECT_FALSE(test::waitFor(manager->markKeyVerified(phone, QStringLiteral("1234 5678"))));
    EXPECT_TRUE(test::waitFor(manager->markKeyVerified(phone, number)));
    // The flag holds the number itself and not a plain yes. The number depends on both public
    // keys, so a change of either makes the flag stop matching.
    EXPECT_EQ(storage->entries.value(flagKey), number);
    EXPECT_FALSE(test::waitFor(manager->hasUnverifiedKeyChange(phone)));

    // A key that can no longer be resolved is not the one verified.
    const QString keyEntry = WebSocketPublicKeyResolver::storageKey(phone);
    const QString storedKey = storage->entries.take(keyEntry);
    // Needs a resolver of its own: the one in the fixture still has the contact's key in memory
    // and would not notice that the entry is gone.
    EncryptionKeyManager forgetful(std::make_shared<WebSocketPublicKeyResolver>(storage), storage, preferences,
                                   {.secureRead = 2000ms, .secureWrite = 1000ms, .verifiedFlagRead = 2000ms}, locale);
    EXPECT_TRUE(test::waitFor(forgetful.hasUnverifiedKeyChange(phone)));
    storage->entries.insert(keyEntry, storedKey);

    // An older flag names no key, so it vouches for none.
    storage->entries[flagKey] = QStringLiteral("true");
    EXPECT_TRUE(test::waitFor(manager->hasUnverifiedKeyChange(phone)));
    // Verifying again replaces the older form with the number, so such a contact is not stuck.
    EXPECT_TRUE(test::waitFor(manager->markKeyVerified(phone, number)));

    // The store cannot vouch for a key it does not answer about.
    storage->failReads = true;
    // An unreadable flag counts as unverified. The mistake then costs a needless warning, while
    // the opposite one would hide a changed key.
    EXPECT_TRUE(test::waitFor(manager->hasUnverifiedKeyChange(phone)));
    storage->failReads = false;
    storage->hold();
    // Here the 5ms limit on the flag read ends the wait, and running out of time has the same
    // result as an error.
    EXPECT_TRUE(test::waitFor(manager->hasUnverifiedKeyChange(phone)));
    storage->release();

    // A new key of the contact is not covered by the flag of the old one,
    // even where clearing the flag did not happen; the number shown before
    // the change can no longer be marked.
    const EcKeyPair replaced = CryptoUtils::generateKeyPair();
    // The key is replaced in the resolver directly, past the manager, so nothing clears the flag.
    // Only comparing the stored number with the current one can reveal the change.
    test::waitFor(resolver->cacheKey(phone, replaced.publicKey));
    EXPECT_TRUE(storage->entries.contains(flagKey));
    EXPECT_TRUE(test::waitFor(manager->hasUnverifiedKeyChange(phone)));
    EXPECT_FALSE(test::waitFor(manager->markKeyVerified(phone, number)));
    const QString newNumber = test::waitFor(manager->safetyNumberFor(phone)).value();
    EXPECT_NE(newNumber, number);

    // A write the store refuses is reported.
    storage->entries.remove(flagKey);
    storage->failWrites = true;
    EXPECT_FALSE(test::waitFor(manager->markKeyVerified(phone, newNumber)));
    EXPECT_TRUE(test::waitFor(manager->hasUnverifiedKeyChange(phone)));
    storage->failWrites = false;

    // A changed key clears the flag, without the caller waiting.
    EXPECT_TRUE(test::waitFor(manager->markKeyVerified(phone, newNumber)));
    // This call gives nothing to wait on, so the test polls until the delete has reached the
    // store. identityKeyChanged() below can be awaited and needs no polling.
    manager->invalidateCacheFor(phone);
    EXPECT_TRUE(test::waitUntil([&] { return !storage->entries.contains(flagKey); }));
    EXPECT_TRUE(test::waitFor(manager->hasUnverifiedKeyChange(phone)));

    EXPECT_TRUE(test::waitFor(manager->markKeyVerified(phone, newNumber)));
    test::waitFor(manager->identityKeyChanged(phone));
    EXPECT_TRUE(test::waitFor(manager->hasUnverifiedKeyChange(phone)));

    EXPECT_TRUE(test::waitFor(manager->markKeyVerified(phone, newNumber)));
    // Forgetting a contact also removes this entry beside the flag, which are the two deletes
    // counted in the next test.
    storage->entries[QStringLiteral("known_public_key_420777")] = QStringLiteral("legacy");
    test::waitFor(manager->forgetContact(phone));
    EXPECT_FALSE(storage->entries.contains(flagKey));
    EXPECT_FALSE(storage->entries.contains(QStringLiteral("known_public_key_420777")));
    EXPECT_TRUE(test::waitFor(manager->hasUnverifiedKeyChange(phone)));
}

TEST_F(EncryptionKeyManagerTest, ForgettingAContactTriesBothDeletes) {
    storage->failRemoves = true;
    test::LogCapture log;
    auto manager = makeManager();
    test::waitFor(manager->forgetContact(QStringLiteral("420777")));
    // The entries do not exist and both deletes are refused, yet both are tried and logged, and
    // the call itself does not throw.
    EXPECT_EQ(storage->removeCount, 2);
    EXPECT_EQ(log.count(QStringLiteral("[Velorin crypto] could not delete")), 2);
}

TEST_F(EncryptionKeyManagerTest, SafetyNumbersMatchOnBothSidesAndNeedAKnownKey) {
    // Eight groups of four lowercase hex digits: 32 digits and 7 spaces, which gives the length of
    // 39 checked below.
    const QRegularExpression shape(QStringLiteral("^[0-9a-f]{4}( [0-9a-f]{4}){7}$"));
    const EcKeyPair contact = CryptoUtils::generateKeyPair();
    auto manager = makeManager();
    test::waitFor(manager->importKeyPair(identity));

    EXPECT_EQ(test::waitFor(manager->safetyNumberFor(QStringLiteral("420111"))), std::nullopt) << "unknown key";
    // An entry that exists but is empty counts as no key. A number computed from it would look
    // valid and vouch for nothing.
    storage->entries[QStringLiteral("pubkey_420222")] = QString();
    EXPECT_EQ(test::waitFor(manager->safetyNumberFor(QStringLiteral("420222"))), std::nullopt) << "empty key";

    test::waitFor(resolver->cacheKey(QStringLiteral("420111"), contact.publicKey));
    const auto mine = test::waitFor(manager->safetyNumberFor(QStringLiteral("420111")));
    ASSERT_TRUE(mine.has_value());
    EXPECT_EQ(mine->size(), 39);
    EXPECT_TRUE(shape.match(*mine).hasMatch()) << mine->toStdString();
    // What the contact's side computes from the two keys the other way round.
    EXPECT_EQ(*mine, computeSafetyNumber(contact.publicKey, identity.publicKey));
}

} // namespace
} // namespace velorin
