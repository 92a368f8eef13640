/*
 * Runs one ChatSyncService against a phone whose frames the tests write themselves, and checks
 * which frames it acts on, what it stores and in which state it ends. A run goes from the coin
 * over the key response to contacts, id lists and records, and ends with the completion; the
 * fixture's helpers play these steps. Payloads are sealed under a key derived from the identity
 * both sides share, so another key plays a foreign device. Frames are handled asynchronously: an
 * expected effect is polled for, while a check that nothing happened first waits until all work
 * has ended.
 */
#include "support/sync/sync_test_device.h"

#include "core/avatar/avatar_store.h"
#include "core/crypto/crypto_utils.h"
#include "core/utils/detached_work.h"
#include "core/utils/preferences.h"
#include "data/local/app_database.h"
#include "data/local/daos/contact_dao.h"
#include "data/local/daos/message_dao.h"
#include "data/local/disk_media_cache.h"
#include "data/local/tables/message_table.h"
#include "infra/sync/sync_processor.h"
#include "infra/websocket/websocket_event_streams.h"
#include "support/fakes/failing_job_runner.h"
#include "support/log_capture.h"
#include "support/relay/relay_server.h"
#include "support/temp_dir.h"
#include "support/wait_for.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <algorithm>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace std::chrono_literals;

namespace velorin {
namespace {

using Json = nlohmann::ordered_json;
using test::SyncTestDevice;

const QString kPeerDevice = QStringLiteral("phone-device");

// One device of the account, not connected, fed the frames of a phone that
// the test writes itself: the frames reach the sync as the relay would hand
// them over, and what the sync sends goes nowhere.
class ScriptedPeerTest : public test::TempDirTest {
protected:
    // The relay and the identity must exist before the device is built from them, and the listener
    // is connected before the first frame, so that states misses no change. The sync key is
    // derived from the private key of the same identity that the device gets, which is what lets
    // the tests seal payloads the device can open.
    void SetUp() override {
        test::TempDirTest::SetUp();
        ASSERT_TRUE(relay.listen());
        identity = CryptoUtils::generateKeyPair();
        syncKey = CryptoUtils::deriveSyncSessionKey(identity.privateKey);
        device = std::make_unique<SyncTestDevice>(relay, tempDir(), identity, timing(), QList<qint64>{1}, media());
        QObject::connect(device->sync.get(), &ChatSyncService::changed, [this] {
            // The signal can come without a new state, so a state equal to the last one is not
            // added. A state that returns after another one is listed again.
            if (states.isEmpty() || states.last() != sync().state()) states.append(sync().state());
        });
    }

    // Asked for in SetUp() and not in a constructor, so the override of a derived fixture takes
    // effect.
    virtual ChatSyncService::Timing timing() const { return SyncTestDevice::shortTiming(); }
    virtual SyncTestDevice::Media media() const { return SyncTestDevice::Media::Recording; }
    ChatSyncService &sync() { return *device->sync; }

    // From the phone unless the frame names another device.
    void deliver(Json frame) {
        if (!frame.contains("deviceId")) frame["deviceId"] = kPeerDevice.toStdString();
        device->harness.manager().events()->publishSyncEvent(DecodedFrame(std::move(frame)));
    }
    static Json frame(const char *type) {
        Json json = Json::object();
        json["type"] = type;
        return json;
    }
    // The key is a parameter so that a test can also seal a well-formed payload under a key that
    // is not the account's.
    std::string sealed(const Json &payload, const QByteArray &key) const {
        return CryptoUtils::encrypt(QString::fromStdString(payload.dump()), key).toStdString();
    }
    std::string sealed(const Json &payload) const { return sealed(payload, syncKey); }

    // A run led by the phone up to the point where it sends its history.
    void startRun(bool exchangeKeys = true) {
        // A coin of 5 is above this side's, so the phone leads; the test in which this side leads
        // sends 0. The wait looks into the list of states, which still shows exchangingKeys if the
        // sync has already moved on. With exchangeKeys false the run stops there, and the caller
        // sends its own key response or none.
        auto coin = frame("sync-coin");
        coin["value"] = 5;
        deliver(coin);
        ASSERT_TRUE(test::waitUntil([&] { return states.contains(SyncState::exchangingKeys); }));
        if (!exchangeKeys) return;
        auto response = frame("sync-key-response");
        // Two devices of one account have the same key pair, so the phone answers with the public
        // key this device has itself.
        response["publicKey"] = identity.publicKey.toStdString();
        deliver(response);
        ASSERT_TRUE(test::waitUntil([&] { return sync().state() == SyncState::waitingForOther; }));
    }

    // The phone's ids "r<from>"… in one series; this side asks for them all.
    void announce(int from, int count) {
        // For example, announce(0, 20) names r0 to r19. It has to come before deliverRecords(),
        // because a record whose id was not asked for is ignored. The series is a single frame,
        // chunk 0 of 1.
        Json ids = Json::array();
        for (int i = from; i < from + count; ++i) ids.push_back(QStringLiteral("r%1").arg(i).toStdString());
        auto series = frame("sync-ids");
        series["ids"] = std::move(ids);
        series["chunk"] = 0;
        series["total"] = 1;
        series["pass"] = 0;
        deliver(series);
        ASSERT_TRUE(test::waitUntil([&] { return sync().state() == SyncState::waitingForOther; }));
    }

    void deliverRecords(int from, int count) {
        // One call is one sealed batch. Record number i is in chat 222 with the time 1000 + i, so
        // r7 has 1007. Nothing is waited for here: the caller waits for the effect it needs.
        Json records = Json::array();
        for (int i = from; i < from + count; ++i)
            records.push_back(SyncProcessor::toJson(
                test::syncTestMessage(QStringLiteral("r%1").arg(i), QStringLiteral("222"), 1000 + i)));
        auto batch = frame("sync-data");
        batch["action"] = "batch";
        batch["enc"] = sealed(records);
        deliver(batch);
    }

    int storedCount() { return int(device->messages().size()); }

    // Every frame delivered so far has been handled to its end: the work
    // each one set going has ended, however long a busy machine took, so
    // what a frame could still cause has happened.
    static void letFramesEnd() {
        // An ignored frame leaves no state to poll for, so the end of all detached work is the
        // sign instead. The count is that of the whole process, not of one device.
        EXPECT_TRUE(test::waitUntil([] { return runningDetachedWork() == 0; }))
            << runningDetachedWork() << " still running";
    }

    // A run of 20 records whose merge fails at the store: the records stay kept for the next merge.
    void failTheMergeOfTwentyRecords() {
        startRun();
        announce(0, 20);
        deliverRecords(0, 20);
        // The store is made to fail only once the records are in. Twenty are fewer than the
        // hundred that set off a store during the run, so the failure hits the merge and nothing
        // before it. It is switched off after the error, so that a later merge can succeed.
        ASSERT_TRUE(test::waitUntil([&] { return sync().state() == SyncState::receivingFromOther; }));
        device->runner->failing = true;
        deliver(frame("sync-complete"));
        ASSERT_TRUE(test::waitUntil([&] { return sync().state() == SyncState::error; }));
        device->runner->failing = false;
    }

