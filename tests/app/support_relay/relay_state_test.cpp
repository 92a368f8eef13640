/*
 * Runs a relay over a state file, destroys it, starts a second relay over the same file and checks
 * that clients find what the first one had been told: prekeys, message history, room numbers, a
 * group and uploaded files. In both restart tests the first relay lives in an inner block, which
 * ends only after stored() has seen the last awaited change in state.json, because the second
 * relay has just what is on disk to go by. Device frames travel through RelayClient, uploads
 * through the REST helpers. The last test hands keepStateIn damaged files and expects a refusal
 * with an error text.
 */
#include "relay_rest_calls.h"

#include "support/relay/relay_client.h"
#include "support/relay/relay_server.h"
#include "support/temp_dir.h"
#include "support/wait_for.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <memory>

namespace velorin::test {
namespace {

using Json = RelayJson;

// The type goes in first and the fields after it, so a field given twice keeps its last value. For
// example, frame("device-list", {{"phone", "222"}}) yields an object with type "device-list" and
// phone "222".
Json frame(const char *type, std::initializer_list<std::pair<const char *, Json>> fields) {
    Json result = Json::object();
    result["type"] = type;
    for (const auto &[key, value] : fields) result[key] = value;
    return result;
}

// The text is the same for every message, so tests tell messages apart by `id`. `to` takes either
// a phone or a group id.
Json message(const QString &from, const QString &to, const char *id) {
    return frame("message", {{"from", from.toStdString()}, {"to", to.toStdString()}, {"text", "sealed"}, {"messageId", id}});
}

class RelayStateTest : public TempDirTest, protected RelayRestCalls {
protected:
    // A device of `phone` registered with the identity key `identity`.
    static std::unique_ptr<RelayClient> device(RelayServer &relay, const char *phone, const char *deviceId,
                                               const char *identity) {
        auto client = std::make_unique<RelayClient>(relay.url());
        // EXPECT rather than ASSERT, because gtest's ASSERT macros need a function returning void.
        // A failure here is recorded and the test still goes on with the client.
        EXPECT_TRUE(client->open());
        client->send(frame("register", {{"phone", phone}, {"name", phone}, {"publicKey", identity},
                                        {"deviceId", deviceId}, {"supportsDeviceToken", true}}));
        // Waiting for the reply means the relay has handled the registration before the caller
        // sends anything that depends on it.
        EXPECT_TRUE(client->waitFor(QStringLiteral("device-token")));
        return client;
    }

