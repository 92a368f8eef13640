#include "core/utils/cancel_token.h"
#include "core/utils/file_system_exception.h"
#include "core/utils/http_client.h"
#include "support/relay/relay_server.h"
#include "support/relay/relay_thread.h"
#include "support/relay/relay_update_host.h"
#include "support/resident_memory.h"
#include "support/log_capture.h"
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

// Every kind of request that reads an answer's body, as a table the tests
// of hostile bodies run through. `path` is a file the request may write.
using RequestOperation = QCoro::Task<void> (*)(HttpClient *, QUrl, QString);
struct RequestKind {
    const char *name;
    RequestOperation operation;
    // The request carries a body of its own, which the network thread takes
    // from the UI thread before the answer is read.
    bool sendsBody = false;
};
const RequestKind kBodyReadingRequests[] = {
    {"get", [](HttpClient *http, QUrl url, QString) -> QCoro::Task<void> {
         const HttpClient::Headers none;
         co_await http->get(url, none);
     }},
    {"get, every status", [](HttpClient *http, QUrl url, QString) -> QCoro::Task<void> {
         const HttpClient::Headers none;
         co_await http->get(url, none, HttpClient::Statuses::Any);
     }},
    {"post", [](HttpClient *http, QUrl url, QString) -> QCoro::Task<void> {
         const HttpClient::Headers none;
         const QByteArray body = "{\"prompt\":\"a cat\"}";
         const QByteArray type = "application/json";
         co_await http->post(url, none, body, type);
     },
     true},
    {"post, every status", [](HttpClient *http, QUrl url, QString) -> QCoro::Task<void> {
         const HttpClient::Headers none;
         const QByteArray body = "{\"prompt\":\"a cat\"}";
         const QByteArray type = "application/json";
         co_await http->post(url, none, body, type, HttpClient::Statuses::Any);
     },
     true},
    {"form", [](HttpClient *http, QUrl url, QString path) -> QCoro::Task<void> {
         const HttpClient::Headers none;
         QFile file(path);
         if (file.open(QIODevice::WriteOnly)) file.write("photo");
         file.close();
         auto form = HttpClient::FormUpload{QStringLiteral("file"), QStringLiteral("p.jpg"), path, {}};
         co_await http->postForm(url, none, std::move(form));
     },
     true},
    {"download", [](HttpClient *http, QUrl url, QString path) -> QCoro::Task<void> {
         co_await http->download(url, path);
     }},
};

// A body that ends before its announced length is never an answer: not
// as a body, not with every status taken, not to a post or a form, not as a
// downloaded file.
TEST_F(HttpClientTest, ABodyCutShortOfItsAnnouncedLengthFailsEveryKindOfRequest) {
    for (const auto cut : {Answer::CutClosed, Answer::CutReset}) {
        for (const auto &request : kBodyReadingRequests) {
            SCOPED_TRACE(std::string(request.name) + (cut == Answer::CutClosed ? ", closed" : ", reset"));
            relay.clearRestScript();
            relay.cutRest(QStringLiteral("/api/uploads/"), "ab", cut);
            try {
                test::waitFor(request.operation(&client, stored(), tempPath(QStringLiteral("cut"))));
                ADD_FAILURE() << "the cut body was taken";
            } catch (const HttpException &failure) {
                EXPECT_EQ(failure.kind(), HttpException::Kind::Connection) << failure.message().toStdString();
            }
        }
    }
    relay.clearRestScript();
    EXPECT_EQ(get(client, stored()).body, kStored);
}