    test::RelayServer relay;
    // Every state the sync went through, repeats folded.
    QList<SyncState> states;
    // Shared by the device and the scripted phone.
    EcKeyPair identity;
    QByteArray syncKey;
    // Declared last and so destroyed first, while the relay it was built on and the list its
    // listener appends to still exist.
    std::unique_ptr<SyncTestDevice> device;
};

TEST_F(ScriptedPeerTest, AHundredRecordsAreOneStoreAndTheRestWaitForTheMerge) {
    startRun();
    announce(0, 199);
    // The announced count is what the progress is measured against: it is the second number in
    // 199/199 below.
    auto expect = frame("sync-expect");
    expect["count"] = 199;
    deliver(expect);
    // Read before the first batch, so the difference counts the stores of these records alone.
    // Five batches of 20 make the hundred that is stored in one job.
    const int jobsBefore = device->runner->jobs;
    for (int batch = 0; batch < 5; ++batch) deliverRecords(batch * 20, 20);
    ASSERT_TRUE(test::waitUntil([&] { return device->runner->jobs > jobsBefore; }));
    EXPECT_EQ(storedCount(), 100);
    EXPECT_EQ(device->runner->jobs, jobsBefore + 1) << "one store of the hundred";

    // Four batches bring r100 to r179 and the last one r180 to r198. These 99 stay one short of
    // the next hundred, so the stored count remains 100 although all 199 have been received.
    for (int batch = 0; batch < 4; ++batch) deliverRecords(100 + batch * 20, 20);
    deliverRecords(180, 19);
    ASSERT_TRUE(test::waitUntil([&] { return sync().detail() == QStringLiteral("Receiving messages (199/199)…"); }));
    EXPECT_EQ(sync().progress(), 1.0);
    EXPECT_EQ(storedCount(), 100);

    // The merge stores what was held back: 100 + 99 = 199.
    deliver(frame("sync-complete"));
    ASSERT_TRUE(test::waitUntil([&] { return sync().state() == SyncState::awaitingMediaConfirmation; }));
    EXPECT_EQ(storedCount(), 199);
    // The run is over while the question about the media is open, so a wait for the answer does
    // not count as syncing.
    EXPECT_FALSE(sync().isSyncing());
}

TEST_F(ScriptedPeerTest, RecordsWhoseStoreFailedAreStoredAtTheMerge) {
    startRun();
    announce(0, 100);
    device->runner->failing = true;
    for (int batch = 0; batch < 5; ++batch) deliverRecords(batch * 20, 20);
    // The failure must have happened before the runner is repaired; otherwise the store could
    // still succeed and the test would show nothing. One failure stands for the one store of the
    // hundred.
    ASSERT_TRUE(test::waitUntil([&] { return device->runner->failures == 1; }));
    device->runner->failing = false;
    EXPECT_EQ(storedCount(), 0);

    // No record is sent again: all 100 come from what the sync kept after the failed store.
    deliver(frame("sync-complete"));
    ASSERT_TRUE(test::waitUntil([&] { return sync().state() == SyncState::awaitingMediaConfirmation; }));
    EXPECT_EQ(storedCount(), 100);
}

TEST_F(ScriptedPeerTest, AMergeWhoseStoreFailsEndsInAnErrorAndKeepsTheRecords) {
    // An ASSERT in a helper leaves only the helper, so this wrapper is what ends the test when the
    // set-up fails.
    ASSERT_NO_FATAL_FAILURE(failTheMergeOfTwentyRecords());
    EXPECT_TRUE(sync().error()->startsWith(QStringLiteral("Sync failed: ")));
    // The next merge of a run stores what the failed one kept.
    deliver(frame("sync-complete"));
    ASSERT_TRUE(test::waitUntil([&] { return sync().state() == SyncState::awaitingMediaConfirmation; }));
    EXPECT_EQ(storedCount(), 20);
}

TEST_F(ScriptedPeerTest, ACompletionOutsideAnyRunChangesNothing) {
    test::LogCapture log;
    // Neither sender has a run here, so the phone's id counts no more than the unknown one: two
    // frames, two log lines.
    for (const char *sender : {"unknown-device", "phone-device"}) {
        auto forged = frame("sync-complete");
        forged["deviceId"] = sender;
        deliver(forged);
    }
    letFramesEnd();
    for (const SyncState shown : {SyncState::merging, SyncState::done, SyncState::awaitingMediaConfirmation})
        EXPECT_FALSE(states.contains(shown)) << "no merge, no \"synced\", no media question";
    EXPECT_EQ(sync().state(), SyncState::idle);
    EXPECT_FALSE(sync().isSyncing());
    EXPECT_EQ(log.count(QStringLiteral("ignored a completion from outside a run")), 2);
}

TEST_F(ScriptedPeerTest, AFailedMergeIsRetriedOnlyByThePeerOfItsRun) {
    ASSERT_NO_FATAL_FAILURE(failTheMergeOfTwentyRecords());

    // The stranger's completion must leave the error standing and the 20 records unstored. That
    // the phone's own completion then stores all 20 shows that they were still kept and not
    // dropped by the forged frame.
    auto forged = frame("sync-complete");
    forged["deviceId"] = "unknown-device";
    deliver(forged);
    letFramesEnd();
    EXPECT_EQ(sync().state(), SyncState::error);
    EXPECT_EQ(storedCount(), 0);

    deliver(frame("sync-complete"));
    ASSERT_TRUE(test::waitUntil([&] { return sync().state() == SyncState::awaitingMediaConfirmation; }));
    EXPECT_EQ(storedCount(), 20);
}

TEST_F(ScriptedPeerTest, OnlyRecordsAskedForAreTakenAndTheyMergeWithWhatIsStored) {
    // Stored here meanwhile: r1 read, edited and pinned; r2 deleted; r3 of
    // another chat; r4 read by the partner.
    auto r1 = test::syncTestMessage(QStringLiteral("r1"), QStringLiteral("222"), 1001);
    r1.isRead = true;
    r1.isEdited = true;
    r1.isPinned = true;
    r1.messageText = QStringLiteral("edited here");
    r1.reactions = ReactionsMap{{QStringLiteral("me"), QStringLiteral("👍")}};
    auto r2 = test::syncTestMessage(QStringLiteral("r2"), QStringLiteral("222"), 1002);
    auto r3 = test::syncTestMessage(QStringLiteral("r3"), QStringLiteral("333"), 1003);
    auto r4 = test::syncTestMessage(QStringLiteral("r4"), QStringLiteral("222"), 1004);
    r4.status = MessageStatus::read;
    startRun();
    announce(0, 6);
    // Stored only after the ids were announced: r0 to r5 were asked for while the store was empty,
    // and the records then meet rows that came in between. Stored earlier, the rows would have
    // been there when this side chose what to ask for.
    device->store({r1, r2, r3, r4});
    test::waitFor(device->database->messageDao().markAsDeleted(QStringLiteral("r2")));

    // What the phone sends: the asked ids as it has them, and r9 unasked.
    Json records = Json::array();
    // r5 was asked for but is not sent, so the merge also has to end with a record missing.
    for (const char *id : {"r0", "r1", "r2", "r3", "r4", "r9"}) {
        auto row = test::syncTestMessage(QString::fromLatin1(id), QStringLiteral("222"), 1000);
        row.messageText = QStringLiteral("from the phone");
        // Delivered is below read, so r4 would show the lower status if the phone's value simply
        // replaced the stored one.
        row.status = MessageStatus::delivered;
        records.push_back(SyncProcessor::toJson(row));
    }
    auto batch = frame("sync-data");
    batch["action"] = "batch";
    batch["enc"] = sealed(records);
    test::LogCapture log;
    deliver(batch);
    deliver(frame("sync-complete"));
    ASSERT_TRUE(test::waitUntil([&] { return sync().state() == SyncState::awaitingMediaConfirmation; }));

    // Reads the database anew at each call. An id without a row gives an empty result, which is
    // what the check of r9 looks at.
    const auto row = [&](const char *id) {
        return test::waitFor(device->database->messageDao().getMessageById(QString::fromLatin1(id)));
    };
    EXPECT_EQ(row("r0")->messageText, QStringLiteral("from the phone")) << "asked and new: stored";
    EXPECT_FALSE(row("r9")) << "not asked: not taken";
    EXPECT_TRUE(log.contains(QStringLiteral("ignored 1 records this side did not ask for")));
    // The phone's copy of r1 has another text, yet the text edited here, the flags and the
    // reaction all stay.
    const auto merged = *row("r1");
    EXPECT_EQ(merged.messageText, QStringLiteral("edited here"));
    EXPECT_TRUE(merged.isRead);
    EXPECT_TRUE(merged.isEdited);
    EXPECT_TRUE(merged.isPinned);
    EXPECT_EQ(merged.reactions, r1.reactions);
    // A deleted message keeps its row, with the marker as its text. The phone's copy must not
    // bring the old text back.
    EXPECT_EQ(row("r2")->messageText, deletedMessageMarker);
    EXPECT_EQ(row("r3")->chatId, QStringLiteral("333")) << "a record of another chat leaves the row alone";
    EXPECT_EQ(row("r3")->messageText, r3.messageText);
    EXPECT_EQ(row("r4")->status, MessageStatus::read) << "a status never moves down";
}

TEST_F(ScriptedPeerTest, PayloadsThatDoNotOpenUnderTheSyncKeyAreNotRead) {
    startRun();
    Json contact = Json::object();
    contact["phone"] = "777";
    contact["name"] = "Injected";
    // The payloads sealed with this key are well formed, so the key is the only thing wrong with
    // them.
    const QByteArray otherKey = CryptoUtils::generateContentKey();
    const Json record = SyncProcessor::toJson(test::syncTestMessage(QStringLiteral("x1"), QStringLiteral("777"), 5));

    struct Case {
        const char *name;
        Json frame;
    };
    auto unsealedContacts = frame("sync-contacts");
    unsealedContacts["list"] = Json::array({contact});
    auto foreignContacts = frame("sync-contacts");
    foreignContacts["enc"] = sealed(Json::array({contact}), otherKey);
    auto unsealedRecord = frame("sync-data");
    unsealedRecord["action"] = "msg";
    // The record's fields are spread over the frame itself, with no sealed part at all.
    for (const auto &[key, value] : record.items()) unsealedRecord[key] = value;
    auto unsealedBatch = frame("sync-data");
    unsealedBatch["action"] = "batch";
    unsealedBatch["list"] = Json::array({record});
    auto foreignBatch = frame("sync-data");
    foreignBatch["action"] = "batch";
    foreignBatch["enc"] = sealed(Json::array({record}), otherKey);
    const Case cases[] = {
        {"an unsealed contact list", unsealedContacts},
        {"a contact list sealed under another key", foreignContacts},
        {"a record at the top of the frame", unsealedRecord},
        {"an unsealed batch", unsealedBatch},
        {"a batch sealed under another key", foreignBatch},
    };
    for (const auto &c : cases) deliver(c.frame);
    // The key response of startRun() was right, and still the completion ends in an error: naming
    // the account's public key does not count as holding its private one.
    deliver(frame("sync-complete"));
    ASSERT_TRUE(test::waitUntil([&] { return sync().state() == SyncState::error; }))
        << "nothing opened, so the peer never showed it holds the account's key";
    EXPECT_EQ(storedCount(), 0);
    EXPECT_TRUE(test::waitFor(device->database->contactDao().getAllContactsOnce()).isEmpty());

    // The same under the sync key is read.
    auto good = frame("sync-contacts");
    good["enc"] = sealed(Json::array({contact}));
    deliver(good);
    // A payload that opens takes the sync out of the error. The contact is read right after this,
    // so it has to be stored by the time the state changes.
    ASSERT_TRUE(test::waitUntil([&] { return sync().state() == SyncState::waitingForOther; }));
    const auto stored = test::waitFor(device->database->contactDao().getContactByPhone(QStringLiteral("777")));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->name, QStringLiteral("Injected"));
}

TEST_F(ScriptedPeerTest, AContactsLastMessageReplacesTheStoredOneOnlyWhenItIsNewer) {
    struct Case {
        const char *phone;
        qint64 storedAtMs;
        const char *kept;
    };
    // The synced message has the time 1500. Contact 777 has a newer one stored, 2000, and keeps
    // it; contact 778 has an older one, 1000, and takes the synced text.
    const Case cases[] = {{"777", 2000, "stored"}, {"778", 1000, "synced"}};
    Json records = Json::array();
    for (const auto &c : cases) {
        auto row = ContactEntryCompanion::insert(QString::fromLatin1(c.phone), QStringLiteral("Eva"));
        row.lastMessage = QStringLiteral("stored");
        row.lastMessageTimestamp = QDateTime::fromMSecsSinceEpoch(c.storedAtMs);
        // Each insert is waited for, so both contacts are in place before the run starts and the
        // synced ones meet existing rows.
        test::waitFor(device->database->contactDao().insertContact(std::move(row)));
        Json record = Json::object();
        record["phone"] = c.phone;
        record["name"] = "Eva";
        record["last"] = "synced";
        record["lastAt"] = 1500;
        records.push_back(record);
    }
    startRun();
    auto contacts = frame("sync-contacts");
    contacts["enc"] = sealed(records);
    deliver(contacts);
    // The records are stored in order: once the last is in, so is the first.
    ASSERT_TRUE(test::waitUntil([&] {
        const auto last = test::waitFor(device->database->contactDao().getContactByPhone(QStringLiteral("778")));
        return last && last->lastMessage == QStringLiteral("synced");
    }));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.phone);
        const auto stored = test::waitFor(device->database->contactDao().getContactByPhone(QString::fromLatin1(c.phone)));
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->lastMessage, QString::fromLatin1(c.kept));
    }
}

