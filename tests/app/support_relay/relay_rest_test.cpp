/*
 * Tests the relay's REST side over real HTTP: uploads, profiles, delivery acknowledgements, tokens
 * and scripted answers. The fixture starts a relay and hands its address and a token to the
 * inherited RelayRestCalls helpers. A test then makes a call and checks both the reply and what
 * the relay recorded in restCalls, uploads or frameLog. The last record is the one looked at, so
 * it has to be read before the next call is made.
 */
#include "relay_rest_calls.h"

#include "support/relay/relay_client.h"
#include "support/relay/relay_server.h"

#include <QNetworkRequest>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace velorin::test {
namespace {

using Json = RelayJson;

// The call helpers are a base class, so tests use get and upload directly and can replace `token`
// midway to call as someone else.
class RelayRestTest : public ::testing::Test, protected RelayRestCalls {
protected:
    void SetUp() override {
        ASSERT_TRUE(relay.listen());
        restBase = relay.restBase();
        // The number is given with a plus and a space, yet calls with this token are logged under
        // the account 420111.
        token = relay.issueRestToken(QStringLiteral("+420 111"));
    }

    RelayServer relay;
};

TEST_F(RelayRestTest, AnUploadIsStoredServedByItsUrlAndLoggedWithTheBearerToken) {
    // The data holds line endings and a line starting with two dashes, as a multipart boundary
    // does, then bytes that are not text: 20 + 100000 bytes that must come back unchanged.
    const QByteArray data = QByteArray("\r\n--not a boundary\r\n") + QByteArray(100000, '\xAB');
    const auto uploaded = upload(data, QStringLiteral("photo.jpg"), {{QStringLiteral("kind"), QStringLiteral("x")}});
    ASSERT_EQ(uploaded.status, 200);
    const QString url = QString::fromUtf8(uploaded.body);
    EXPECT_TRUE(url.startsWith(relay.restBase() + QStringLiteral("/api/uploads/"))) << url.toStdString();
    EXPECT_TRUE(url.endsWith(QStringLiteral(".jpg")));
    ASSERT_EQ(relay.uploads().size(), 1u);
    EXPECT_EQ(relay.uploads()[0].data, data);

    const auto call = relay.restCalls().back();
    EXPECT_EQ(call["method"], "POST");
    EXPECT_EQ(call["path"], "/api/upload");
    EXPECT_EQ(call["bearer"], token.toStdString());
    EXPECT_EQ(call["fields"], (Json{{"kind", "x"}}));
    EXPECT_EQ(call["file"]["part"], "image");
    EXPECT_EQ(call["file"]["fileName"], "photo.jpg");
    EXPECT_EQ(call["file"]["size"], data.size());
    EXPECT_EQ(relay.frameLog().back()["direction"], "rest");
    EXPECT_EQ(relay.frameLog().back()["account"], "420111");

    // This request is built without the helper and carries no token: a stored file is served to
    // whoever has its URL.
    const auto served = finish(network.get(QNetworkRequest(QUrl(url))));
    EXPECT_EQ(served.status, 200);
    EXPECT_EQ(served.body, data);

    // The URL came bare above; with this switch the body is the same kind of answer wrapped in
    // quotation marks.
    relay.setQuoteUploadUrl(true);
    const auto quoted = upload("x", QStringLiteral("a.png"));
    EXPECT_TRUE(quoted.body.startsWith('"') && quoted.body.endsWith('"')) << quoted.body.toStdString();
}

TEST_F(RelayRestTest, CallsThatNeedATokenAreRefusedWithoutAKnownOne) {
    EXPECT_EQ(upload("x", QStringLiteral("a.jpg"), {}, false).status, 401);
    EXPECT_EQ(get(QStringLiteral("/api/photo?phone=420111"), false).status, 401);
    EXPECT_TRUE(relay.uploads().empty());
    // The refused calls are recorded too, with a null bearer where no token was sent.
    EXPECT_EQ(relay.restCalls().back()["bearer"], nullptr);

    // A device token the relay issued at registration is known too.
    RelayClient device(relay.url());
    ASSERT_TRUE(device.open());
    device.send(Json{{"type", "register"}, {"phone", "420222"}, {"deviceId", "d"}, {"supportsDeviceToken", true}});
    ASSERT_TRUE(device.waitFor(QStringLiteral("device-token")));
    // From here on the helpers send the device's token instead of the one from SetUp, so the call
    // is logged under 420222.
    token = QString::fromStdString(device.framesOfType(QStringLiteral("device-token"))[0]["token"].get<std::string>());
    EXPECT_EQ(get(QStringLiteral("/api/photo?phone=420222")).status, 200);
    EXPECT_EQ(relay.frameLog().back()["account"], "420222");

    relay.setRequireBearerToken(false);
    EXPECT_EQ(upload("x", QStringLiteral("a.jpg"), {}, false).status, 200);
}

TEST_F(RelayRestTest, AProfileNamesThePhotoFileTheKeyAndTheNameAndAProfileUploadSetsThePhoto) {
    // A reference into the relay's directory: the two assignments change the account that the
    // profile call reads.
    auto &account = relay.directory().account(QStringLiteral("420222"));
    account.identityKey = QStringLiteral("K");
    account.name = QStringLiteral("N");
    // %2B is an encoded plus sign; the number with it finds the same account as the bare digits
    // used further down.
    auto profile = get(QStringLiteral("/api/photo?phone=%2B420222"));
    ASSERT_EQ(profile.status, 200);
    EXPECT_EQ(Json::parse(profile.body.toStdString()), (Json{{"photoFile", ""}, {"publicKey", "K"}, {"name", "N"}}));

    const auto uploaded = upload("photo", QStringLiteral("me.png"),
                                 {{QStringLiteral("isProfile"), QStringLiteral("true")}, {QStringLiteral("phone"), QStringLiteral("420222")}});
    ASSERT_EQ(uploaded.status, 200);
    profile = get(QStringLiteral("/api/photo?phone=420222"));
    const auto photoFile = QString::fromStdString(Json::parse(profile.body.toStdString())["photoFile"].get<std::string>());
    // The profile holds just the file name, so the upload's full URL is rebuilt from the base, the
    // uploads path and that name.
    EXPECT_EQ(relay.restBase() + QStringLiteral("/api/uploads/") + photoFile, QString::fromUtf8(uploaded.body));

    EXPECT_EQ(get(QStringLiteral("/api/photo?phone=999")).status, 404);
    EXPECT_EQ(get(QStringLiteral("/api/uploads/none.jpg")).status, 404);
}

TEST_F(RelayRestTest, ADeliveryAcknowledgementIsAcceptedAndLogged) {
    auto r = request(QStringLiteral("/api/delivery-ack-http"));
    r.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    const auto reply = finish(network.post(r, QByteArray(R"({"messageId":"m1","from":"420111"})")));
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(relay.restCalls().back()["body"], (Json{{"messageId", "m1"}, {"from", "420111"}}));
    EXPECT_EQ(relay.restCalls().back()["status"], 200);
}

TEST_F(RelayRestTest, TheScriptReplacesOrDelaysAnswersByPathAndRunsOut) {
    relay.putUpload(QStringLiteral("f"), "stored");
    // Each rule is good for one answer. The first call takes the Created rule (201), the second
    // the ServerError rule (500), and the third finds the script used up and gets the stored file.
    relay.answerRest(QStringLiteral("/api/upload"), RelayServer::RestAnswer::Created, 1);
    relay.answerRest(QStringLiteral("/api/uploads/"), RelayServer::RestAnswer::ServerError, 1);

    // "/api/upload" is a prefix of "/api/uploads/f": the first matching rule decides.
    EXPECT_EQ(get(QStringLiteral("/api/uploads/f")).status, 201);
    EXPECT_EQ(get(QStringLiteral("/api/uploads/f")).status, 500);
    const auto normal = get(QStringLiteral("/api/uploads/f"));
    EXPECT_EQ(normal.status, 200);
    EXPECT_EQ(normal.body, "stored");

    // An empty path is a prefix of every path, so this rule applies to whichever call comes next.
    relay.answerRest(QString(), RelayServer::RestAnswer::EmptyOk, 1);
    const auto empty = get(QStringLiteral("/api/uploads/f"));
    EXPECT_EQ(empty.status, 200);
    EXPECT_TRUE(empty.body.isEmpty());

    relay.answerRestWith(QStringLiteral("/api/uploads/"), "{\"made\":1}", 1);
    const auto made = get(QStringLiteral("/api/uploads/f"));
    EXPECT_EQ(made.status, 200);
    EXPECT_EQ(made.body, "{\"made\":1}");

    relay.answerRest(QString(), RelayServer::RestAnswer::NotFound, 1);
    EXPECT_EQ(get(QStringLiteral("/api/uploads/f")).status, 404);

    // No count is given here, so the script is cleared before the next step to keep the drop away
    // from it.
    relay.answerRest(QString(), RelayServer::RestAnswer::DropConnection);
    EXPECT_NE(get(QStringLiteral("/api/uploads/f")).error, QNetworkReply::NoError);
    relay.clearRestScript();

    // A delayed answer is the normal one, later; that it waits is checked
    // where a client's time limit runs out first.
    relay.delayRest(QString(), 1ms, 1);
    EXPECT_EQ(get(QStringLiteral("/api/uploads/f")).body, "stored");
}

TEST_F(RelayRestTest, RefusingConnectionsClosesTheRestPortToo) {
    relay.setRefuseConnections(true);
    EXPECT_EQ(get(QStringLiteral("/api/uploads/x")).error, QNetworkReply::ConnectionRefusedError);
    relay.setRefuseConnections(false);
    // A 404 is an answer from the relay itself, so the port is open again, at the address read
    // once in SetUp.
    EXPECT_EQ(get(QStringLiteral("/api/uploads/x")).status, 404);
}

} // namespace
} // namespace velorin::test