// A server that keeps sending never falls silent: the byte bound ends its
// answer on every kind of request that reads a body, a POST as much as a
// GET, and none holds much more of it than the bound meanwhile.
TEST_F(HttpClientTest, AnEndlessBodyEndsAtTheByteBoundOnEveryKindOfRequest) {
    relay.answerRest(QStringLiteral("/api/uploads/"), Answer::Endless);
    const qint64 bound = 4 * 1024 * 1024;
    // The total limit only keeps a run that misses the bound short.
    HttpClient bounded(HttpClient::Limits{5s, 5s, 5s, bound, 20s});
    for (const auto &request : kBodyReadingRequests) {
        SCOPED_TRACE(request.name);
        const qint64 before = test::residentBytes().value_or(0);
        test::ResidentPeak resident;
        try {
            test::waitFor(request.operation(&bounded, stored(), tempPath(QStringLiteral("endless"))), 30s);
            ADD_FAILURE() << "the endless answer was taken";
        } catch (const HttpException &failure) {
            EXPECT_EQ(failure.kind(), HttpException::Kind::TooLarge) << failure.message().toStdString();
            EXPECT_EQ(failure.message(), QStringLiteral("the answer is longer than 4194304 bytes"));
        }
        // The bound, the pieces the network thread holds back, and the
        // room a growing body takes while it is copied.
        EXPECT_LT(resident.peak() - before, 48 * 1024 * 1024)
            << "grew by " << (resident.peak() - before) / 1024 / 1024 << " MiB";
    }

    HttpClient unbounded(HttpClient::Limits{5s, 5s, 5s, 0, 200ms});
    const auto failure = failureOf(unbounded, stored());
    EXPECT_EQ(failure.kind(), HttpException::Kind::Timeout);
    EXPECT_EQ(failure.message(), QStringLiteral("not done within 200 ms"));

    relay.clearRestScript();
    EXPECT_EQ(get(unbounded, stored()).body, kStored);
}

// The same endless answer, in chunks as a streaming server sends it, from a
// server on a thread of its own writing as fast as the client takes it in,
// as a real server in a process of its own does: the network thread must
// stop reading at the bound as well, or it gathers hundreds of megabytes
// before the UI thread sees the first of them. The requests that carry a
// body (a generation request among them) are held to it from their first
// byte on. A request without one (a GET) has its answer read as soon as its
// head is out, and on loopback its limit can come a moment late when this
// thread is kept from running just then.
TEST_F(HttpClientTest, AnEndlessBodyAtFullSpeedHoldsLittleMoreThanTheBoundOnEveryRequestWithABody) {
    test::RelayThread server(QStringLiteral("endless server"));
    ASSERT_TRUE(server.isListening());
    server.run([](test::RelayServer &relay) {
        relay.putUpload(QStringLiteral("f.bin"), kStored);
        // As a server streaming its answer sends it: in chunks.
        relay.answerRest(QStringLiteral("/api/uploads/endless"), Answer::EndlessChunked);
    });
    const QString base = QStringLiteral("http://127.0.0.1:%1/api/uploads/").arg(server.port());
    const QUrl endless(base + QStringLiteral("endless"));
    const qint64 bound = HttpClient::kMaxRestAnswerBytes;
    HttpClient bounded(HttpClient::Limits{5s, 5s, 5s, bound, 20s});
    // The client's first exchange sets up what every later one uses.
    EXPECT_EQ(get(bounded, QUrl(base + QStringLiteral("f.bin"))).body, kStored);
    const qint64 mib = 1024 * 1024;
    for (const auto &request : kBodyReadingRequests) {
        if (!request.sendsBody) continue;
        SCOPED_TRACE(request.name);
        test::ResidentRise rise;
        try {
            test::waitFor(request.operation(&bounded, endless, tempPath(QStringLiteral("endless"))), 30s);
            ADD_FAILURE() << "the endless answer was taken";
        } catch (const HttpException &failure) {
            EXPECT_EQ(failure.kind(), HttpException::Kind::TooLarge) << failure.message().toStdString();
        }
        const auto grown = rise.highest();
        ASSERT_TRUE(grown);
        // The bound itself, what the network thread holds back beside it,
        // and the body's room while it grows.
        EXPECT_LT(*grown, 16 * mib) << "grew by " << *grown / mib << " MiB";
    }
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

// The update host's files: HEAD, the first-byte probe, progress and cancelling.
class HttpClientUpdateHostTest : public test::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        ASSERT_TRUE(host.listen());
        host.setInstaller(kInstaller);
    }

    QUrl installer() const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2?tmstv=1")
                        .arg(host.port())
                        .arg(test::RelayUpdateHost::kInstallerPath));
    }

    // A client that only its token can stop.
    std::shared_ptr<HttpClient> patientClient() const {
        return std::make_shared<HttpClient>(HttpClient::Limits{}, token);
    }

    // The kind of the failure of `task`, which must fail with an HttpException.
    template <typename T>
    static std::optional<HttpException::Kind> failureKind(QCoro::Task<T> task) {
        try {
            test::waitFor(std::move(task));
        } catch (const HttpException &failure) {
            return failure.kind();
        }
        return std::nullopt;
    }

    const QByteArray kInstaller = QByteArray(300'000, 'x');
    test::RelayUpdateHost host;
    std::shared_ptr<CancelToken> token = std::make_shared<CancelToken>();
    HttpClient client{HttpClient::Limits{5s, 5s, 5s}, token};
};