// What a relay can send in the phone's name around a run, and the one run
// whose deletions apply: a peer that opened a sealed payload of the run.
enum class Step { Coin, Deletion, KeyResponse, EmptyKeyResponse, KeyTimeout, SealedContacts, Complete };

// One order of steps with what must come of it. The flag deletes speaks for every deletion of the
// case, including those sent before the peer has proven itself, and endState is the state after
// the last step.
struct DeletionCase {
    const char *name;
    std::vector<Step> steps;
    bool deletes;
    SyncState endState;

    // GoogleTest finds this by argument-dependent lookup and prints the name of the case instead
    // of its raw bytes.
    friend void PrintTo(const DeletionCase &c, std::ostream *out) { *out << c.name; }
};

class DeletionTest : public ScriptedPeerTest, public ::testing::WithParamInterface<DeletionCase> {
protected:
    ChatSyncService::Timing timing() const override {
        auto timing = SyncTestDevice::shortTiming();
        const auto &steps = GetParam().steps;
        // Only a case that waits for the timeout gets the 50 ms. In the others such a short wait
        // could run out between two steps and end the run before the step that is meant to decide.
        if (std::find(steps.begin(), steps.end(), Step::KeyTimeout) != steps.end()) timing.keyWait = 50ms;
        return timing;
    }

