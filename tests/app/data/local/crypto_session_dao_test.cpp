/*
 * Runs the session and prekey DAO against a real database, with a clock the tests set by hand.
 * Sessions carry a version that a save must name correctly to succeed, and prekeys are told apart
 * by kind and id together. The fixture's helpers wait for each asynchronous call to finish, so the
 * steps of a test run strictly in turn; the last test instead starts two saves before waiting for
 * either. Many checks rely on rows left by earlier steps of the same test, so reordering them
 * changes the expected counts and versions.
 */
#include "support/database_fixture.h"

#include "core/crypto/session_update.h"
#include "data/local/daos/crypto_session_dao.h"
#include "data/local/database_exception.h"
#include "data/local/sql_connection.h"
#include "support/fakes/manual_clock.h"
#include "support/wait_for.h"

#include <gtest/gtest.h>

namespace velorin {
namespace {

class CryptoSessionDaoTest : public test::DatabaseTest {
protected:
    // The base set-up has to run first, since the database is made through the base fixture.
    void SetUp() override {
        test::DatabaseTest::SetUp();
        database = makeDatabase({}, test::kTestKey, clock);
    }

    CryptoSessionDao &dao() { return database->cryptoSessionDao(); }

    // Gives whether the save took effect. A header left out is passed as none, which matters
    // because a save overwrites the stored one.
    bool save(const char *address, qint64 expected, const char *state, std::optional<QString> header = std::nullopt) {
        return test::waitFor(dao().saveSessionIfUnchanged(QString::fromLatin1(address), expected, header,
                                                          QString::fromLatin1(state)));
    }
    std::optional<RatchetSessionEntry> load(const char *address) {
        return test::waitFor(dao().loadSession(QString::fromLatin1(address)));
    }
    // Builds a key without a signature; the tests that need one build their own signed keys.
    static LocalPrekeyEntryCompanion prekey(const char *kind, qint64 id, const char *publicKey = "pub") {
        return LocalPrekeyEntryCompanion::insert(QString::fromLatin1(kind), id, QString::fromLatin1(publicKey),
                                                 QStringLiteral("priv"), 5);
    }

