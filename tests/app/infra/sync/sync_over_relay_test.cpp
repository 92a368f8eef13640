/*
 * Runs whole device syncs between two devices through a test relay and checks both the stored
 * result and the frames that crossed the wire. A test fills the stores, connects both devices and
 * waits until each has merged and acknowledged; the relay's frame log then tells who sent what.
 * The higher coin decides who leads, the leader offers its ids in passes, the other asks for what
 * it lacks, and then the roles change. Media follows as a separate step that waits for
 * confirmation. Stores and relay scripts must be ready before connecting, because the run starts
 * by itself.
 */
#include "support/sync/sync_test_device.h"

#include "core/avatar/avatar_store.h"
#include "core/crypto/crypto_utils.h"
#include "core/utils/preferences.h"
#include "data/local/app_database.h"
#include "data/local/daos/message_dao.h"
#include "data/local/disk_media_cache.h"
#include "data/local/tables/message_table.h"
#include "infra/websocket/websocket_outgoing_api.h"
#include "support/relay/relay_frames.h"
#include "support/relay/relay_server.h"
#include "support/temp_dir.h"
#include "support/wait_for.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace std::chrono_literals;

namespace velorin {
namespace {

using Json = nlohmann::ordered_json;
using test::RelayServer;
using test::SyncTestDevice;

const QString kAccount = QStringLiteral("420111");
const QString kRoomX = QStringLiteral("420222");
const QString kGroup = QStringLiteral("group_g");

// The phone and this desktop as two devices of one account on the relay,
// which answers the key requests in the phone's name. The phone's coin is
// the higher one unless a test says otherwise, so the phone leads.
class SyncOverRelayTest : public test::TempDirTest {
protected:
    // The base class comes first because the devices live in its temporary folder, and the relay
    // must listen before a device is built on it. Both devices get this one key pair; a shared
    // identity is what lets them read each other's records.
    void SetUp() override {
        test::TempDirTest::SetUp();
        ASSERT_TRUE(relay.listen());
        relay.setAnswerSyncKeyRequests(true);
        identity = CryptoUtils::generateKeyPair();
    }

    std::unique_ptr<SyncTestDevice> makeDevice(const char *name, QList<qint64> coins,
                                               ChatSyncService::Timing timing = SyncTestDevice::shortTiming(),
                                               SyncTestDevice::Media media = SyncTestDevice::Media::Recording) {
        // Each device has a folder of its own, so the databases and caches of one test do not mix.
        QDir(tempDir()).mkpath(QLatin1String(name));
        return std::make_unique<SyncTestDevice>(relay, tempPath(QLatin1String(name)), identity, timing,
                                                std::move(coins), media);
    }
    void makeDevices(QList<qint64> phoneCoins = {2}, QList<qint64> desktopCoins = {1},
                     SyncTestDevice::Media media = SyncTestDevice::Media::Recording) {
        phone = makeDevice("phone", std::move(phoneCoins), SyncTestDevice::shortTiming(), media);
        desktop = makeDevice("desktop", std::move(desktopCoins), SyncTestDevice::shortTiming(), media);
    }
    void connectBoth() {
        ASSERT_TRUE(phone->connect(kAccount));
        ASSERT_TRUE(desktop->connect(kAccount));
    }
    static bool settled(const SyncTestDevice &device) {
        // A merged run stops in this state until media is confirmed or skipped, so it marks the
        // end of the history part.
        return device.sync->state() == SyncState::awaitingMediaConfirmation;
    }
    // Both devices merged, and the last frame of each, its acknowledgement of
    // the merge, has reached the relay.
    bool runEnded() {
        return settled(*phone) && settled(*desktop) &&
               relay.receivedOfType(QStringLiteral("sync-complete-ack")).size() >= 2;
    }

