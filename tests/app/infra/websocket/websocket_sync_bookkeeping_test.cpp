/*
 * Exercises the state that a WebSocket client keeps from one run to the next: its device id, the
 * sync floor, the highest sequence number of each room and the ids it has already notified. Each
 * test drives a bookkeeping object over a preferences file in a temporary folder, then checks the
 * object itself, the stored value, or both. A second Preferences on the same path stands for the
 * next start of the program. The own phone is read through a callback, so a test that changes
 * ownPhone changes the room ids computed afterwards.
 */
#include "core/utils/file_system_exception.h"
#include "core/utils/preferences.h"
#include "infra/websocket/websocket_sync_bookkeeping.h"
#include "support/fakes/manual_clock.h"
#include "support/temp_dir.h"
#include "support/wait_for.h"

#include <QFile>
#include <QUuid>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace velorin {
namespace {

// Written with a plus and spaces on purpose: the expected room ids hold 420777123, so the number
// has to be reduced to its digits first.
const QString kOwn = QStringLiteral("+420 777 123");

class SyncBookkeepingTest : public test::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        preferences = std::make_shared<Preferences>(prefsPath());
    }

    QString prefsPath() const { return tempPath(QStringLiteral("prefs.json")); }

    // Without an argument the object shares the fixture's preferences; a separate Preferences on
    // the same file plays the restarted program. The callback captures the fixture, so the object
    // must not outlive the test.
    std::unique_ptr<WebSocketSyncBookkeeping> bookkeeping(std::shared_ptr<Preferences> prefs = nullptr) {
        return std::make_unique<WebSocketSyncBookkeeping>([this] { return ownPhone; }, prefs ? prefs : preferences,
                                                          20ms, clock);
    }

    // What the next start of the program reads, after this one quit.
    Preferences reloaded() const {
        // Brings the file up to date before it is read again. This flushes the preferences only,
        // not the notified ids that the bookkeeping still holds back during its own pause.
        preferences->flushNow();
        return Preferences(prefsPath());
    }

    // Both ends are included: ids(501, 2500) gives 2000 entries.
    static QStringList ids(int from, int to) {
        QStringList list;
        for (int i = from; i <= to; ++i) list.append(QStringLiteral("id-%1").arg(i));
        return list;
    }

    QString ownPhone = kOwn;
    std::shared_ptr<Preferences> preferences;
    // A fixed time lets the sync floor be compared to the millisecond.
    std::shared_ptr<const Clock> clock = std::make_shared<test::ManualClock>(1700000000123);
};

TEST_F(SyncBookkeepingTest, AFirstStartMakesADeviceIdAndSetsTheSyncFloorOnce) {
    auto first = bookkeeping();
    EXPECT_FALSE(first->deviceId().has_value());
    first->restore();
    ASSERT_TRUE(first->deviceId().has_value());
    const QUuid uuid(*first->deviceId());
    EXPECT_FALSE(uuid.isNull());
    EXPECT_EQ(uuid.version(), QUuid::Random);
    // 36 characters are 32 hex digits and four hyphens, so the id is stored without the braces
    // that QUuid adds by default.
    EXPECT_EQ(first->deviceId()->size(), 36);
    EXPECT_EQ(reloaded().getString(QStringLiteral("unique_device_id")), first->deviceId());

    // True means that this call set the floor from the clock; the second call finds one and
    // reports false.
    EXPECT_TRUE(first->startFreshIfEmpty());
    EXPECT_EQ(first->syncFloor(), 1700000000123);
    EXPECT_FALSE(first->startFreshIfEmpty());
    // reloaded() also flushes, so the separate Preferences opened for the restarted object finds
    // both values in the file.
    EXPECT_EQ(reloaded().getInt(QStringLiteral("lastMessageTimestamp")), 1700000000123);

    // The next run of the program keeps both.
    auto restarted = bookkeeping(std::make_shared<Preferences>(prefsPath()));
    restarted->restore();
    EXPECT_EQ(restarted->deviceId(), first->deviceId());
    EXPECT_EQ(restarted->syncFloor(), 1700000000123);
    EXPECT_FALSE(restarted->startFreshIfEmpty());
}

TEST_F(SyncBookkeepingTest, AnEmptyStoredDeviceIdIsReplaced) {
    preferences->setString(QStringLiteral("unique_device_id"), QString(""));
    auto bk = bookkeeping();
    bk->restore();
    ASSERT_TRUE(bk->deviceId().has_value());
    EXPECT_FALSE(bk->deviceId()->isEmpty());
    EXPECT_EQ(reloaded().getString(QStringLiteral("unique_device_id")), bk->deviceId());
}