    // Initialised before SetUp runs, so it is ready to hand to the database, and declared first so
    // that the fixture releases its database before its clock.
    std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>(1'700'000'000'000);
    std::unique_ptr<AppDatabase> database;
};

TEST_F(CryptoSessionDaoTest, SavesAreACompareAndSetOnTheVersion) {
    // The steps build on each other. Expecting 0 means that no row exists yet, and each successful
    // save raises the version by one: 0 stores version 1, 1 stores 2, and 2 stores 3. A step whose
    // number is too low or too high must leave version and state as they were.
    struct Step {
        const char *what;
        qint64 expected;
        const char *state;
        bool saved;
        qint64 storedVersion;
        const char *storedState;
    } steps[] = {
        {"first save", 0, "s1", true, 1, "s1"},
        {"second first save loses", 0, "other", false, 1, "s1"},
        {"save on version 1", 1, "s2", true, 2, "s2"},
        {"stale version loses", 1, "s3", false, 2, "s2"},
        {"future version loses", 5, "s4", false, 2, "s2"},
        {"save on version 2", 2, "s5", true, 3, "s5"},
    };
    for (const auto &step : steps) {
        EXPECT_EQ(save("420111.1", step.expected, step.state), step.saved) << step.what;
        const auto row = load("420111.1");
        ASSERT_TRUE(row) << step.what;
        EXPECT_EQ(row->version, step.storedVersion) << step.what;
        EXPECT_EQ(row->state, QString::fromLatin1(step.storedState)) << step.what;
        EXPECT_EQ(row->updatedAt, 1'700'000'000'000);
    }
    EXPECT_FALSE(save("420999.1", 3, "s")) << "an update of a missing row inserts nothing";
    EXPECT_FALSE(load("420999.1"));
}

TEST_F(CryptoSessionDaoTest, AnUpdateStampsTheSessionsItWritesWithTheDatabaseClock) {
    ASSERT_TRUE(save("420111.1", 0, "s1"));
    // Moves the clock by 500 ms so that the new stamp differs from that of the first save.
    clock->set(1'700'000'000'500);
    SessionUpdate update;
    // The two entries take different paths: advance names the version it builds on, 1 here, while
    // replace names none and in this case writes an address that has no row yet.
    update.advance(QStringLiteral("420111.1"), 1, QStringLiteral("s2"));
    update.replace(QStringLiteral("420222.1"), QStringLiteral("r1"));
    test::waitFor(dao().commitUpdate(update));
    for (const char *address : {"420111.1", "420222.1"}) {
        const auto row = load(address);
        ASSERT_TRUE(row) << address;
        EXPECT_EQ(row->updatedAt, 1'700'000'000'500) << address;
    }
}

TEST_F(CryptoSessionDaoTest, ASaveWithoutAHeaderClearsTheStoredOne) {
    ASSERT_TRUE(save("420111.1", 0, "s1", QStringLiteral("{\"h\":1}")));
    EXPECT_EQ(load("420111.1")->pendingInitialHeader, QStringLiteral("{\"h\":1}"));
    ASSERT_TRUE(save("420111.1", 1, "s2"));
    EXPECT_FALSE(load("420111.1")->pendingInitialHeader);
}

TEST_F(CryptoSessionDaoTest, SessionsOfAPhoneAreThoseWithItsPrefixAndAPoint) {
    // The last two addresses are near misses: "420601.1" begins with the phone number but has no
    // point after it, and "142060.1" contains "42060.1" but not at its start.
    for (const char *address : {"42060.1", "42060.7", "420601.1", "142060.1"}) ASSERT_TRUE(save(address, 0, "s"));
    QStringList found;
    for (const auto &row : test::waitFor(dao().sessionsForPhone(QStringLiteral("42060")))) found.append(row.address);
    // Sorted so that the test doesn't depend on the order in which rows are returned.
    found.sort();
    EXPECT_EQ(found, (QStringList{"42060.1", "42060.7"}));

    // Of four rows two go here, then "420601.1" goes once and not twice, which leaves "142060.1"
    // as the one row for the final delete.
    EXPECT_EQ(test::waitFor(dao().deleteSessionsForPhone(QStringLiteral("42060"))), 2);
    EXPECT_TRUE(load("420601.1"));
    EXPECT_EQ(test::waitFor(dao().deleteSession(QStringLiteral("420601.1"))), 1);
    EXPECT_EQ(test::waitFor(dao().deleteSession(QStringLiteral("420601.1"))), 0);
    EXPECT_EQ(test::waitFor(dao().deleteAllSessions()), 1);
}

TEST_F(CryptoSessionDaoTest, AFreshRowInsertedWithoutAVersionGetsTheDefault) {
    // Plain SQL goes around the DAO, whose own first save stores version 1, so that the column's
    // default of 0 becomes visible.
    test::waitFor(database->execute([](SqlConnection &c) {
        c.execute(QStringLiteral("INSERT INTO ratchet_sessions (address, state, updated_at) VALUES ('a.1', 's', 1)"));
    }));
    EXPECT_EQ(load("a.1")->version, 0);
    EXPECT_FALSE(load("a.1")->pendingInitialHeader);
}

TEST_F(CryptoSessionDaoTest, PrekeysOfBothKindsLiveSideBySide) {
    // With no one-time key stored the highest id reads as 0, not as an error.
    EXPECT_EQ(test::waitFor(dao().highestOneTimePrekeyId()), 0);
    EXPECT_FALSE(test::waitFor(dao().currentSignedPrekey()));

    auto signedKey = [](qint64 id) {
        return LocalPrekeyEntryCompanion::insert(QStringLiteral("signed"), id, QStringLiteral("pub"),
                                                 QStringLiteral("priv"), 5, std::optional<QString>(QStringLiteral("sig")));
    };
    // Stored out of order on purpose: the current signed key is the one with the highest id, 3,
    // not the last one written.
    test::waitFor(dao().storePrekeys({signedKey(1), signedKey(3), signedKey(2)}));
    EXPECT_EQ(test::waitFor(dao().highestOneTimePrekeyId()), 0) << "signed prekeys never count";
    EXPECT_EQ(test::waitFor(dao().currentSignedPrekey())->keyId, 3);

    test::waitFor(dao().storePrekeys({prekey("onetime", 2), prekey("onetime", 5), prekey("onetime", 4)}));
    EXPECT_EQ(test::waitFor(dao().highestOneTimePrekeyId()), 5);
    const auto found = test::waitFor(dao().findPrekey(QStringLiteral("signed"), 2));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->signature, QStringLiteral("sig"));
    // Signed key 3 exists, so a lookup that ignored the kind would wrongly find something here.
    EXPECT_FALSE(test::waitFor(dao().findPrekey(QStringLiteral("onetime"), 3)));
    EXPECT_FALSE(test::waitFor(dao().findPrekey(QStringLiteral("onetime"), 2))->signature);