    // Plays one step. Where the step leads to a state, it waits for that state, so the next frame
    // meets the sync where the case means it to. A deletion and the sealed contacts are sent
    // without a wait, and the test itself waits for their effect at the end.
    void run(Step step) {
        switch (step) {
        case Step::Coin: {
            auto coin = frame("sync-coin");
            coin["value"] = 5;
            deliver(coin);
            ASSERT_TRUE(test::waitUntil([&] { return states.contains(SyncState::exchangingKeys); }));
            break;
        }
        case Step::Deletion: {
            auto deletion = frame("sync-deleted");
            // Each deletion names the next of d1, d2 and d3, so the counter tells both how many
            // were sent and which rows to check. A case can have at most three, as the test stores
            // no more rows.
            deletion["ids"] = Json::array({QStringLiteral("d%1").arg(++deletions).toStdString()});
            deliver(deletion);
            break;
        }
        case Step::KeyResponse:
        case Step::EmptyKeyResponse: {
            auto response = frame("sync-key-response");
            // The echo of what this side's request carried in clear.
            response["publicKey"] = step == Step::KeyResponse ? identity.publicKey.toStdString() : std::string();
            deliver(response);
            // Either state ends the step: the account's key leads to waitingForOther, an empty one
            // to the error. Which of them is right is left to the endState of the case.
            ASSERT_TRUE(test::waitUntil([&] {
                return sync().state() == SyncState::waitingForOther || sync().state() == SyncState::error;
            }));
            break;
        }
        case Step::KeyTimeout:
            // Nothing is sent in this step; it ends when the shortened wait for the key has run
            // out.
            ASSERT_TRUE(test::waitUntil([&] { return sync().state() == SyncState::error; }));
            break;
        case Step::SealedContacts: {
            auto contacts = frame("sync-contacts");
            // An empty list is enough, since what counts is that the payload opens under the sync
            // key and not what it holds.
            contacts["enc"] = sealed(Json::array());
            deliver(contacts);
            break;
        }
        case Step::Complete:
            deliver(frame("sync-complete"));
            // The completion of a proven peer leads to the media question, that of an unproven one
            // to the error.
            ASSERT_TRUE(test::waitUntil([&] {
                return sync().state() == SyncState::awaitingMediaConfirmation || sync().state() == SyncState::error;
            }));
            break;
        }
    }

    // A row that is missing counts as not deleted: a deletion leaves the row in place and changes
    // its text to the marker.
    bool isDeleted(int index) {
        const auto row = test::waitFor(device->database->messageDao().getMessageById(QStringLiteral("d%1").arg(index)));
        return row && row->messageText == deletedMessageMarker;
    }

    int deletions = 0;
};

TEST_P(DeletionTest, UnsealedDeletionsApplyOnlyWithinARunWhosePeerOpenedASealedPayload) {
    const auto &param = GetParam();
    QList<MessageEntry> messages;
    for (int i = 1; i <= 3; ++i)
        messages.append(test::syncTestMessage(QStringLiteral("d%1").arg(i), QStringLiteral("222"), 100 + i));
    device->store(messages);
    for (const Step step : param.steps) {
        run(step);
        // An ASSERT in run() leaves only run(). Without this check the later steps would go on
        // from a state that was never reached.
        if (HasFatalFailure()) return;
    }
    // Each deletion that applies evicts the media of its message, so the evictions are counted to
    // learn that all are through. Where none may apply there is nothing to count up to, and all
    // work is waited out instead.
    if (param.deletes) {
        ASSERT_TRUE(test::waitUntil([&] { return device->harness.mediaCache->evictedMessages.size() == deletions; }));
    } else {
        letFramesEnd();
    }
    // All deletions of a case share one outcome: they all apply or none does.
    for (int i = 1; i <= deletions; ++i) EXPECT_EQ(isDeleted(i), param.deletes) << "d" << i;
    EXPECT_EQ(device->harness.mediaCache->evictedMessages.size(), param.deletes ? deletions : 0);
    EXPECT_EQ(sync().state(), param.endState);
    if (param.endState == SyncState::error) {
        EXPECT_EQ(sync().error(),
                  QStringLiteral("The other device did not confirm the account's identity. Try the sync again."));
    }
}