TEST_F(HttpClientUpdateHostTest, HeadAndTheFirstByteProbeAnswerTheFinalStatusWhateverItIs) {
    struct Case {
        const char *name;
        std::optional<int> headScript;
        std::optional<int> getScript;
        bool moved;
        bool honoursRange;
        int head;
        int probe;
    };
    const Case cases[] = {
        {"there", std::nullopt, std::nullopt, false, true, 200, 206},
        {"head not allowed, get missing", 405, 404, false, true, 405, 404},
        {"gone", 410, 410, false, true, 410, 410},
        {"server failure", 500, 503, false, true, 500, 503},
        {"moved", std::nullopt, std::nullopt, true, true, 200, 206},
        {"moved and gone", 410, 404, true, true, 410, 404},
        // The whole installer would follow, and is never read.
        {"range ignored", std::nullopt, std::nullopt, false, false, 200, 200},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        host.setInstallerStatuses(c.headScript, c.getScript);
        host.setInstallerMoved(c.moved);
        host.setHonoursRange(c.honoursRange);
        // A body that ignores the range pauses, so only ending at the head answers.
        host.setSendInstallerLength(c.honoursRange);
        host.setInstallerPause(c.honoursRange ? -1 : 1);
        const auto before = host.requests().size();
        EXPECT_EQ(test::waitFor(client.head(installer())), c.head);
        EXPECT_EQ(test::waitFor(client.probeFirstByte(installer())), c.probe);
        // The network stack may ask again when a kept-alive connection was cut.
        QStringList asked;
        const auto &all = host.requests();
        for (auto it = all.begin() + static_cast<std::ptrdiff_t>(before); it != all.end(); ++it) {
            asked.append(it->method + QLatin1Char(' ') + it->path + QLatin1Char(' ') + QString::fromLatin1(it->range));
            EXPECT_TRUE(it->authorization.isEmpty());
        }
        asked.removeDuplicates();
        const QString installerPath = test::RelayUpdateHost::kInstallerPath;
        const QString movedPath = test::RelayUpdateHost::kMovedInstallerPath;
        const QStringList expected =
            c.moved ? QStringList{"HEAD " + installerPath + " ", "HEAD " + movedPath + " ",
                                  "GET " + installerPath + " bytes=0-0", "GET " + movedPath + " bytes=0-0"}
                    : QStringList{"HEAD " + installerPath + " ", "GET " + installerPath + " bytes=0-0"};
        EXPECT_EQ(asked, expected);
    }
}

// The network stack raises a failing status as the reply's error once its
// answer is in; a reply also stopped at its head would end twice, which the
// stack reports with this line. Asked a few times, as the second end only
// comes when the error was already on its way.
TEST_F(HttpClientUpdateHostTest, AFailingStatusEndsTheFirstByteProbesReplyOnce) {
    test::LogCapture log;
    for (int round = 0; round < 5; ++round) {
        for (const int status : {404, 410, 503}) {
            host.setInstallerStatuses(status, status);
            EXPECT_EQ(test::waitFor(client.probeFirstByte(installer())), status);
        }
    }
    EXPECT_EQ(log.count(QStringLiteral("this method must only be called once")), 0)
        << log.lines().join(QLatin1Char('\n')).toStdString();
}