    // The frames a device sent to the relay, of one type.
    std::vector<Json> sentBy(const SyncTestDevice &device, const char *type) {
        // The log holds a frame once as it comes in and again for each device it is passed on to.
        // Keeping the "in" entries of one device counts what it sent, without the forwarded
        // copies.
        std::vector<Json> frames;
        for (const auto &entry : relay.frameLogOfType(QLatin1String(type)))
            if (entry["direction"] == "in" && entry["device"] == device.deviceId().toStdString())
                frames.push_back(entry["frame"]);
        return frames;
    }
    // A list of ids can be spread over several frames, so the sizes are added up rather than read
    // from one.
    static qsizetype idCount(const std::vector<Json> &frames, const char *key) {
        qsizetype count = 0;
        for (const auto &frame : frames) count += qsizetype(frame[key].size());
        return count;
    }
    // Pass 0 offers the newest ids of each chat and pass 1 the older ones.
    std::vector<Json> idsOfPass(const SyncTestDevice &device, int pass) {
        std::vector<Json> frames;
        for (const auto &frame : sentBy(device, "sync-ids"))
            if (frame["pass"] == pass) frames.push_back(frame);
        return frames;
    }

    // Members are destroyed in reverse order, so the devices go before the relay they were built
    // on.
    RelayServer relay;
    EcKeyPair identity;
    std::unique_ptr<SyncTestDevice> phone;
    std::unique_ptr<SyncTestDevice> desktop;
};

TEST_F(SyncOverRelayTest, BothDevicesEndWithTheSameHistoryAndTheDeletion) {
    makeDevices();
    QList<MessageEntry> phoneMessages;
    for (int i = 0; i < 60; ++i)
        phoneMessages.append(test::syncTestMessage(QStringLiteral("x%1").arg(i), kRoomX, 1000 + i));
    for (int i = 0; i < 3; ++i)
        phoneMessages.append(test::syncTestMessage(QStringLiteral("g%1").arg(i), kGroup, 2000 + i));
    // x5 is among the ten oldest of its chat, since the newest fifty are x10 to x59, so it travels
    // in pass 1.
    phoneMessages[5].reactions = ReactionsMap{{QStringLiteral("420222"), QStringLiteral("👍")}};
    phoneMessages[5].audioSamples = QList<double>{0.5};
    phone->store(phoneMessages);
    QList<MessageEntry> desktopMessages;
    for (int i = 0; i < 5; ++i)
        desktopMessages.append(test::syncTestMessage(QStringLiteral("dx%1").arg(i), kRoomX, 3000 + i));
    // The desktop deleted one of the phone's newest messages.
    auto deleted = phoneMessages[59];
    // The deletion is a changed text under the same id, so both sides hold x59 and comparing ids
    // alone would not carry it over.
    deleted.messageText = deletedMessageMarker;
    desktopMessages.append(deleted);
    desktop->store(desktopMessages);

    connectBoth();
    ASSERT_TRUE(test::waitUntil([&] { return runEnded(); }, 20s));

    EXPECT_EQ(phone->records(), desktop->records());
    // 60 and 3 from the phone and 5 from the desktop; x59 is held by both and counts once.
    EXPECT_EQ(phone->messages().size(), 68);
    const auto onPhone = test::waitFor(phone->database->messageDao().getMessageById(QStringLiteral("x59")));
    ASSERT_TRUE(onPhone);
    EXPECT_EQ(onPhone->messageText, deletedMessageMarker);
    EXPECT_EQ(test::waitFor(desktop->database->messageDao().getMessageById(QStringLiteral("x5")))->audioSamples,
              std::nullopt)
        << "the waveform does not travel";

    // What travelled, device by device.
    for (const auto *device : {phone.get(), desktop.get()}) {
        // The number of coins is not fixed, as a device may toss again. The later steps happen
        // once in a run.
        EXPECT_GE(sentBy(*device, "sync-coin").size(), 1u);
        EXPECT_EQ(sentBy(*device, "sync-key-request").size(), 1u);
        EXPECT_EQ(sentBy(*device, "sync-contacts").size(), 1u);
        EXPECT_EQ(sentBy(*device, "sync-complete").size(), 1u);
        EXPECT_EQ(sentBy(*device, "sync-complete-ack").size(), 1u);
        // The session key derives from the shared private key, so the test can open the batches
        // and count the records in each.
        for (const auto &batch : sentBy(*device, "sync-data")) {
            const auto records =
                Json::parse(CryptoUtils::decrypt(QString::fromStdString(batch["enc"].get<std::string>()),
                                                 CryptoUtils::deriveSyncSessionKey(identity.privateKey))
                                .toStdString());
            EXPECT_LE(records.size(), 20u);
        }
    }
    EXPECT_EQ(relay.frameLogOfType(QStringLiteral("sync-key-response")).size(), 2u);
    // The phone leads: pass 0 with the newest 50 of X and the group, pass 1
    // with the ten older ones of X, then the desktop's turn.
    ASSERT_EQ(idsOfPass(*phone, 0).size(), 1u);
    // 50 of X and the 3 of the group.
    EXPECT_EQ(idCount(idsOfPass(*phone, 0), "ids"), 53);
    EXPECT_EQ(idCount(idsOfPass(*phone, 1), "ids"), 10);
    const auto desktopNeeds = sentBy(*desktop, "sync-need");
    ASSERT_EQ(desktopNeeds.size(), 2u);
    EXPECT_EQ(desktopNeeds[0]["want"].size(), 52u) << "the deleted message is there already";
    EXPECT_EQ(desktopNeeds[1]["want"].size(), 10u);
    // One announcement for each pass that has something to send.
    EXPECT_EQ(sentBy(*phone, "sync-expect").size(), 2u);
    // Batches hold up to 20 records: 52 need three and 10 need one.
    EXPECT_EQ(sentBy(*phone, "sync-data").size(), 4u);
    EXPECT_EQ(sentBy(*phone, "sync-start-responder").size(), 1u);
    // The six ids are what the desktop held at the start, its own five and x59, and not the 68 it
    // holds by its turn. Messages just received from the phone are not offered back.
    EXPECT_EQ(idCount(idsOfPass(*desktop, 0), "ids"), 6);
    EXPECT_EQ(sentBy(*desktop, "sync-deleted").size(), 1u);
    const auto phoneNeeds = sentBy(*phone, "sync-need");
    ASSERT_EQ(phoneNeeds.size(), 1u);
    // The phone has x59 already and asks for the five others; the deletion itself arrives through
    // sync-deleted.
    EXPECT_EQ(phoneNeeds[0]["want"].size(), 5u);
    // The phone had no deletion of its own, and one it learned from the desktop is not sent back.
    EXPECT_TRUE(sentBy(*phone, "sync-deleted").empty());

    // Skipping ends the run within the call, so the state can be checked without waiting.
    desktop->sync->skipMediaSync();
    EXPECT_EQ(desktop->sync->state(), SyncState::done);
    EXPECT_EQ(desktop->sync->progress(), 1.0);
}

TEST_F(SyncOverRelayTest, TwoDevicesWithoutMessagesExchangeEmptyListsAndComplete) {
    makeDevices();
    connectBoth();
    ASSERT_TRUE(test::waitUntil([&] { return runEnded(); }, 20s));
    for (const auto *device : {phone.get(), desktop.get()}) {
        const auto ids = sentBy(*device, "sync-ids");
        ASSERT_EQ(ids.size(), 1u);
        // An empty list is still sent, as chunk 0 of 1. The other side gets a list to answer and
        // does not wait for one that never comes.
        EXPECT_EQ(ids[0].dump(), R"({"type":"sync-ids","deviceId":")" + device->deviceId().toStdString() +
                                     R"(","ids":[],"chunk":0,"total":1,"pass":0})");
        // The empty answer is needed too, since it lets the turn pass on without any batch.
        const auto needs = sentBy(*device, "sync-need");
        ASSERT_EQ(needs.size(), 1u);
        EXPECT_TRUE(needs[0]["want"].empty());
        EXPECT_TRUE(sentBy(*device, "sync-expect").empty());
        EXPECT_TRUE(sentBy(*device, "sync-data").empty());
        EXPECT_TRUE(sentBy(*device, "sync-deleted").empty());
        EXPECT_EQ(sentBy(*device, "sync-complete").size(), 1u);
    }
}