    // Gives both kinds a key with id 5. Deleting the one-time key must leave the signed one, so
    // the total at the end is four signed keys (1, 2, 3, 5) and two one-time keys (2, 4).
    test::waitFor(dao().storePrekeys({signedKey(5)}));
    EXPECT_EQ(test::waitFor(dao().deleteOneTimePrekey(5)), 1);
    EXPECT_EQ(test::waitFor(dao().deleteOneTimePrekey(5)), 0);
    EXPECT_TRUE(test::waitFor(dao().findPrekey(QStringLiteral("signed"), 5)));
    EXPECT_EQ(test::waitFor(dao().deleteAllPrekeys()), 6);
}

TEST_F(CryptoSessionDaoTest, StorePrekeysReplacesStoredKeysAndIsAllOrNothing) {
    // An empty list is accepted and must not throw.
    test::waitFor(dao().storePrekeys({}));
    test::waitFor(dao().storePrekeys({prekey("onetime", 1, "old")}));
    test::waitFor(dao().storePrekeys({prekey("onetime", 1, "new"), prekey("onetime", 2)}));
    EXPECT_EQ(test::waitFor(dao().findPrekey(QStringLiteral("onetime"), 1))->publicKey, QStringLiteral("new"));

    auto incomplete = prekey("onetime", 9);
    // Leaves a required column without a value. The valid key 8 stands before it in the list, yet
    // must not be stored either.
    incomplete.createdAt = ColumnValue<qint64>();
    EXPECT_THROW(test::waitFor(dao().storePrekeys({prekey("onetime", 8), incomplete})), InvalidDataException);
    EXPECT_FALSE(test::waitFor(dao().findPrekey(QStringLiteral("onetime"), 8)));

    // The trigger makes the database itself refuse key 13, a failure that comes only while rows
    // are being written. Key 11 precedes it, so its absence afterwards shows that the whole batch
    // was rolled back.
    test::waitFor(database->execute([](SqlConnection &c) {
        c.executeScript(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON local_prekeys WHEN NEW.key_id = 13 "
                                       "BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
    }));
    EXPECT_THROW(test::waitFor(dao().storePrekeys({prekey("onetime", 11), prekey("onetime", 13)})), DatabaseException);
    EXPECT_FALSE(test::waitFor(dao().findPrekey(QStringLiteral("onetime"), 11)));
    // Still 2, from the earlier successful batch; none of the ids 8, 9, 11 and 13 remained.
    EXPECT_EQ(test::waitFor(dao().highestOneTimePrekeyId()), 2);
}

TEST_F(CryptoSessionDaoTest, TwoDatabaseObjectsCannotBothWinOneVersion) {
    ASSERT_TRUE(save("420111.1", 0, "s1"));
    auto other = makeDatabase();
    // Both saves expect version 1 and are started before either result is awaited, so they can
    // compete.
    auto mine = dao().saveSessionIfUnchanged(QStringLiteral("420111.1"), 1, std::nullopt, QStringLiteral("mine"));
    auto theirs = other->cryptoSessionDao().saveSessionIfUnchanged(QStringLiteral("420111.1"), 1, std::nullopt,
                                                                    QStringLiteral("theirs"));
    const bool mineWon = test::waitFor(std::move(mine));
    const bool theirsWon = test::waitFor(std::move(theirs));
    // Which side wins is left open, but exactly one must. The version then stands at 2; a second
    // accepted save would have made it 3.
    EXPECT_NE(mineWon, theirsWon);
    EXPECT_EQ(load("420111.1")->version, 2);
}

} // namespace
} // namespace velorin