TEST_F(SyncBookkeepingTest, ADeviceIdThatCannotBeSavedFailsTheRestore) {
    // An ordinary file takes the place of the parent folder, so the preferences file below it
    // cannot be created.
    QFile blocker(tempPath(QStringLiteral("not-a-folder")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    auto unwritable = std::make_shared<Preferences>(tempPath(QStringLiteral("not-a-folder/prefs.json")));
    auto bk = bookkeeping(unwritable);
    EXPECT_THROW(bk->restore(), FileSystemException);
    EXPECT_FALSE(bk->isRestored());
    // After the failed restore the id is held in memory only, and even an explicit flush must not
    // store the list.
    bk->rememberNotified(QStringLiteral("m1"));
    bk->flush();
    EXPECT_FALSE(unwritable->contains(QStringLiteral("notifiedMessageIds")));
}

TEST_F(SyncBookkeepingTest, StoredSequenceMapsLoadUnderServerRoomIds) {
    struct Case {
        const char *name;
        const char *stored;
        QString ownPhone;
        QMap<QString, qint64> expected;
    };
    // A bare peer number is joined with the own one: 111222 and 420777123 give 111222_420777123.
    // In the fourth case three spellings (5, 8 and 6) fall on that one room and 8 wins. One bad
    // value discards the whole map, not just its own entry.
    const Case cases[] = {
        {"a peer's digits become the chat's room", R"({"111222":5})", kOwn,
         {{QStringLiteral("111222_420777123"), 5}}},
        {"without an own phone the key stays", R"({"111222":5})", QString(), {{QStringLiteral("111222"), 5}}},
        {"default is skipped", R"({"default":9,"group_g":3,"":4})", kOwn, {{QStringLiteral("group_g"), 3}}},
        {"keys of one room keep the highest", R"({"111222":5,"111222_420777123":8,"+111 222":6})", kOwn,
         {{QStringLiteral("111222_420777123"), 8}}},
        {"numbers are truncated", R"({"group_g":7.9})", kOwn, {{QStringLiteral("group_g"), 7}}},
        {"a value that is no number drops the map", R"({"group_g":3,"group_h":"4"})", kOwn, {}},
        {"null drops the map", R"({"group_g":null})", kOwn, {}},
        {"a list drops the map", R"([1,2])", kOwn, {}},
        {"text that is not JSON drops the map", R"({"group_g":)", kOwn, {}},
    };
    for (const auto &c : cases) {
        ownPhone = c.ownPhone;
        auto bk = bookkeeping();
        // Puts an entry in memory that none of the cases expects, which proves that a stored map
        // replaces the old one even when it is dropped as unreadable.
        bk->recordSeq(QStringLiteral("group_old"), 1);
        // Has to follow recordSeq, which saves its map under the same key and would overwrite the
        // text of the case.
        preferences->setString(QStringLiteral("lastSeqMapJson"), QString::fromUtf8(c.stored));
        bk->restore();
        EXPECT_EQ(bk->lastSeq(), c.expected) << c.name;
    }
}

TEST_F(SyncBookkeepingTest, AnAbsentMapLeavesTheOneInMemory) {
    auto bk = bookkeeping();
    bk->restore();
    bk->recordSeq(QStringLiteral("group_g"), 4);
    // A missing key differs from an unreadable map: the unreadable one empties the memory, the
    // missing one leaves the 4 in place.
    preferences->remove(QStringLiteral("lastSeqMapJson"));
    bk->restore();
    EXPECT_EQ(bk->lastSeq().value(QStringLiteral("group_g")), 4);
}

TEST_F(SyncBookkeepingTest, SequenceNumbersAreStoredUnderTheServerRoomIdAndOnlyRise) {
    auto bk = bookkeeping();
    bk->restore();
    // Both spellings share one entry, so 7 and then 9 leave a single 9 under the full room id.
    bk->recordSeq(QStringLiteral("111222"), 7);
    bk->recordSeq(QStringLiteral("111222_420777123"), 9);
    bk->recordSeq(QStringLiteral("group_g"), 2);
    EXPECT_EQ(reloaded().getString(QStringLiteral("lastSeqMapJson")),
              QStringLiteral(R"({"111222_420777123":9,"group_g":2})"));

    // With the key removed, any save by the next four calls would show. None may happen: 5 is
    // below 9, 0 and -3 are not positive, and the last call has no room.
    preferences->remove(QStringLiteral("lastSeqMapJson"));
    bk->recordSeq(QStringLiteral("111222"), 5);
    bk->recordSeq(QStringLiteral("group_g"), 0);
    bk->recordSeq(QStringLiteral("group_x"), -3);
    bk->recordSeq(QString(), 10);
    EXPECT_FALSE(reloaded().contains(QStringLiteral("lastSeqMapJson")));
    EXPECT_EQ(bk->lastSeq().size(), 2);
}

// Frames of one room in the order they were handled: stored (+n) or held
// because their store failed (-n), and the room's mark after each.
struct HoldCase {
    const char *name;
    std::vector<qint64> frames;
    // Needs one entry per frame, because the loop indexes it by the position of the frame.
    std::vector<qint64> marks;
    bool stillHeld;
};

TEST_F(SyncBookkeepingTest, TheMarkStopsBelowAHeldNumberUntilItIsStored) {
    // In the second case 2 is held, so the mark waits at 1 while 3 and 4 are stored; storing 2
    // lifts it straight to 4. In the third, storing 2 moves it only to 2, since 3 is still held,
    // and storing 3 then releases 4.
    const HoldCase cases[] = {
        {"the next one stored does not pass a held one", {1, -2, 3}, {1, 1, 1}, true},
        {"the held one stored at last lets the mark up to the highest stored", {1, -2, 3, 4, 2}, {1, 1, 1, 1, 4}, false},
        {"the lowest held one bounds the mark", {1, -3, -2, 4, 2, 3}, {1, 1, 1, 1, 2, 4}, false},
        {"held again after a second failure", {1, -2, 3, -2, 2}, {1, 1, 1, 1, 3}, false},
        {"a number at or below the mark is not held", {5, -4, 6}, {5, 5, 6}, false},
        {"a store out of order still only rises", {3, 2}, {3, 3}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new object that is never restored starts without marks, so what the previous case
        // saved in the shared preferences does not carry over.
        auto sync = bookkeeping();
        for (std::size_t i = 0; i < c.frames.size(); ++i) {
            const qint64 frame = c.frames[i];
            if (frame > 0) sync->recordSeq(QStringLiteral("group_g"), frame);
            else sync->holdSeq(QStringLiteral("group_g"), -frame);
            EXPECT_EQ(sync->lastSeq().value(QStringLiteral("group_g")), c.marks[i]) << "after frame " << i;
        }
        EXPECT_EQ(sync->hasHeldSeqs(), c.stillHeld);
    }

    // Another room moves on as before, and only the mark is saved.
    auto sync = bookkeeping();
    sync->recordSeq(QStringLiteral("group_a"), 1);
    sync->holdSeq(QStringLiteral("group_a"), 2);
    sync->recordSeq(QStringLiteral("group_a"), 3);
    sync->recordSeq(QStringLiteral("group_b"), 7);
    EXPECT_TRUE(sync->hasHeldSeqs());
    // The stored 3 is not in the saved map: after a restart group_a goes on from 1, below the
    // number still held.
    EXPECT_EQ(reloaded().getString(QStringLiteral("lastSeqMapJson")), QStringLiteral(R"({"group_a":1,"group_b":7})"));
}

TEST_F(SyncBookkeepingTest, ServerRoomIds) {
    auto bk = bookkeeping();
    EXPECT_EQ(bk->toServerRoomId(QString()), QString());
    EXPECT_EQ(bk->toServerRoomId(QStringLiteral("group_a_b")), QStringLiteral("group_a_b"));
    EXPECT_EQ(bk->toServerRoomId(QStringLiteral("5_9")), QStringLiteral("5_9"));
    // The two numbers are ordered as text, not by value: "4" sorts before "9", so 420777123 leads
    // although 999 is smaller.
    EXPECT_EQ(bk->toServerRoomId(QStringLiteral("+999")), QStringLiteral("420777123_999"));
    ownPhone.clear();
    // Without an own phone there is nothing to join with, and the id comes back untouched, plus
    // sign included.
    EXPECT_EQ(bk->toServerRoomId(QStringLiteral("+999")), QStringLiteral("+999"));
}

TEST_F(SyncBookkeepingTest, NotifiedIdsAreWrittenOnceAfterTheCallsPauseAndCapped) {
    auto bk = bookkeeping();
    bk->restore();
    // One more than the 2000 that are kept, so that the write has exactly one id to drop.
    for (const auto &id : ids(1, 2001)) bk->rememberNotified(id);
    // A repeated id neither adds an entry nor moves to the end: the stored list below still has
    // id-5 in its first place.
    bk->rememberNotified(QStringLiteral("id-5"));
    EXPECT_EQ(bk->notifiedIds().size(), 2001);
    EXPECT_FALSE(reloaded().contains(QStringLiteral("notifiedMessageIds")));

    ASSERT_TRUE(test::waitUntil([&] { return reloaded().contains(QStringLiteral("notifiedMessageIds")); }));
    EXPECT_EQ(reloaded().getStringList(QStringLiteral("notifiedMessageIds")), ids(2, 2001));
    // The cap applies to memory too: once the list is written, the oldest id no longer counts as
    // notified.
    EXPECT_FALSE(bk->isNotified(QStringLiteral("id-1")));
    EXPECT_TRUE(bk->isNotified(QStringLiteral("id-2001")));
}

TEST_F(SyncBookkeepingTest, FlushBeforeRestoreWritesNothing) {
    auto bk = bookkeeping();
    bk->rememberNotified(QStringLiteral("m1"));
    // The flush stops the pause's timer: nothing is left to write later.
    bk->flush();
    EXPECT_FALSE(reloaded().contains(QStringLiteral("notifiedMessageIds")));
}

TEST_F(SyncBookkeepingTest, AStoredListLoadsItsLast2000Ids) {
    preferences->setStringList(QStringLiteral("notifiedMessageIds"), ids(1, 2500));
    auto bk = bookkeeping();
    bk->restore();
    // The newest ids are at the end, so of 2500 the first 500 are dropped.
    EXPECT_EQ(bk->notifiedIds(), ids(501, 2500));
    EXPECT_FALSE(bk->isNotified(QStringLiteral("id-500")));
    EXPECT_TRUE(bk->isNotified(QStringLiteral("id-501")));
}

} // namespace
} // namespace velorin