    // Whether the state file holds `text` yet: it is written once the
    // relay's event loop turns after the frame.
    bool stored(const char *text) const {
        // The file is opened afresh on each try, and one that doesn't exist yet counts as "not
        // yet". The match is on a plain substring, so pass text that cannot be in the file before
        // the awaited change.
        return waitUntil([&] {
            QFile file(tempPath(QStringLiteral("state.json")));
            return file.open(QIODevice::ReadOnly) && file.readAll().contains(text);
        });
    }
};

TEST_F(RelayStateTest, ARelayStartedAgainOverItsStateGoesOnWhereItStopped) {
    const QString state = tempPath(QStringLiteral("state.json"));
    QString groupId;
    {
        RelayServer relay;
        ASSERT_TRUE(relay.keepStateIn(state));
        ASSERT_TRUE(relay.listen());
        // The clients are declared after the relay, so they are destroyed before it when the block
        // ends.
        auto bob = device(relay, "222", "b1", "bob-identity");
        auto alice = device(relay, "111", "a1", "alice-identity");
        // Two keys, so that the bundle requested below uses up one and leaves one: after the
        // restart the test expects key 2, "otk-2".
        Json oneTime = Json::array({Json{{"keyId", 1}, {"publicKey", "otk-1"}}, Json{{"keyId", 2}, {"publicKey", "otk-2"}}});
        bob->send(frame("publish-prekeys", {{"signedPrekey", Json{{"keyId", 7}, {"publicKey", "spk-7"}, {"signature", "sig-7"}}},
                                            {"oneTimePrekeys", oneTime}}));
        ASSERT_TRUE(bob->waitFor(QStringLiteral("prekeys-accepted")));
        alice->send(frame("request-prekey-bundle", {{"phone", "222"}, {"deviceId", "b1"}}));
        ASSERT_TRUE(alice->waitFor(QStringLiteral("prekey-bundle")));
        alice->send(frame("create-group", {{"name", "Team"}, {"members", Json::array({"222"})}}));
        ASSERT_TRUE(bob->waitFor(QStringLiteral("group-created")));
        // Kept outside the block, since the same id must still address the group on the second
        // relay.
        groupId = QString::fromStdString(bob->framesOfType(QStringLiteral("group-created"))[0]["room"]["id"].get<std::string>());
        // One message in each of two rooms, the pair 111_222 and the group, so each room's count
        // stands at 1 when the relay stops.
        alice->send(message(QStringLiteral("111"), QStringLiteral("222"), "m1"));
        alice->send(message(QStringLiteral("111"), groupId, "g1"));
        ASSERT_TRUE(alice->waitFor(QStringLiteral("ack"), 2));
        // g1 is the last message sent, so its id is the one to wait for before the relay goes
        // away.
        ASSERT_TRUE(stored("g1"));
    }
    // Qt reports the owner's rights and the current user's rights as separate flags, hence the
    // pairs. Comparing for equality also rules out any right for group or others.
    EXPECT_EQ(QFile::permissions(state), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                                             QFileDevice::WriteUser);

    RelayServer relay;
    QString error;
    ASSERT_TRUE(relay.keepStateIn(state, &error)) << error.toStdString();
    ASSERT_TRUE(relay.listen());
    auto bob = device(relay, "222", "b1", "bob-identity");
    auto alice = device(relay, "111", "a1", "alice-identity");

    // Bob's prekeys are still published, less the one-time key used before.
    alice->send(frame("device-list", {{"phone", "222"}}));
    alice->send(frame("request-prekey-bundle", {{"phone", "222"}, {"deviceId", "b1"}}));
    ASSERT_TRUE(alice->waitFor(QStringLiteral("prekey-bundle")));
    EXPECT_EQ(alice->framesOfType(QStringLiteral("device-list"))[0]["devices"], Json::array({"b1"}));
    const Json bundle = alice->framesOfType(QStringLiteral("prekey-bundle"))[0]["bundle"];
    EXPECT_EQ(bundle, Json::parse(R"({"identityKey":"bob-identity","signedPrekeyId":7,"signedPrekey":"spk-7",)"
                                  R"("signedPrekeySignature":"sig-7","oneTimePrekeyId":2,"oneTimePrekey":"otk-2"})"));

    // The history is served after the numbers a device saw, and the rooms
    // count on from where they stood.
    bob->send(frame("request-sync", {{"since", 0}, {"lastSeq", Json{{"111_222", 0}, {groupId.toStdString(), 0}}}}));
    ASSERT_TRUE(bob->waitFor(QStringLiteral("sync-done")));
    const auto batches = bob->framesOfType(QStringLiteral("batch"));
    ASSERT_EQ(batches.size(), 1u);
    QStringList history;
    for (const auto &entry : batches[0]["messages"])
        history.append(QString::fromStdString(entry["messageId"].get<std::string>()));
    // Sorted because the order between the two rooms is not what is being checked.
    history.sort();
    EXPECT_EQ(history, QStringList({QStringLiteral("g1"), QStringLiteral("m1")}));
    alice->send(message(QStringLiteral("111"), QStringLiteral("222"), "m2"));
    alice->send(message(QStringLiteral("111"), groupId, "g2"));
    // The history came in a batch frame, so these two message frames are m2 and g2, in the order
    // sent. Each is second in its room and must carry number 2, where a count begun afresh would
    // give 1.
    ASSERT_TRUE(bob->waitFor(QStringLiteral("message"), 2));
    const auto messages = bob->framesOfType(QStringLiteral("message"));
    EXPECT_EQ(messages[0]["seq"], 2);
    EXPECT_EQ(messages[1]["roomId"], groupId.toStdString()) << "the group is still known";
    EXPECT_EQ(messages[1]["seq"], 2);
}

TEST_F(RelayStateTest, UploadsAreKeptBesideTheStateAndAnAddressGivenOutBeforeARestartNamesTheSameFile) {
    const QString state = tempPath(QStringLiteral("state.json"));
    const QString folder = tempPath(QStringLiteral("state-uploads"));
    QString photoAddress;
    {
        RelayServer relay;
        ASSERT_TRUE(relay.keepStateIn(state));
        ASSERT_TRUE(relay.listen());
        restBase = relay.restBase();
        token = relay.issueRestToken(QStringLiteral("111"));
        const auto photo = upload("her photo", QStringLiteral("me.jpg"),
                                  {{QStringLiteral("isProfile"), QStringLiteral("true")},
                                   {QStringLiteral("phone"), QStringLiteral("111")}});
        ASSERT_EQ(photo.status, 200);
        // The reply body is the photo's address. It is kept past the restart to show that the name
        // in it still holds.
        photoAddress = QString::fromUtf8(photo.body);
        ASSERT_EQ(upload("a file", QStringLiteral("notes.txt")).status, 200);
        ASSERT_TRUE(stored("upload_1.jpg")) << "the account's photo is part of the state";
    }
    EXPECT_EQ(RelayServer::uploadsFolderBeside(state), folder);
    // A folder needs the execute right for its owner to reach the files in it; group and others
    // get nothing.
    EXPECT_EQ(QFile::permissions(folder), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                              QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
    // entryList sorts by name by default, so the expected list can be written in a fixed order.
    const QStringList kept = QDir(folder).entryList(QDir::Files);
    EXPECT_EQ(kept, QStringList({QStringLiteral("upload_1.jpg"), QStringLiteral("upload_2.txt")}));
    for (const auto &name : kept)
        EXPECT_EQ(QFile::permissions(QDir(folder).filePath(name)),
                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser)
            << name.toStdString();

    RelayServer relay;
    QString error;
    ASSERT_TRUE(relay.keepStateIn(state, &error)) << error.toStdString();
    ASSERT_TRUE(relay.listen());
    // Both fields still hold the values of the first relay, which is gone.
    restBase = relay.restBase();
    token = relay.issueRestToken(QStringLiteral("111"));

    // A file uploaded now takes a name of its own: the photo's address, kept
    // by the program and in the account, still names the photo.
    const auto later = upload("another photo", QStringLiteral("later.jpg"));
    ASSERT_EQ(later.status, 200);
    // Two files were stored before, so the next is number 3. Numbering begun again at 1 would give
    // this .jpg the name upload_1.jpg, which is the photo's.
    EXPECT_TRUE(later.body.endsWith("/api/uploads/upload_3.jpg")) << later.body.toStdString();
    // Takes what follows the last slash, here "upload_1.jpg", so the comparison doesn't depend on
    // the rest of the address.
    const QString photoName = photoAddress.section(QLatin1Char('/'), -1);
    const auto profile = get(QStringLiteral("/api/photo?phone=111"));
    ASSERT_EQ(profile.status, 200);
    EXPECT_EQ(Json::parse(profile.body.toStdString())["photoFile"], photoName.toStdString());
    const struct {
        const char *path;
        int status;
        const char *body;
    } served[] = {
        {"/api/uploads/upload_1.jpg", 200, "her photo"},
        {"/api/uploads/upload_2.txt", 200, "a file"},
        {"/api/uploads/upload_3.jpg", 200, "another photo"},
        {"/api/uploads/upload_4.jpg", 404, "no such file"},
        // Only the files kept in the folder are read from it.
        {"/api/uploads/../state.json", 404, "no such file"},
        {"/api/uploads/..%2Fstate.json", 404, "no such file"},
        {"/api/uploads/%2E%2E/state.json", 404, "no such file"},
    };
    // state.json lies right beside the uploads folder, so "../state.json" points at a file that
    // exists, and a 404 there cannot come from its absence. The three spellings use plain dots, an
    // encoded slash (%2F) and encoded dots (%2E), and must be answered just like an unknown name.
    for (const auto &call : served) {
        SCOPED_TRACE(call.path);
        const auto reply = rawGet(call.path);
        EXPECT_EQ(reply.status, call.status);
        EXPECT_EQ(reply.body.toStdString(), call.body);
    }
}

TEST_F(RelayStateTest, AFileThatHoldsNoStateOfTheRelayIsRefused) {
    // The faults lie deeper from case to case: text cut short, accounts as an object instead of an
    // array, a string as a room's number, a log entry with only seq and timestamp. The last two
    // have all six top-level keys, so the one bad value alone must cause the refusal.
    const struct {
        const char *what;
        QByteArray text;
    } cases[] = {
        {"no JSON", "{\"accounts\":["},
        {"another object", R"({"accounts":{}})"},
        {"a room's number of the wrong kind",
         R"({"accounts":[],"groups":{},"restTokens":{},"seq":{"1_2":"one"},"log":{},"polls":{}})"},
        {"an entry without its frame",
         R"({"accounts":[],"groups":{},"restTokens":{},"seq":{"1_2":1},"log":{"1_2":[{"seq":1,"timestamp":5}]},"polls":{}})"},
    };
    // Inside this loop `stored` is the current case and hides the fixture's method of that name.
    for (const auto &stored : cases) {
        SCOPED_TRACE(stored.what);
        // A new relay for each case, so that nothing from an earlier refusal can affect the next.
        RelayServer relay;
        QString error;
        EXPECT_FALSE(relay.keepStateIn(writeTempFile(QStringLiteral("state.json"), stored.text), &error));
        EXPECT_FALSE(error.isEmpty());
    }
}

} // namespace
} // namespace velorin::test