TEST_F(HttpClientUpdateHostTest, ADownloadReportsEveryPieceWithTheAnnouncedTotalOrNone) {
    for (const bool withLength : {true, false}) {
        SCOPED_TRACE(withLength ? "with length" : "chunked");
        host.setSendInstallerLength(withLength);
        std::vector<std::pair<qint64, qint64>> reports;
        HttpClient::Progress progress = [&reports](qint64 received, qint64 total) {
            reports.emplace_back(received, total);
        };
        const QString target = tempPath(withLength ? QStringLiteral("with_length") : QStringLiteral("chunked"));
        test::waitFor(client.download(installer(), target, std::move(progress)));
        ASSERT_FALSE(reports.empty());
        const qint64 total = withLength ? kInstaller.size() : -1;
        qint64 previous = 0;
        for (const auto &[received, announced] : reports) {
            EXPECT_GT(received, previous);
            EXPECT_EQ(announced, total);
            previous = received;
        }
        EXPECT_EQ(reports.back().first, kInstaller.size());
        EXPECT_EQ(QFileInfo(target).size(), kInstaller.size());
    }
}

TEST_F(HttpClientUpdateHostTest, TheCancelTokenEndsEveryKindOfRequestThatWaitsForAnAnswer) {
    using Operation = QCoro::Task<void> (*)(std::shared_ptr<HttpClient>, QUrl, QString);
    struct Case {
        const char *name;
        Operation operation;
    };
    const Case cases[] = {
        {"get", [](std::shared_ptr<HttpClient> http, QUrl url, QString) -> QCoro::Task<void> {
             const HttpClient::Headers noHeaders;
             co_await http->get(url, noHeaders);
         }},
        {"head", [](std::shared_ptr<HttpClient> http, QUrl url, QString) -> QCoro::Task<void> {
             co_await http->head(url);
         }},
        {"probe", [](std::shared_ptr<HttpClient> http, QUrl url, QString) -> QCoro::Task<void> {
             co_await http->probeFirstByte(url);
         }},
        {"download", [](std::shared_ptr<HttpClient> http, QUrl url, QString path) -> QCoro::Task<void> {
             co_await http->download(url, path);
         }},
    };
    host.setSilent(true);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        token = std::make_shared<CancelToken>();
        const auto asked = host.requests().size() + 1;
        auto running = c.operation(patientClient(), installer(), tempPath(QString::fromLatin1(c.name)));
        ASSERT_TRUE(test::waitUntil([&] { return host.requests().size() == asked; }));
        token->cancel();
        EXPECT_EQ(failureKind(std::move(running)), HttpException::Kind::Cancelled);
    }
}

