#include "core/utils/file_system_exception.h"
#include "core/utils/http_client.h"
#include "support/relay/relay_server.h"
#include "support/temp_dir.h"
#include "support/wait_for.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace velorin {
namespace {

using Answer = test::RelayServer::RestAnswer;

const QByteArray kStored = QByteArrayLiteral("stored bytes");

class HttpClientTest : public test::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        ASSERT_TRUE(relay.listen());
        relay.putUpload(QStringLiteral("f.bin"), kStored);
    }

    QUrl stored() const { return QUrl(relay.restBase() + QStringLiteral("/api/uploads/f.bin")); }

    HttpClient::Response get(HttpClient &client, const QUrl &url, const HttpClient::Headers &headers = {}) {
        return test::waitFor(client.get(url, headers));
    }

    // The failure of a GET, which must fail.
    HttpException failureOf(HttpClient &client, const QUrl &url) {
        try {
            get(client, url);
        } catch (const HttpException &failure) {
            return failure;
        }
        ADD_FAILURE() << "the request did not fail";
        return HttpException(HttpException::Kind::Connection, QString());
    }

    test::RelayServer relay;
    HttpClient client{HttpClient::Limits{5s, 5s, 5s}};
};

TEST_F(HttpClientTest, OnlyHttpsOrHttpToThisMachineIsEverAsked) {
    struct Case {
        const char *url;
        bool allowed;
    };
    const Case cases[] = {
        {"https://chat.example.org/api/photo", true},
        {"http://127.0.0.1:9/api/uploads/x", true},
        {"http://chat.example.org/api/photo", false},
        {"http://localhost:9/x", false},
        {"file:///etc/passwd", false},
        {"ftp://chat.example.org/x", false},
        {"https:///no-host", false},
        {"", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(HttpClient::isAllowedUrl(QUrl(QString::fromLatin1(c.url))), c.allowed);
        if (c.allowed) continue;
        EXPECT_EQ(failureOf(client, QUrl(QString::fromLatin1(c.url))).kind(), HttpException::Kind::RefusedUrl);
        const QString target = tempPath(QStringLiteral("refused"));
        EXPECT_THROW(test::waitFor(client.download(QUrl(QString::fromLatin1(c.url)), target)), HttpException);
        EXPECT_FALSE(QFile::exists(target));
    }
}

TEST_F(HttpClientTest, TheRelaysScriptedAnswersReachTheCallerAsStatusesOrFailures) {
    struct Case {
        std::optional<Answer> answer;
        std::optional<HttpException::Kind> failure;
        int status;
        QByteArray body;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, 200, kStored},
        {Answer::Created, std::nullopt, 201, kStored},
        {Answer::EmptyOk, std::nullopt, 200, QByteArray()},
        {Answer::ServerError, HttpException::Kind::Status, 500, {}},
        {Answer::NotFound, HttpException::Kind::Status, 404, {}},
        {Answer::DropConnection, HttpException::Kind::Connection, 0, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.status);
        relay.clearRestScript();
        if (c.answer) relay.answerRest(QStringLiteral("/api/uploads/"), *c.answer);
        if (c.failure) {
            const auto failure = failureOf(client, stored());
            EXPECT_EQ(failure.kind(), *c.failure);
            EXPECT_EQ(failure.status(), c.status);
            continue;
        }
        const auto response = get(client, stored());
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.body, c.body);
    }
    // The network stack asks again once when a kept-alive connection is cut.
    const auto calls = relay.restCalls();
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const auto &call) { return call["status"] != "dropped"; }),
              std::ssize(cases) - 1);
    EXPECT_EQ(calls.back()["status"], "dropped");
}

TEST_F(HttpClientTest, AnAnswerThatStaysAwayEndsTheWaitWithATimeOut) {
    // Far beyond the receive limit: only the client's limit can end the wait.
    relay.delayRest(QStringLiteral("/api/uploads/"), 10min);
    HttpClient impatient(HttpClient::Limits{5s, 5s, 50ms});
    const auto failure = failureOf(impatient, stored());
    EXPECT_EQ(failure.kind(), HttpException::Kind::Timeout);
    EXPECT_TRUE(failure.message().contains(QStringLiteral("receiving"))) << failure.message().toStdString();

    relay.clearRestScript();
    relay.delayRest(QStringLiteral("/api/uploads/"), 1ms, 1);
    EXPECT_EQ(get(client, stored()).body, kStored);
}

TEST_F(HttpClientTest, AnAnswerLongerThanTheClientTakesIsRefused) {
    relay.putUpload(QStringLiteral("big.bin"), QByteArray(64 * 1024, 'b'));
    const QUrl big(relay.restBase() + QStringLiteral("/api/uploads/big.bin"));
    HttpClient small(HttpClient::Limits{5s, 5s, 5s, 1000});
    EXPECT_EQ(failureOf(small, big).kind(), HttpException::Kind::TooLarge);
    const QString target = tempPath(QStringLiteral("big"));
    try {
        test::waitFor(small.download(big, target));
        ADD_FAILURE() << "the download was taken";
    } catch (const HttpException &failure) {
        EXPECT_EQ(failure.kind(), HttpException::Kind::TooLarge);
    }
    EXPECT_LE(QFileInfo(target).size(), 1000);

    HttpClient exact(HttpClient::Limits{5s, 5s, 5s, kStored.size()});
    EXPECT_EQ(get(exact, stored()).body, kStored);
}

TEST_F(HttpClientTest, HeadersAreSentAndTheRelayLogsTheBearerToken) {
    const QString token = relay.issueRestToken(QStringLiteral("+420 111"));
    const HttpClient::Headers headers{{QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token}};
    get(client, stored(), headers);
    const auto call = relay.restCalls().back();
    EXPECT_EQ(call["method"], "GET");
    EXPECT_EQ(call["path"], "/api/uploads/f.bin");
    EXPECT_EQ(call["bearer"], token.toStdString());
    EXPECT_EQ(relay.frameLog().back()["account"], "420111");
}

TEST_F(HttpClientTest, ADownloadLandsInTheFileAndAnUnwritableFileFailsIt) {
    const QString target = tempPath(QStringLiteral("download"));
    test::waitFor(client.download(stored(), target));
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), kStored);

    EXPECT_THROW(test::waitFor(client.download(stored(), tempPath(QStringLiteral("missing/folder/file")))),
                 FileSystemException);
    relay.answerRest(QStringLiteral("/api/uploads/"), Answer::NotFound, 1);
    EXPECT_THROW(test::waitFor(client.download(stored(), target)), HttpException);
}

} // namespace
} // namespace velorin