TEST_F(SyncOverRelayTest, SyncFramesReachOnlyTheAccountsOtherDevicesAndAreNotKept) {
    makeDevices();
    // The stranger has the same key pair and differs by account alone, so the account must be what
    // keeps the frames away from it.
    auto stranger = makeDevice("stranger", {3});
    connectBoth();
    ASSERT_TRUE(stranger->connect(QStringLiteral("420999")));
    ASSERT_TRUE(test::waitUntil([&] { return runEnded(); }, 20s));
    for (const auto &entry : relay.frameLog()) {
        // Entries without a frame are skipped before the type is read from it.
        if (entry["direction"] != "out" || !entry.contains("frame")) continue;
        const QString type = test::textOf(entry["frame"], "type");
        // The end of a history batch is no device-sync frame.
        if (type == QLatin1String("sync-done")) continue;
        if (type.startsWith(QLatin1String("sync-")) || type.startsWith(QLatin1String("peer-"))) {
            EXPECT_EQ(entry["account"], kAccount.toStdString()) << type.toStdString();
        }
    }
    EXPECT_EQ(stranger->sync->state(), SyncState::idle);
    // History that a device asks the relay for holds no sync frame.
    for (const auto &room : relay.directory().roomsOf(kAccount))
        for (const auto &kept : relay.directory().history(room, std::nullopt, 0))
            EXPECT_FALSE(test::textOf(kept, "type").startsWith(QLatin1String("sync-")));
}