TEST_F(HttpClientUpdateHostTest, ACancelledDownloadStopsTakingPiecesAndKeepsWhatItWrote) {
    host.setSendInstallerLength(false);
    host.setInstallerPause(100'000);
    qint64 received = 0;
    HttpClient::Progress progress = [&received](qint64 bytes, qint64) { received = bytes; };
    const QString target = tempPath(QStringLiteral("partial"));
    auto running = patientClient()->download(installer(), target, std::move(progress));
    ASSERT_TRUE(test::waitUntil([&] { return received == 100'000; }));
    token->cancel();
    host.releaseInstaller();
    EXPECT_EQ(failureKind(std::move(running)), HttpException::Kind::Cancelled);
    EXPECT_EQ(received, 100'000);
    EXPECT_EQ(QFileInfo(target).size(), 100'000);
}

TEST_F(HttpClientUpdateHostTest, AClientWhoseTokenIsCancelledSendsNothingAndTouchesNoFile) {
    token->cancel();
    const QString target = tempPath(QStringLiteral("never"));
    const HttpClient::Headers noHeaders;
    EXPECT_EQ(failureKind(client.get(installer(), noHeaders)), HttpException::Kind::Cancelled);
    EXPECT_EQ(failureKind(client.head(installer())), HttpException::Kind::Cancelled);
    EXPECT_EQ(failureKind(client.probeFirstByte(installer())), HttpException::Kind::Cancelled);
    EXPECT_EQ(failureKind(client.download(installer(), target)), HttpException::Kind::Cancelled);
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_TRUE(host.requests().empty());
}

// Every hop of a request is held to the client's address rules, and a
// request carrying headers (the bearer token) never follows a redirect to
// another origin: a second relay on another port is another origin.
TEST_F(HttpClientTest, EveryRedirectIsHeldToTheAddressRulesAndABearerNeverLeavesItsOrigin) {
    test::RelayServer other;
    ASSERT_TRUE(other.listen());
    other.putUpload(QStringLiteral("f.bin"), kStored);
    const QString token = relay.issueRestToken(QStringLiteral("+420 111"));
    const HttpClient::Headers bearer{{QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token}};
    const QString elsewhere = other.restBase() + QStringLiteral("/api/uploads/f.bin");
    const QString sameOrigin = relay.restBase() + QStringLiteral("/api/uploads/f.bin");
    HttpClient onlyTheRelay(HttpClient::Limits{5s, 5s, 5s},
                            nullptr, [base = QUrl(relay.restBase())](const QUrl &url) { return HttpClient::isSameOrigin(url, base); });
    struct Case {
        const char *name;
        HttpClient *client;
        QString location;
        bool withBearer;
        bool followed;
        // How a refused redirect fails: Qt itself does not follow one to a
        // scheme it does not speak, and the 302 is the answer.
        HttpException::Kind failure = HttpException::Kind::RefusedUrl;
    };
    const Case cases[] = {
        {"no headers, another loopback origin", &client, elsewhere, false, true},
        {"bearer, the same origin", &client, sameOrigin, true, true},
        {"bearer, another origin", &client, elsewhere, true, false},
        {"plain http to another host", &client, QStringLiteral("http://chat.example.org/api/uploads/f.bin"), false, false},
        {"a file address", &client, QStringLiteral("file:///etc/passwd"), false, false, HttpException::Kind::Status},
        {"the client's own rule", &onlyTheRelay, elsewhere, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto callsElsewhere = other.restCalls().size();
        relay.redirectRest(QStringLiteral("/moved"), c.location);
        const QUrl moved(relay.restBase() + QStringLiteral("/moved"));
        const auto headers = c.withBearer ? bearer : HttpClient::Headers{};
        if (c.followed) {
            EXPECT_EQ(get(*c.client, moved, headers).body, kStored);
        } else {
            try {
                get(*c.client, moved, headers);
                ADD_FAILURE() << "the redirect was followed";
            } catch (const HttpException &failure) {
                EXPECT_EQ(failure.kind(), c.failure) << failure.message().toStdString();
            }
            EXPECT_EQ(other.restCalls().size(), callsElsewhere) << "the refused address was asked";
        }
        if (c.withBearer && c.followed) {
            EXPECT_EQ(relay.restCalls().back()["bearer"], token.toStdString());
        }
        relay.clearRestScript();
    }

    // A download is held to the same rules, and the refused address never asked.
    const QString target = tempPath(QStringLiteral("moved"));
    const auto callsElsewhere = other.restCalls().size();
    relay.redirectRest(QStringLiteral("/moved"), elsewhere);
    EXPECT_THROW(test::waitFor(onlyTheRelay.download(QUrl(relay.restBase() + QStringLiteral("/moved")), target)),
                 HttpException);
    EXPECT_EQ(other.restCalls().size(), callsElsewhere);
    EXPECT_EQ(QFileInfo(target).size(), 0);
}

} // namespace
} // namespace velorin