// The cases move the deletions around the key response and the sealed payload. In
// WithTheAccountsPublicKeyEchoed the key is right but no payload is opened, so the completion ends
// in the error and neither deletion applies. ProvenRun adds the sealed contacts, and then all
// three apply, the two sent before them included: they are held until the peer is proven. In
// OutsideARun a payload opens as well, but no coin came before it, so there is no run to which the
// deletions could belong.
INSTANTIATE_TEST_SUITE_P(
    Relay, DeletionTest,
    ::testing::Values(
        DeletionCase{"BeforeTheKeyResponse",
                     {Step::Coin, Step::Deletion, Step::KeyResponse, Step::Complete},
                     false,
                     SyncState::error},
        DeletionCase{"WithAnEmptyPublicKey",
                     {Step::Coin, Step::Deletion, Step::EmptyKeyResponse, Step::Deletion},
                     false,
                     SyncState::error},
        DeletionCase{"WithTheAccountsPublicKeyEchoed",
                     {Step::Coin, Step::KeyResponse, Step::Deletion, Step::Complete, Step::Deletion},
                     false,
                     SyncState::error},
        DeletionCase{"AfterTheKeyTimeout", {Step::Coin, Step::Deletion, Step::KeyTimeout, Step::Deletion}, false,
                     SyncState::error},
        DeletionCase{"OutsideARun", {Step::Deletion, Step::SealedContacts, Step::Deletion}, false,
                     SyncState::waitingForOther},
        DeletionCase{"ProvenRun",
                     {Step::Coin, Step::Deletion, Step::KeyResponse, Step::Deletion, Step::SealedContacts,
                      Step::Deletion},
                     true,
                     SyncState::waitingForOther}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ScriptedPeerTest, DeletionsComeOnlyFromTheRunsPeerAndNotAfterTheRun) {
    QList<MessageEntry> messages;
    for (int i = 0; i < 4; ++i)
        messages.append(test::syncTestMessage(QStringLiteral("d%1").arg(i), QStringLiteral("222"), 100 + i));
    device->store(messages);
    // Without a device id the field is left out. As deliver() would then put in the phone's id,
    // such a frame has to be published directly.
    const auto deletion = [&](const char *id, std::optional<QString> deviceId) {
        auto json = frame("sync-deleted");
        json["ids"] = Json::array({id});
        if (deviceId) json["deviceId"] = deviceId->toStdString();
        return json;
    };
    const auto isDeleted = [&](const char *id) {
        const auto row = test::waitFor(device->database->messageDao().getMessageById(QString::fromLatin1(id)));
        return row && row->messageText == deletedMessageMarker;
    };

    startRun();
    auto contacts = frame("sync-contacts");
    // This payload opens under the sync key and so proves the phone, which makes the sender the
    // only thing that tells the next three deletions apart.
    contacts["enc"] = sealed(Json::array());
    deliver(contacts);
    // Without any device id: the relay passes it on, but no device sent it
    // that could be told apart from anyone.
    device->harness.manager().events()->publishSyncEvent(DecodedFrame(deletion("d0", std::nullopt)));
    deliver(deletion("d1", QStringLiteral("another-device")));
    deliver(deletion("d2", kPeerDevice));
    // Waiting for d2 before the completion makes sure that it was handled within the run. Sent
    // straight after each other, the two frames would leave open which rule decided about d2.
    ASSERT_TRUE(test::waitUntil([&] { return device->harness.mediaCache->evictedMessages.size() == 1; }));
    // The run is over; its peer is still known.
    deliver(frame("sync-complete"));
    ASSERT_TRUE(test::waitUntil([&] { return sync().state() == SyncState::awaitingMediaConfirmation; }));
    // Same sender and same form as d2; only the end of the run lies between them.
    deliver(deletion("d3", kPeerDevice));
    letFramesEnd();

    EXPECT_FALSE(isDeleted("d0"));
    EXPECT_FALSE(isDeleted("d1"));
    EXPECT_TRUE(isDeleted("d2"));
    EXPECT_FALSE(isDeleted("d3"));
    // The evicted media confirm the rows: nothing of d0, d1 or d3 was touched.
    EXPECT_EQ(device->harness.mediaCache->evictedMessages, QStringList{QStringLiteral("d2")});
}

TEST_F(ScriptedPeerTest, ThisSidesIdListsGoOnlyToAPeerThatOpenedASealedPayload) {
    // What this side sends has to arrive at the relay to be looked at there, so the device is
    // connected here, unlike in the other tests of this fixture.
    ASSERT_TRUE(device->connect(QStringLiteral("420777000111")));
    device->store({test::syncTestMessage(QStringLiteral("m1"), QStringLiteral("222"), 1)});
    device->store({test::syncTestMessage(QStringLiteral("gone"), QStringLiteral("222"), 2)});
    test::waitFor(device->database->messageDao().markAsDeleted(QStringLiteral("gone")));
    auto coin = frame("sync-coin");
    coin["value"] = 0; // below this side's coin: this side leads
    deliver(coin);
    ASSERT_TRUE(test::waitUntil([&] { return states.contains(SyncState::exchangingKeys); }));
    auto response = frame("sync-key-response");
    response["publicKey"] = identity.publicKey.toStdString();
    deliver(response);
    // This side's contacts go out after the key response, without waiting for proof. Their arrival
    // shows that it is past the key exchange, so lists still missing once all work has ended are
    // being held back and not merely late.
    ASSERT_TRUE(relay.waitForReceived(QStringLiteral("sync-contacts")));
    letFramesEnd();
    EXPECT_TRUE(relay.receivedOfType(QStringLiteral("sync-ids")).empty());
    EXPECT_TRUE(relay.receivedOfType(QStringLiteral("sync-deleted")).empty());

    // The first payload that opens under the sync key; it is what releases the two lists.
    auto contacts = frame("sync-contacts");
    contacts["enc"] = sealed(Json::array());
    deliver(contacts);
    ASSERT_TRUE(relay.waitForReceived(QStringLiteral("sync-ids")));
    ASSERT_TRUE(relay.waitForReceived(QStringLiteral("sync-deleted")));
    const auto ids = relay.receivedOfType(QStringLiteral("sync-ids"));
    ASSERT_EQ(ids.size(), 1u);
    // The deleted message is named in both lists: among the ids this side knows and among the
    // deletions.
    EXPECT_EQ(ids[0]["ids"], Json::array({"gone", "m1"}));
    EXPECT_EQ(relay.receivedOfType(QStringLiteral("sync-deleted"))[0]["ids"], Json::array({"gone"}));
}

TEST_F(ScriptedPeerTest, FramesOfADeviceThatNamesNoneAreNotRead) {
    // Sending an avatar of its own gives this device the sync key, so the sealed avatar below
    // would open if it were read. That leaves the absent device id as the reason why nothing
    // happens.
    test::waitFor(sync().sendAvatar(AvatarConfig()));
    AvatarConfig avatar;
    avatar.hair = QStringLiteral("afro");
    auto coin = frame("sync-coin");
    coin["value"] = 5;
    auto sealedAvatar = frame("sync-avatar");
    sealedAvatar["enc"] = sealed(avatar.toJson());
    // Not sent through deliver(), which would fill in the phone's id and so undo what is tested.
    for (const auto &json : {coin, sealedAvatar})
        device->harness.manager().events()->publishSyncEvent(DecodedFrame(json));
    letFramesEnd();
    EXPECT_EQ(sync().state(), SyncState::idle);
    EXPECT_FALSE(sync().isSyncing());
    EXPECT_FALSE(device->avatars->config());
}

TEST_F(ScriptedPeerTest, AnotherIdentityEndsTheRunWithTheRelinkText) {
    // Stops before the key response, as this test answers with the public key of another identity.
    startRun(false);
    const EcKeyPair other = CryptoUtils::generateKeyPair();
    auto response = frame("sync-key-response");
    response["publicKey"] = other.publicKey.toStdString();
    deliver(response);
    ASSERT_TRUE(test::waitUntil([&] { return sync().state() == SyncState::error; }));
    EXPECT_EQ(sync().error(), QStringLiteral("The devices have different identities. Link the computer again with a "
                                             "QR code (Settings, Link a computer)."));
    EXPECT_FALSE(sync().isSyncing());

    // What a phone of another identity sends is sealed under its own key.
    const QByteArray otherKey = CryptoUtils::deriveSyncSessionKey(other.privateKey);
    Json contact = Json::object();
    contact["phone"] = "777";
    contact["name"] = "Other";
    auto contacts = frame("sync-contacts");
    contacts["enc"] = sealed(Json::array({contact}), otherKey);
    deliver(contacts);
    auto batch = frame("sync-data");
    batch["action"] = "batch";
    batch["enc"] = sealed(
        Json::array({SyncProcessor::toJson(test::syncTestMessage(QStringLiteral("x"), QStringLiteral("777"), 1))}),
        otherKey);
    deliver(batch);
    deliver(frame("sync-complete"));
    letFramesEnd();
    // The run ended unproven: its completion is not taken.
    for (const SyncState shown : {SyncState::merging, SyncState::done, SyncState::awaitingMediaConfirmation})
        EXPECT_FALSE(states.contains(shown)) << "no merge, no \"synced\", no media question";
    // Neither the contact nor the message is stored, since nothing sealed under the other key
    // opens here.
    EXPECT_EQ(storedCount(), 0);
    EXPECT_TRUE(test::waitFor(device->database->contactDao().getAllContactsOnce()).isEmpty());
}

TEST_F(ScriptedPeerTest, AnAvatarIsTakenOnlyWhenItOpensUnderTheSyncKey) {
    // The key is derived when this device sends its own avatar.
    test::waitFor(sync().sendAvatar(AvatarConfig()));
    AvatarConfig avatar;
    avatar.hair = QStringLiteral("afro");
    auto unsealed = frame("sync-avatar");
    // Held in a named value because items() only refers to the object it is called on; a temporary
    // would be gone while the loop still runs.
    const Json avatarJson = avatar.toJson();
    for (const auto &[key, value] : avatarJson.items()) unsealed[key] = value;
    auto foreign = frame("sync-avatar");
    foreign["enc"] = sealed(avatar.toJson(), CryptoUtils::generateContentKey());
    // Both are sent before the good avatar and waited out, so an avatar taken from either would
    // show in the empty config.
    deliver(unsealed);
    deliver(foreign);
    letFramesEnd();
    EXPECT_FALSE(device->avatars->config());

    auto good = frame("sync-avatar");
    good["enc"] = sealed(avatar.toJson());
    deliver(good);
    // There was no avatar before, so a value here can only come from the last frame.
    ASSERT_TRUE(test::waitUntil([&] { return device->avatars->config().has_value(); }));
    EXPECT_EQ(device->avatars->config(), avatar);
}

// Each timer short in turn, the others far beyond the test.
class ShortTimerTest : public ScriptedPeerTest {
protected:
    ChatSyncService::Timing timing() const override {
        auto timing = SyncTestDevice::shortTiming();
        // The timer is chosen by a word in the test's name: AManualStartThatNoDeviceAnswers…
        // contains ManualStart and gets the 50 ms manual wait. A renamed test loses its short
        // timer unless the word is kept or changed here as well.
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        if (name.find("ManualStart") != std::string::npos) timing.manualWait = 50ms;
        if (name.find("KeyResponse") != std::string::npos) timing.keyWait = 50ms;
        if (name.find("Silent") != std::string::npos) timing.watchdog = 100ms;
        return timing;
    }
};

TEST_F(ShortTimerTest, AManualStartThatNoDeviceAnswersEndsInTheNotRespondingError) {
    test::waitFor(sync().triggerManualSync());
    EXPECT_EQ(sync().state(), SyncState::waitingForOther);
    EXPECT_EQ(sync().detail(), QStringLiteral("Looking for the other device…"));
    ASSERT_TRUE(test::waitUntil([&] { return sync().state() == SyncState::error; }));
    EXPECT_EQ(sync().error(),
              QStringLiteral("The other device is not responding. Check that it is online and running."));
    // No device was ever found, so none is counted as lost.
    EXPECT_EQ(device->peerLosses, 0);
}

TEST_F(ShortTimerTest, WithoutAKeyResponseTheRunEnds) {
    startRun(false);
    ASSERT_TRUE(test::waitUntil([&] { return sync().state() == SyncState::error; }));
    // The whole list is compared, so no other state may come between the wait for the key and the
    // error.
    EXPECT_EQ(states, (QList<SyncState>{SyncState::exchangingKeys, SyncState::error}));
    EXPECT_FALSE(sync().isSyncing());
}

TEST_F(ShortTimerTest, ASilentPeerIsLostMidRun) {
    auto coin = frame("sync-coin");
    coin["value"] = 5;
    deliver(coin);
    // The coin is the last thing heard from the phone. After 100 ms the watchdog ends the run,
    // which counts as one lost peer and goes back to idle; a missing key response, by contrast,
    // ends in the error.
    ASSERT_TRUE(test::waitUntil([&] { return device->peerLosses == 1; }));
    EXPECT_EQ(sync().state(), SyncState::idle);
    EXPECT_FALSE(sync().isSyncing());
}

// A finished run whose messages have media that the server no longer has,
// so that the pull asks the phone, played by the test.
class MediaPullTest : public ScriptedPeerTest {
protected:
    ChatSyncService::Timing timing() const override {
        auto timing = SyncTestDevice::shortTiming();
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // A test with Unanswered in its name gives up on each request after 50 ms. The others keep
        // the longer wait, so that a request does not run out while the test is still sending its
        // chunks.
        if (name.find("Unanswered") != std::string::npos) timing.mediaRequestWait = 50ms;
        return timing;
    }
    // These tests look at the cached files themselves, so they need a cache that writes to disk.
    SyncTestDevice::Media media() const override { return SyncTestDevice::Media::OnDisk; }

    // A message with two media: the cache holds its image under the id followed by ::0 and its
    // file under the id alone, so t1 has the keys t1::0 and t1. Both addresses lead to an upload
    // the server does not have.
    MessageEntry withImageAndFile(const char *id, qint64 time) {
        auto row = test::syncTestMessage(QString::fromLatin1(id), QStringLiteral("222"), time);
        row.imageUrl = relay.restBase() + QStringLiteral("/api/uploads/gone");
        row.fileUrl = relay.restBase() + QStringLiteral("/api/uploads/gone");
        row.fileName = QStringLiteral("doc.pdf");
        row.groupContentKey = QString::fromLatin1(CryptoUtils::generateContentKey().toBase64());
        return row;
    }
    void cacheFile(const char *key, const char *extension, const QByteArray &bytes) {
        // The same scratch file is emptied and used again for each call. It lies outside the media
        // folder, so the search for stray files has to let it pass.
        const QString source = tempPath(QStringLiteral("source"));
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();
        ASSERT_TRUE(test::waitFor(device->diskCache->cacheLocalFile(QLatin1String(extension), QLatin1String(key), source)));
    }
    QByteArray cachedBytes(const char *key) {
        const auto path = device->diskCache->localPathFor(QLatin1String(key));
        // The texts in brackets make a failed comparison say whether the file was missing or could
        // not be read, where empty bytes would leave that open.
        if (!path) return QByteArray("(not cached)");
        QFile file(*path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
    }
    void mergeAndConfirm() {
        // The sealed contacts must come before the completion, since that of an unproven peer ends
        // in the error. The confirmation waits for the state that asks for it, and from there on
        // the pull runs on its own.
        startRun();
        auto contacts = frame("sync-contacts"); // the sealed payload that proves the peer
        contacts["enc"] = sealed(Json::array());
        deliver(contacts);
        deliver(frame("sync-complete"));
        ASSERT_TRUE(test::waitUntil([&] { return sync().state() == SyncState::awaitingMediaConfirmation; }));
        sync().confirmMediaSync();
    }
    // The detail shows that the pull is done with the server and has turned to the phone.
    bool asking() { return sync().detail() == QStringLiteral("Fetching media from Windows (Android)…"); }

    std::string sealedMedia(const QByteArray &plain) const {
        // Encrypted as one piece and then turned into base64. The chunks are cut from that text,
        // so they have to be joined again before anything can be decoded or opened.
        return CryptoUtils::encryptBytes(plain, syncKey).toBase64().toStdString();
    }
    static Json chunk(const char *messageId, const char *cacheKey, qint64 index, qint64 total, std::string data) {
        auto json = frame("sync-media");
        json["messageId"] = messageId;
        // A null key leaves the field out altogether, which is not the same as sending an empty
        // one.
        if (cacheKey) json["cacheKey"] = cacheKey;
        // Kind and extension are those of an image; a test that sends a file overwrites both.
        json["kind"] = "img";
        json["index"] = index;
        json["total"] = total;
        json["data"] = std::move(data);
        json["ext"] = "jpg";
        return json;
    }
    Json done(const char *messageId) const {
        auto json = frame("sync-media-done");
        json["messageId"] = messageId;
        return json;
    }
};

TEST_F(MediaPullTest, HostileChunksNeitherHoldMemoryNorWriteOutsideTheCacheNorTouchOtherMedia) {
    device->store({withImageAndFile("t1", 10), withImageAndFile("v1", 11)});
    // The other message's media are all here: nobody asked for them.
    cacheFile("v1::0", "jpg", "victim photo");
    cacheFile("v1", "pdf", "victim file");
    mergeAndConfirm();
    // The chunks are sent while the request for t1 is open. It stays open until the done frame, so
    // the bad chunks and the good ones belong to the same transfer.
    ASSERT_TRUE(test::waitUntil([&] { return asking(); }));

    // Sealed under the right key, so a frame that got through would open and leave this text in a
    // file, where the checks at the end would find it.
    const std::string planted = sealedMedia("planted");
    struct Case {
        const char *name;
        Json frame;
    };
    // Otherwise a good chunk for t1::0: only the total is changed here, and only the data in the
    // next one, so each limit is tested by itself.
    auto hugeTotal = chunk("t1", "t1::0", 0, 2147483647, planted);
    auto hugeData = chunk("t1", "t1::0", 0, 1, std::string(10 * 1024 * 1024, 'A'));
    auto streamExtension = chunk("t1", "t1", 0, 1, planted);
    streamExtension["ext"] = "exe:ads";
    auto noMessage = chunk("t1", "t1::0", 0, 1, planted);
    noMessage.erase("messageId");
    const Case cases[] = {
        {"a total of 2^31 - 1", hugeTotal},
        {"10 MB of data in one chunk", hugeData},
        {"a negative index", chunk("t1", "t1::0", -1, 1, planted)},
        {"no message id", noMessage},
        {"a key that climbs out of the folder", chunk("t1", "../../../escape", 0, 1, planted)},
        {"a key with a path", chunk("t1", "t1/../../escape", 0, 1, planted)},
        {"an absolute key", chunk("t1", "/tmp/escape", 0, 1, planted)},
        {"another message's key", chunk("t1", "v1::0", 0, 1, planted)},
        {"a message nobody asked for", chunk("v1", "v1", 0, 1, planted)},
        {"a message id that climbs", chunk("../t1", nullptr, 0, 1, planted)},
    };
    // All of them come before the good chunks, so the test also shows that refused frames do not
    // spoil the transfer that follows.
    for (const auto &c : cases) deliver(c.frame);
    // The file of the message comes with a stream name as its extension; the
    // image comes in two pieces, the last first.
    const std::string document = sealedMedia("the document");
    // The file is stored as t1.pdf, in line with the row's doc.pdf and not with the extension in
    // the frame.
    auto fileChunk = chunk("t1", "t1", 0, 1, document);
    fileChunk["kind"] = "file";
    fileChunk["ext"] = "exe:ads";
    deliver(fileChunk);
    const std::string photo = sealedMedia("the photo");
    // The text is cut in the middle and the second half is sent first. Joined in order of arrival
    // the halves would not give the photo, so the index has to decide.
    const std::string firstHalf = photo.substr(0, photo.size() / 2);
    const std::string secondHalf = photo.substr(photo.size() / 2);
    deliver(chunk("t1", "t1::0", 1, 2, secondHalf));
    deliver(chunk("t1", "t1::0", 0, 2, firstHalf));
    // Ends the transfer for t1. The media of v1 are in the cache already, so the pull has nothing
    // left to ask for and finishes.
    deliver(done("t1"));

    ASSERT_TRUE(test::waitUntil([&] { return sync().state() == SyncState::done; }));
    EXPECT_EQ(sync().detail(), QStringLiteral("Media sync finished"));
    EXPECT_EQ(cachedBytes("t1::0"), "the photo");
    EXPECT_EQ(cachedBytes("t1"), "the document");
    EXPECT_EQ(cachedBytes("v1::0"), "victim photo");
    EXPECT_EQ(cachedBytes("v1"), "victim file");

    // Only the four media files, named as the cache names them; nothing
    // anywhere else, and no opened copy left behind.
    const QString mediaFolder = device->diskCache->directory();
    QStringList media = QDir(mediaFolder).entryList(QDir::Files);
    media.sort();
    // In a file name the :: of a key becomes __, so the image t1::0 is found as t1__0.jpg.
    EXPECT_EQ(media, (QStringList{QStringLiteral("t1.pdf"), QStringLiteral("t1__0.jpg"), QStringLiteral("v1.pdf"),
                                  QStringLiteral("v1__0.jpg")}));
    // Polled, since the state can be done before the last opened copy has been removed.
    ASSERT_TRUE(test::waitUntil([&] { return QDir(tempPath(QStringLiteral("tmp"))).isEmpty(QDir::Files); }));
    // Goes through the whole temp directory. Allowed are the media folder, the scratch file of
    // cacheFile() and files that lie directly in the temp directory; a file in any other folder
    // fails the test.
    for (QDirIterator it(tempDir(), QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        const QString path = it.next();
        EXPECT_TRUE(path.startsWith(mediaFolder) || path.startsWith(tempPath(QStringLiteral("source"))) ||
                    QFileInfo(path).dir() == QDir(tempDir()))
            << path.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/escape")));
}

TEST_F(MediaPullTest, AnUnansweredRequestGoesOnToTheNextMessageAndWhatComesLateIsStored) {
    device->store({withImageAndFile("t1", 10), withImageAndFile("t2", 11)});
    test::LogCapture log;
    mergeAndConfirm();
    // Nobody answers, so each of the two requests gives up after 50 ms. A timeout is logged for
    // each message but does not turn the result into an error.
    ASSERT_TRUE(test::waitUntil([&] { return sync().state() == SyncState::done; }));
    EXPECT_EQ(sync().detail(), QStringLiteral("Media sync finished"));
    EXPECT_TRUE(log.contains(QStringLiteral("[AutoSync] media transfer for t1 timed out")));
    EXPECT_TRUE(log.contains(QStringLiteral("[AutoSync] media transfer for t2 timed out")));

    // The wait for t1 is over, but t1 was asked for, so the chunk is still taken. With a total of
    // 1 the photo is complete at once, without a done frame.
    deliver(chunk("t1", "t1::0", 0, 1, sealedMedia("late photo")));
    ASSERT_TRUE(test::waitUntil([&] { return device->diskCache->localPathFor(QStringLiteral("t1::0")).has_value(); }));
    EXPECT_EQ(cachedBytes("t1::0"), "late photo");
}

TEST_F(MediaPullTest, ALostPeerEndsThePullBeforeItsNextMessage) {
    device->store({withImageAndFile("t1", 10), withImageAndFile("t2", 11)});
    mergeAndConfirm();
    ASSERT_TRUE(test::waitUntil([&] { return asking(); }));
    // Filled by a second listener that is connected only now, so it holds no state from before the
    // loss. It has to be checked before the next pull starts, which goes through other states.
    QList<SyncState> after;
    QObject::connect(device->sync.get(), &ChatSyncService::changed, [&] { after.append(sync().state()); });
    deliver(frame("peer-disconnected"));
    letFramesEnd();
    EXPECT_EQ(sync().state(), SyncState::idle);
    EXPECT_EQ(device->peerLosses, 1);
    // A late answer for t1 may announce the idle state again; a pull that
    // went on to t2 would show another state.
    EXPECT_FALSE(after.isEmpty());
    // This would also be true of an empty list, which is why the check before it asks for at least
    // one entry.
    EXPECT_TRUE(std::all_of(after.begin(), after.end(), [](SyncState state) { return state == SyncState::idle; }))
        << "the pull went on after the peer was lost";

    // A new pull may start at once; without the lost peer's key it tries
    // only the server.
    sync().confirmMediaSync();
    // The media of t1 and t2 are still missing, and the pull ends as done all the same.
    ASSERT_TRUE(test::waitUntil([&] { return sync().state() == SyncState::done; }));
    EXPECT_EQ(sync().detail(), QStringLiteral("Media sync finished"));
}

// A series of id frames is taken only as announced: a total beyond any
// history the program keeps is refused whole, a frame with more ids than a
// frame carries drops its series, and frames past the announced total are
// not added, so a relay cannot grow the list without bound.
TEST_F(ScriptedPeerTest, AnIdSeriesIsHeldToItsAnnouncedTotal) {
    startRun();
    // The ids are numbered on from the given start, so idsFrame(1, 2, 500, 500) is the second of
    // two frames and names id500 to id999.
    const auto idsFrame = [](int chunk, qint64 total, int count, int from) {
        auto ids = frame("sync-ids");
        Json list = Json::array();
        for (int i = 0; i < count; ++i) list.push_back(QStringLiteral("id%1").arg(from + i).toStdString());
        ids["ids"] = std::move(list);
        ids["chunk"] = chunk;
        ids["total"] = total;
        ids["pass"] = 0;
        return ids;
    };
    // Takes the first word after the opening bracket of the detail, such as 500. It is empty while
    // the detail does not speak of received ids, and that is how the test sees that a series was
    // not taken.
    const auto receivedCount = [&]() -> QString {
        const QString detail = sync().detail().value_or(QString());
        if (!detail.contains(QStringLiteral("IDs received"))) return QString();
        return detail.mid(detail.indexOf(QLatin1Char('(')) + 1).section(QLatin1Char(' '), 0, 0);
    };

    // The frame itself is ordinary, chunk 0 with 500 ids; only the announced total of a thousand
    // million is out of range.
    deliver(idsFrame(0, 1'000'000'000, 500, 0));
    letFramesEnd();
    EXPECT_EQ(receivedCount(), QString()) << "a series longer than any history was taken";

    // One id more than a frame may carry, with a harmless total of 3, so the size of the frame is
    // the only ground for refusal.
    deliver(idsFrame(0, 3, ChatSyncService::kIdsPerFrame + 1, 0));
    letFramesEnd();
    EXPECT_EQ(receivedCount(), QString()) << "an overfull frame was taken";

    // A new series begins with chunk 0. The count of exactly 500 shows that the two refused series
    // left nothing behind.
    deliver(idsFrame(0, 2, 500, 0));
    ASSERT_TRUE(test::waitUntil([&] { return receivedCount() == QStringLiteral("500"); }));
    // The chunks are numbered 1, 2, 1, 2, 1. With a total of 2 the first of them completes the
    // series; chunk 2 lies past its end, and the other frames repeat chunk 1. Each frame brings
    // new ids, so 3000 are sent in all, but only 500 + 500 = 1000 are counted.
    for (int extra = 0; extra < 5; ++extra) deliver(idsFrame(1 + extra % 2, 2, 500, 500 * (extra + 1)));
    letFramesEnd();
    EXPECT_EQ(receivedCount(), QStringLiteral("1000")) << "frames past the announced total were added";
}

} // namespace
} // namespace velorin