TEST_F(SyncOverRelayTest, EqualCoinsAreTossedAgainBeforeARunStarts) {
    // After the sevens the phone's 9 beats both 7 and 4, so it leads even if the two devices are
    // one toss apart.
    makeDevices({7, 7, 9}, {7, 7, 4});
    connectBoth();
    ASSERT_TRUE(test::waitUntil([&] { return runEnded(); }, 20s));
    const auto phoneCoins = sentBy(*phone, "sync-coin");
    ASSERT_GE(phoneCoins.size(), 2u);
    EXPECT_EQ(phoneCoins.front()["value"], 7);
    EXPECT_NE(phoneCoins.back()["value"], 7);
    // However often the coins are tossed, the run itself starts once.
    EXPECT_EQ(sentBy(*phone, "sync-key-request").size(), 1u);
    EXPECT_EQ(sentBy(*phone, "sync-start-responder").size(), 1u) << "the higher second coin leads";
    EXPECT_TRUE(sentBy(*desktop, "sync-start-responder").empty());
}

TEST_F(SyncOverRelayTest, APhoneOfAnotherIdentityChangesNothing) {
    makeDevices();
    QList<MessageEntry> phoneMessages;
    for (int i = 0; i < 3; ++i)
        phoneMessages.append(test::syncTestMessage(QStringLiteral("p%1").arg(i), kRoomX, 1000 + i));
    phone->store(phoneMessages);
    // The devices still share a key pair. The relay answers with the public key of a different
    // one, which is what a phone of another identity would send.
    relay.setAnswerSyncKeyRequests(true, CryptoUtils::generateKeyPair().publicKey);
    connectBoth();
    ASSERT_TRUE(test::waitUntil([&] { return desktop->sync->state() == SyncState::error; }, 10s));
    EXPECT_EQ(desktop->sync->error(), QStringLiteral("The devices have different identities. Link the computer again "
                                                     "with a QR code (Settings, Link a computer)."));
    EXPECT_TRUE(desktop->messages().isEmpty());
    // The mismatch ends the run on the key answer, before the desktop has sent any contact.
    EXPECT_TRUE(sentBy(*desktop, "sync-contacts").empty());
}

TEST_F(SyncOverRelayTest, ALostPeerDropsTheBufferAndTheNextRunFetchesOnlyWhatIsMissing) {
    makeDevices();
    QList<MessageEntry> phoneMessages;
    // 300 messages make 15 batches of 20. No chat has more than fifty, so all of them belong to
    // pass 0.
    for (int room = 0; room < 10; ++room)
        for (int i = 0; i < 30; ++i)
            phoneMessages.append(test::syncTestMessage(QStringLiteral("m%1_%2").arg(room).arg(i),
                                                       QStringLiteral("42030%1").arg(room), 1000 + room * 100 + i));
    phone->store(phoneMessages);
    // The desktop gets six batches of the first run: five stored, one waiting.
    relay.dropFrames(QStringLiteral("sync-start-responder"), RelayServer::Direction::ToRelay, -1);
    int batches = 0;
    QObject::connect(&relay, &RelayServer::frameReceived, &relay, [&](int, const QString &type) {
        // The seventh batch itself is already held back, because the relay raises this signal
        // before it decides whether to pass the frame on. Counting is simple here: the desktop's
        // turn never begins, so every batch comes from the phone.
        if (type == QLatin1String("sync-data") && ++batches == 7)
            relay.dropFrames(QStringLiteral("sync-data"), RelayServer::Direction::ToRelay, -1);
    });
    connectBoth();
    // Six batches of 20 have arrived, while a batch still waiting is counted but not yet stored.
    ASSERT_TRUE(test::waitUntil(
        [&] { return desktop->sync->detail() == QStringLiteral("Receiving messages (120/300)…"); }, 20s));
    // The relay records a frame even when it drops it. Seeing this one means that the phone has
    // sent all its batches, so nothing more is on its way when the connection is cut.
    ASSERT_TRUE(test::waitUntil([&] { return !relay.receivedOfType(QStringLiteral("sync-start-responder")).empty(); }));
    EXPECT_TRUE(desktop->sync->isSyncing());

    relay.disconnectDevice(kAccount, phone->deviceId());
    ASSERT_TRUE(test::waitUntil([&] { return desktop->peerLosses == 1; }));
    EXPECT_EQ(desktop->sync->state(), SyncState::idle);
    EXPECT_FALSE(desktop->sync->isSyncing());
    // Five stored batches of 20 survive the loss.
    EXPECT_EQ(desktop->messages().size(), 100) << "the waiting batch was dropped";

    // The phone comes back on its own; the next run asks only for the rest.
    relay.clearScript();
    // The first run asked for all 300, so its requests must be left out of the sum below.
    const auto needsBefore = sentBy(*desktop, "sync-need").size();
    // The broken run never reached an acknowledgement, so the two counted here belong to the new
    // one.
    ASSERT_TRUE(test::waitUntil([&] { return runEnded(); }, 20s));
    const auto needs = sentBy(*desktop, "sync-need");
    qsizetype wanted = 0;
    for (auto i = needsBefore; i < needs.size(); ++i) wanted += qsizetype(needs[i]["want"].size());
    // 300 less the 100 already stored: a broken run loses no more than its waiting batch.
    EXPECT_EQ(wanted, 200);
    EXPECT_EQ(phone->records(), desktop->records());
}

TEST_F(SyncOverRelayTest, AnAvatarSavedOnOneDeviceReachesTheOther) {
    makeDevices();
    connectBoth();
    ASSERT_TRUE(test::waitUntil([&] { return runEnded(); }, 20s));
    AvatarConfig avatar;
    avatar.hair = QStringLiteral("afro");
    avatar.blush = false;
    // The save is finished before sending starts, so the avatar that goes out is the new one.
    test::waitFor(phone->avatars->save(avatar));
    test::waitFor(phone->sync->sendAvatar());
    ASSERT_TRUE(test::waitUntil([&] { return desktop->avatars->config() == avatar; }));
    // The received avatar must also be in the preferences, in its encoded form, and not just in
    // memory.
    EXPECT_EQ(desktop->harness.preferences->getString(QStringLiteral("my_avatar")), avatar.encode());
}

// Bytes that differ from place to place, so that a piece out of order shows.
QByteArray patterned(int length, int seed) {
    QByteArray bytes(length, Qt::Uninitialized);
    // i * 31 alone repeats every 256 bytes, so blocks shifted by a multiple of 256 would look
    // alike; i / 251 breaks that. With seed 1, byte 0 is 7 and byte 256 is 8.
    for (int i = 0; i < length; ++i) bytes[i] = char((i * 31 + seed * 7 + i / 251) & 0xff);
    return bytes;
}

class MediaOverRelayTest : public SyncOverRelayTest {
protected:
    void cacheFile(SyncTestDevice &device, const char *key, const char *extension, const QByteArray &bytes) {
        // Cache keys contain colons, which not every file system takes in a name, so m1::0 becomes
        // source_m1__0.
        const QString source = tempPath(QStringLiteral("source_") + QString::fromLatin1(key).replace(':', '_'));
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        // Closing writes out the buffered bytes before the cache reads the file.
        file.close();
        ASSERT_TRUE(test::waitFor(device.diskCache->cacheLocalFile(QLatin1String(extension), QLatin1String(key), source)));
    }
    static QByteArray cachedBytes(SyncTestDevice &device, const char *key) {
        const auto path = device.diskCache->localPathFor(QLatin1String(key));
        // A text instead of an empty result keeps a missing file apart from an empty one and makes
        // a failed comparison say why.
        if (!path) return QByteArray("(not cached)");
        QFile file(*path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
    }
    // The media frames a device sent, by type, in the order they reached the relay.
    std::vector<std::string> mediaFrameTypes(const SyncTestDevice &device) {
        std::vector<std::string> types;
        for (const auto &entry : relay.frameLog()) {
            if (entry["direction"] != "in" || entry["device"] != device.deviceId().toStdString()) continue;
            const QString type = test::textOf(entry["frame"], "type");
            // The prefix takes in the pieces and sync-media-done but not the request,
            // sync-need-media. Both types stay in one list, since lists by type could not show
            // that the end comes last.
            if (type.startsWith(QLatin1String("sync-media"))) types.push_back(type.toStdString());
        }
        return types;
    }
};

TEST_F(MediaOverRelayTest, WhatTheServerLacksComesFromThePhoneInChunksAndASecondPullFindsNothing) {
    makeDevices({2}, {1}, SyncTestDevice::Media::OnDisk);
    const QByteArray contentKey = CryptoUtils::generateContentKey();
    const QByteArray photo = patterned(5'000, 1);
    const QByteArray video = patterned(7'000, 2);
    // Sealed and in base64 it is 533,372 characters: two full pieces and 9,084.
    const QByteArray report = patterned(400'000, 3);
    // Uploads lie on the server sealed, and each message carries the matching key in base64, so
    // the desktop can open what it downloads.
    relay.putUpload(QStringLiteral("p1"), CryptoUtils::encryptBytes(photo, contentKey));
    relay.putUpload(QStringLiteral("v1"), CryptoUtils::encryptBytes(video, contentKey));
    const QString uploads = relay.restBase() + QStringLiteral("/api/uploads/");
    const QString keyText = QString::fromLatin1(contentKey.toBase64());
    auto m1 = test::syncTestMessage(QStringLiteral("m1"), kRoomX, 1000);
    m1.imageUrl = uploads + QStringLiteral("p1");
    m1.groupContentKey = keyText;
    auto m2 = test::syncTestMessage(QStringLiteral("m2"), kRoomX, 1001);
    m2.videoUrl = uploads + QStringLiteral("v1");
    m2.groupContentKey = keyText;
    auto m3 = test::syncTestMessage(QStringLiteral("m3"), kRoomX, 1002);
    // Nothing was put up under this name, so the download fails and the phone's cached copy is the
    // one source left.
    m3.fileUrl = uploads + QStringLiteral("gone");
    m3.fileName = QStringLiteral("report.final.pdf");
    m3.groupContentKey = keyText;
    phone->store({m1, m2, m3});
    cacheFile(*phone, "m3", "pdf", report);
    // An empty copy on the desktop is as good as none.
    cacheFile(*desktop, "m1::0", "jpg", QByteArray());

    connectBoth();
    ASSERT_TRUE(test::waitUntil([&] { return runEnded(); }, 20s));
    // The run waits here until told to go on, and this call starts the pull of media.
    desktop->sync->confirmMediaSync();
    ASSERT_TRUE(test::waitUntil([&] { return desktop->sync->state() == SyncState::done; }, 20s));
    EXPECT_EQ(desktop->sync->detail(), QStringLiteral("Media sync finished"));
    EXPECT_EQ(desktop->sync->progress(), 1.0);

    EXPECT_EQ(cachedBytes(*desktop, "m1::0"), photo);
    EXPECT_EQ(cachedBytes(*desktop, "m2::v0"), video);
    EXPECT_EQ(cachedBytes(*desktop, "m3"), report);
    // The extension comes from the end of report.final.pdf, and the key m3 gives the rest of the
    // name.
    EXPECT_TRUE(desktop->diskCache->localPathFor(QStringLiteral("m3")).value_or(QString()).endsWith(
        QStringLiteral("/m3.pdf")));

    const auto asked = sentBy(*desktop, "sync-need-media");
    ASSERT_EQ(asked.size(), 1u) << "only what the server did not have";
    EXPECT_EQ(asked[0]["messageId"], "m3");
    const auto chunks = sentBy(*phone, "sync-media");
    ASSERT_EQ(chunks.size(), 3u);
    const size_t lengths[] = {262'144, 262'144, 9'084};
    for (size_t i = 0; i < chunks.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(chunks[i]["messageId"], "m3");
        EXPECT_EQ(chunks[i]["cacheKey"], "m3");
        EXPECT_EQ(chunks[i]["kind"], "file");
        EXPECT_EQ(chunks[i]["ext"], "pdf");
        EXPECT_EQ(chunks[i]["index"], i);
        EXPECT_EQ(chunks[i]["total"], 3);
        EXPECT_EQ(chunks[i]["data"].get<std::string>().size(), lengths[i]);
    }
    // The end must follow the last piece, since it tells the desktop that nothing more will come
    // for this message.
    EXPECT_EQ(mediaFrameTypes(*phone),
              (std::vector<std::string>{"sync-media", "sync-media", "sync-media", "sync-media-done"}));
    EXPECT_TRUE(test::waitUntil(
        [&] { return QDir(tempPath(QStringLiteral("desktop/tmp"))).entryList(QDir::Files).isEmpty(); }))
        << "the opened copy is not left behind";

    desktop->sync->confirmMediaSync();
    // The state is already done before this second pull, so waiting for the state would pass at
    // once. The changed detail shows that the pull has really run.
    ASSERT_TRUE(test::waitUntil([&] { return desktop->sync->detail() == QStringLiteral("Media is up to date"); }, 20s));
    EXPECT_EQ(desktop->sync->state(), SyncState::done);
    EXPECT_EQ(sentBy(*desktop, "sync-need-media").size(), 1u);

    // A message the phone does not have is answered with the end alone.
    Json unknown = Json::object();
    unknown["type"] = "sync-need-media";
    unknown["messageId"] = "nowhere";
    // Sent past the sync service, which would not ask for a message it does not know.
    desktop->harness.manager().outgoing()->sendSyncData(unknown);
    ASSERT_TRUE(test::waitUntil([&] { return sentBy(*phone, "sync-media-done").size() == 2; }));
    EXPECT_EQ(sentBy(*phone, "sync-media-done")[1]["messageId"], "nowhere");
    // Still the three pieces of m3, so the second answer carried no data.
    EXPECT_EQ(sentBy(*phone, "sync-media").size(), 3u);
}

} // namespace
} // namespace velorin
