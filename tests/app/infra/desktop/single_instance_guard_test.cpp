/*
 * Exercises the guard that lets one running program hold a local socket endpoint while a later
 * start hands its request over to it. `InstanceTest` supplies an endpoint inside a temporary
 * folder, and `FirstInstance` claims it and records what the guard's signals bring. Clients then
 * come in three ways: a second guard on a thread of its own, a raw socket that writes chosen
 * bytes, and this same test binary run under another uid. The test thread has to keep its event
 * loop turning while a client waits, since the first instance answers from there.
 */
#include "infra/desktop/single_instance_guard.h"

#include "support/temp_dir.h"
#include "support/wait_for.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <gtest/gtest.h>

#include <future>
#include <vector>

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace velorin {
namespace {

// Masking a path's permissions with these six bits leaves an empty set exactly when neither the
// group nor others have a right on it; the owner's bits do not matter.
constexpr QFileDevice::Permissions kOthersOrGroup = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                                    QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                    QFileDevice::WriteOther | QFileDevice::ExeOther;

// Limits far beyond any wait of these tests, so that no outcome races the
// clock on a loaded machine; the tests that are about a limit shorten it.
SingleInstanceGuard::Timing patientTiming() {
    SingleInstanceGuard::Timing timing;
    timing.askLimit = 30s;
    timing.connectionLifetime = 60s;
    return timing;
}

// A later start runs its blocking claim on a thread of its own, as a second
// process would, so the first instance's event loop can answer it.
SingleInstanceGuard::Claim claimFromAnotherProcess(const QString &endpoint,
                                                   SingleInstanceGuard::Timing timing = patientTiming(),
                                                   SingleInstanceGuard::PeerCheck peerCheck =
                                                       &SingleInstanceGuard::isSameUser) {
    // The second guard is built inside the thread because a QObject belongs to the thread that
    // creates it. The captures are copies, so the thread does not depend on the caller's
    // references.
    auto claim = std::async(std::launch::async, [endpoint, timing, peerCheck] {
        SingleInstanceGuard later(endpoint, timing, nullptr, peerCheck);
        return later.claim();
    });
    // Polling keeps this thread free to serve the first instance; a plain `get()` here would block
    // the event loop that has to answer. The 40 s lie beyond the 30 s ask limit of
    // `patientTiming`, so a claim that gives up at its limit still comes back as a result and not
    // as a failed wait.
    EXPECT_TRUE(test::waitUntil([&] { return claim.wait_for(0s) == std::future_status::ready; }, 40s));
    return claim.get();
}

// Whether the other end has read everything `client` wrote, or is gone:
// the kernel holds a local socket's bytes against the writer until the
// reader takes them.
bool readByPeer(const QLocalSocket &client) {
    // The instance may drop a client before taking its bytes, and a closed socket has no
    // descriptor left to ask.
    if (client.state() != QLocalSocket::ConnectedState) return true;
    int unread = 0;
    // Two queues have to be empty, Qt's own write buffer and then the kernel's. After a flush of
    // `show`, `bytesToWrite()` is 0 while SIOCOUTQ still reports a non-zero amount until the
    // instance has read the word.
    return client.bytesToWrite() == 0 && ioctl(int(client.socketDescriptor()), SIOCOUTQ, &unread) == 0 && unread == 0;
}

// What a client gets back for `chunks`, each read by the instance before the
// next is written, once the instance has closed the connection.
QByteArray exchange(const QString &endpoint, const std::vector<QByteArray> &chunks) {
    QLocalSocket client;
    client.connectToServer(endpoint);
    EXPECT_TRUE(client.waitForConnected(5000)) << client.errorString().toStdString();
    QByteArray answer;
    QObject::connect(&client, &QLocalSocket::readyRead, [&] { answer += client.readAll(); });
    for (const auto &chunk : chunks) {
        client.write(chunk);
        client.flush();
        // Without this wait the kernel could hand `sh` and `ow` to the instance in one read, and
        // the case in two chunks would test no more than the case in one.
        EXPECT_TRUE(test::waitUntil([&] { return readByPeer(client); }));
    }
    EXPECT_TRUE(test::waitUntil([&] { return client.state() == QLocalSocket::UnconnectedState; }));
    answer += client.readAll();
    return answer;
}

class InstanceTest : public test::TempDirTest {
protected:
    // The folders `run/velorin` are not made here. A test that puts something there before a guard
    // does has to call `mkpath`; the others leave it to `claim()`.
    QString endpoint() const { return tempPath(QStringLiteral("run/velorin/instance")); }
};

class FirstInstance : public InstanceTest {
protected:
    void SetUp() override {
        InstanceTest::SetUp();
        guard = std::make_unique<SingleInstanceGuard>(endpoint(), patientTiming());
        ASSERT_EQ(guard->claim(), SingleInstanceGuard::Claim::FirstInstance) << guard->errorString().toStdString();
        QObject::connect(guard.get(), &SingleInstanceGuard::showRequested, [this] { ++shows; });
        // `forwarded` gets one list per handover. The order is checked on the spot, because the
        // final value of `shows` could not tell whether the files came before or after the window.
        QObject::connect(guard.get(), &SingleInstanceGuard::filesForwarded, [this](const QStringList &files) {
            forwarded.append(files);
            EXPECT_EQ(shows, 0) << "the files come before the window";
        });
    }

    std::unique_ptr<SingleInstanceGuard> guard;
    int shows = 0;
    QList<QStringList> forwarded;
};

TEST_F(FirstInstance, ALaterStartHandsOverItsFilesInOrderWithItsRequest) {
    const QStringList files{QStringLiteral("/home/eva/a.jpg"), QStringLiteral("/home/eva/b c ž.pdf")};
    auto claim = std::async(std::launch::async, [endpoint = endpoint(), files] {
        SingleInstanceGuard later(endpoint, patientTiming());
        return later.claim(files);
    });
    ASSERT_TRUE(test::waitUntil([&] { return claim.wait_for(0s) == std::future_status::ready; }, 40s));
    EXPECT_EQ(claim.get(), SingleInstanceGuard::Claim::OtherInstanceShown);
    EXPECT_EQ(forwarded, QList<QStringList>{files});
    EXPECT_EQ(shows, 1);
}

TEST_F(FirstInstance, ALaterStartIsToldToEndAndTheWindowComesForwardOnce) {
    EXPECT_EQ(claimFromAnotherProcess(endpoint()), SingleInstanceGuard::Claim::OtherInstanceShown);
    EXPECT_TRUE(test::waitUntil([&] { return guard->openConnections() == 0; }));
    EXPECT_EQ(shows, 1);
    EXPECT_EQ(guard->claim(), SingleInstanceGuard::Claim::FirstInstance);

    // QLocalServer refuses a name that is already bound, so the failed `listen` shows that the
    // endpoint is still held after the exchange.
    QLocalServer intruder;
    EXPECT_FALSE(intruder.listen(endpoint()));
}

// Only this user can enter the endpoint's folder or open the socket, even
// when the folder was there before, open to everyone.
TEST_F(InstanceTest, TheEndpointLiesInAFolderOnlyItsUserCanEnter) {
    const QString folder = QFileInfo(endpoint()).absolutePath();
    ASSERT_TRUE(QDir().mkpath(folder));
    // In Qt's notation 0x7777 gives read, write and execute to owner, user, group and others. The
    // guard thus meets an existing open folder and has to tighten it, not just create a private
    // one.
    ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::Permissions(0x7777)));
    SingleInstanceGuard guard(endpoint(), patientTiming());
    ASSERT_EQ(guard.claim(), SingleInstanceGuard::Claim::FirstInstance);
    EXPECT_EQ(QFileInfo(folder).permissions() & kOthersOrGroup, QFileDevice::Permissions());
    EXPECT_EQ(QFileInfo(endpoint()).permissions() & kOthersOrGroup, QFileDevice::Permissions());
}

TEST_F(InstanceTest, TheEndpointIsInTheUsersRuntimeFolderSoEachRunOfTestsHasItsOwn) {
    // The environment belongs to the whole process, so the value is put back at the end. The loop
    // uses EXPECT, which goes on after a failure and lets that last line run.
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    const struct {
        QByteArray value;
        bool inRuntimeFolder;
    } cases[] = {{tempDir().toUtf8(), true}, {"", false}, {"relative/folder", false}, {tempDir().toUtf8() + "/none", false}};
    // Of the four values, the existing absolute folder is the one taken. An empty value, a
    // relative path and the absent `/none` lead to some other endpoint, which still has to be an
    // absolute path.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value.toStdString());
        qputenv("XDG_RUNTIME_DIR", c.value);
        const QString endpoint = SingleInstanceGuard::configuredEndpoint();
        EXPECT_EQ(endpoint == tempDir() + QStringLiteral("/velorin/instance"), c.inRuntimeFolder) << endpoint.toStdString();
        EXPECT_TRUE(QDir::isAbsolutePath(endpoint));
    }
    qputenv("XDG_RUNTIME_DIR", saved);
}

// What a local client sends, chunk by chunk, and what it must get.
struct ClientCase {
    const char *name;
    std::vector<QByteArray> chunks;
    int shows;
    QByteArray answer;
    QList<QStringList> forwarded = {};
};

// A request with zero bytes in it.
template <size_t N>
QByteArray raw(const char (&bytes)[N]) {
    // `N` counts the literal's implicit terminator, so N - 1 drops that one and keeps the zeros
    // that are written out. A QByteArray made from a plain pointer would stop at the first zero
    // and shrink an `open` request to its first word.
    return QByteArray(bytes, N - 1);
}

class ClientMessages : public FirstInstance, public ::testing::WithParamInterface<ClientCase> {};

TEST_P(ClientMessages, OnlyTheExactRequestShowsTheWindowAndEveryConnectionIsClosedByTheInstance) {
    const auto &param = GetParam();
    EXPECT_EQ(exchange(endpoint(), param.chunks), param.answer);
    EXPECT_EQ(shows, param.shows);
    EXPECT_EQ(forwarded, param.forwarded);
    EXPECT_TRUE(test::waitUntil([&] { return guard->openConnections() == 0; }));
}

// An `open` request is the word, a four-byte length with the high byte first, and that many bytes
// of zero-terminated paths. `/a.jpg` takes 7 bytes with its zero and `/b c.pdf` 9, together 16 or
// 0x10. `OpenInChunks` cuts through the word, the length and the path. Refused are 6 bytes where 3
// are announced, the length 0x7f000000 of about 2.1 billion, and 2 bytes that end without a zero.
INSTANTIATE_TEST_SUITE_P(
    SingleInstanceGuard, ClientMessages,
    ::testing::Values(ClientCase{"Show", {"show"}, 1, "shown"},
                      ClientCase{"ShowInTwoChunks", {"sh", "ow"}, 1, "shown"},
                      ClientCase{"ShowTwiceInOneChunk", {"showshow"}, 0, ""},
                      ClientCase{"ShowWithLineEnd", {"show\n"}, 0, ""},
                      ClientCase{"UpperCase", {"SHOW"}, 0, ""},
                      ClientCase{"OtherWordOfTheSameLength", {"shoe"}, 0, ""},
                      ClientCase{"NotAPrefix", {"GET / HTTP/1.1\r\n"}, 0, ""},
                      ClientCase{"OpenWithTwoFiles",
                                 {raw("open\0\0\0\x10/a.jpg\0/b c.pdf\0")},
                                 1,
                                 "shown",
                                 {{QStringLiteral("/a.jpg"), QStringLiteral("/b c.pdf")}}},
                      ClientCase{"OpenInChunks",
                                 {"op", raw("en\0\0"), raw("\0\x07/a"), raw(".jpg\0")},
                                 1,
                                 "shown",
                                 {{QStringLiteral("/a.jpg")}}},
                      ClientCase{"OpenWithMoreThanAnnounced", {raw("open\0\0\0\x03/a\0/b\0")}, 0, ""},
                      ClientCase{"OpenBeyondTheLimit", {raw("open\x7f\0\0\0/a\0")}, 0, ""},
                      ClientCase{"OpenWithoutTheEndingZero", {raw("open\0\0\0\x02/a")}, 0, ""}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(InstanceTest, AConnectionThatSendsNothingIsClosedAfterItsLifetime) {
    SingleInstanceGuard::Timing timing;
    timing.connectionLifetime = 50ms;
    SingleInstanceGuard shortLived(endpoint(), timing);
    ASSERT_EQ(shortLived.claim(), SingleInstanceGuard::Claim::FirstInstance);
    int shows = 0;
    QObject::connect(&shortLived, &SingleInstanceGuard::showRequested, [&] { ++shows; });

    QLocalSocket silent;
    silent.connectToServer(endpoint());
    ASSERT_TRUE(silent.waitForConnected(5000));
    // The client neither writes nor closes, so the change to unconnected can come from the
    // instance alone.
    EXPECT_TRUE(test::waitUntil([&] { return silent.state() == QLocalSocket::UnconnectedState; }));
    EXPECT_TRUE(test::waitUntil([&] { return shortLived.openConnections() == 0; }));
    EXPECT_EQ(shows, 0);
}

TEST_F(FirstInstance, ConnectionsBeyondTheLimitAreDroppedAtTheDoor) {
    std::vector<std::unique_ptr<QLocalSocket>> idle;
    for (int i = 0; i < SingleInstanceGuard::kMaxOpenConnections; ++i) {
        idle.push_back(std::make_unique<QLocalSocket>());
        idle.back()->connectToServer(endpoint());
        ASSERT_TRUE(idle.back()->waitForConnected(5000));
    }
    // `waitForConnected` is satisfied once the kernel has queued the client, before the guard has
    // accepted it. The guard must have counted the idle clients before the extra one knocks.
    ASSERT_TRUE(test::waitUntil([&] { return guard->openConnections() == SingleInstanceGuard::kMaxOpenConnections; }));

    QLocalSocket extra;
    extra.connectToServer(endpoint());
    EXPECT_TRUE(test::waitUntil([&] { return extra.state() == QLocalSocket::UnconnectedState; }));
    // The count stays at the limit, so the extra client did not push out one that was already in.
    EXPECT_EQ(guard->openConnections(), SingleInstanceGuard::kMaxOpenConnections);

    idle.clear();
    EXPECT_TRUE(test::waitUntil([&] { return guard->openConnections() == 0; }));
    EXPECT_EQ(shows, 0);
}

TEST_F(InstanceTest, AConnectionOfThisUserIsKnownAsThisUsers) {
    QLocalServer server;
    ASSERT_TRUE(server.listen(endpoint().replace(QStringLiteral("/run/velorin/"), QStringLiteral("/"))));
    QLocalSocket client;
    client.connectToServer(server.fullServerName());
    ASSERT_TRUE(client.waitForConnected(5000));
    ASSERT_TRUE(server.waitForNewConnection(5000));
    QLocalSocket *accepted = server.nextPendingConnection();
    EXPECT_TRUE(SingleInstanceGuard::isSameUser(accepted->socketDescriptor()));
    EXPECT_TRUE(SingleInstanceGuard::isSameUser(client.socketDescriptor()));
}

// The uid of the other end decides on both sides: the instance drops a
// connection of another user unheard, and a later start does not take an
// endpoint of another user's process for its own instance.
TEST_F(InstanceTest, AnotherUsersProcessIsNeverTakenForTheUsersOwn) {
    // Replaces the check of the peer's uid, as the two ends of a connection within one process
    // have the same user. `AnotherLocalUser` covers the real check with a second uid.
    auto otherUser = [](qintptr) { return false; };
    SingleInstanceGuard guard(endpoint(), patientTiming(), nullptr, otherUser);
    ASSERT_EQ(guard.claim(), SingleInstanceGuard::Claim::FirstInstance);
    int shows = 0;
    QObject::connect(&guard, &SingleInstanceGuard::showRequested, [&] { ++shows; });

    EXPECT_EQ(exchange(endpoint(), {"show"}), QByteArray());
    EXPECT_EQ(shows, 0);

    SingleInstanceGuard::Timing timing;
    timing.askLimit = 2s;
    EXPECT_EQ(claimFromAnotherProcess(endpoint(), timing, otherUser), SingleInstanceGuard::Claim::HeldByOtherProgram);
}

// A socket left behind by an instance that ended without removing it: the
// next start takes the endpoint over.
TEST_F(InstanceTest, ASocketLeftByAnEndedInstanceIsTakenOver) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(endpoint()).absolutePath()));
    // Raw calls are used because closing a bound Unix socket leaves its file in the folder,
    // whereas a QLocalServer removes the file when it closes.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(endpoint());
    // Strictly less keeps one byte of `sun_path` free; the struct is zeroed, so that byte ends the
    // path.
    ASSERT_LT(size_t(path.size()), sizeof(address.sun_path));
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
    ::close(fd);
    ASSERT_TRUE(QFileInfo::exists(endpoint()));

    SingleInstanceGuard guard(endpoint(), patientTiming());
    EXPECT_EQ(guard.claim(), SingleInstanceGuard::Claim::FirstInstance) << guard.errorString().toStdString();
    // Claiming alone would not show that the new socket works; a later start that gets its answer
    // does.
    EXPECT_EQ(claimFromAnotherProcess(endpoint()), SingleInstanceGuard::Claim::OtherInstanceShown);
}

// Something other than this program at the endpoint: the later start must
// not take it for a running instance.
struct HolderCase {
    const char *name;
    QByteArray answer; // empty: accepts and stays silent
};

class EndpointHolders : public InstanceTest, public ::testing::WithParamInterface<HolderCase> {};

TEST_P(EndpointHolders, ALaterStartLearnsThatAnotherProgramHoldsTheEndpoint) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(endpoint()).absolutePath()));
    QLocalServer holder;
    ASSERT_TRUE(holder.listen(endpoint()));
    const QByteArray answer = GetParam().answer;
    QObject::connect(&holder, &QLocalServer::newConnection, [&] {
        while (QLocalSocket *socket = holder.nextPendingConnection())
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket, answer] {
                socket->readAll();
                if (!answer.isEmpty()) socket->write(answer);
            });
    });
    SingleInstanceGuard::Timing timing;
    // A holder that stays silent is recognised by waiting out the limit, so the limit is short
    // here.
    timing.askLimit = 200ms;
    EXPECT_EQ(claimFromAnotherProcess(endpoint(), timing), SingleInstanceGuard::Claim::HeldByOtherProgram);
}

// The answers miss `shown` in different ways: `nope!` has five bytes too but other content, and
// `show` is its first four bytes with nothing after them, so a matching beginning must not be
// enough.
INSTANTIATE_TEST_SUITE_P(SingleInstanceGuard, EndpointHolders,
                         ::testing::Values(HolderCase{"SilentAcceptor", ""}, HolderCase{"OtherAnswer", "nope!"},
                                           HolderCase{"ShortAnswer", "show"}),
                         [](const auto &info) { return std::string(info.param.name); });

// Run by `AnotherLocalUser` as user nobody: knocks at the endpoint it is
// given and prints what came back.
constexpr const char *kKnockVariable = "VELORIN_TEST_KNOCK_ENDPOINT";

TEST(ForeignKnock, KnocksAsAnotherUser) {
    const QString endpoint = qEnvironmentVariable(kKnockVariable);
    // The variable is also the switch: in a normal run it is not set and this test steps aside.
    if (endpoint.isEmpty()) GTEST_SKIP() << "run by AnotherLocalUser only";
    QLocalSocket socket;
    socket.connectToServer(endpoint);
    if (!socket.waitForConnected(5000)) {
        // The printed line is the result the parent process reads. The tests compare its beginning
        // and end, so the wording has to change on both sides together.
        std::printf("knock: not connected: %s\n", qPrintable(socket.errorString()));
        return;
    }
    socket.write(SingleInstanceGuard::kShowRequest);
    socket.waitForBytesWritten(5000);
    QByteArray answer;
    while (socket.waitForReadyRead(5000)) answer += socket.readAll();
    // The loop above ends on a close and also after 5 s of silence; the state tells the two apart.
    const bool closed = socket.state() == QLocalSocket::UnconnectedState;
    std::printf("knock: answer '%s'%s\n", answer.constData(), closed ? ", closed by the instance" : "");
}

// Another local user, really another uid (setpriv as root): it cannot reach
// this user's instance, neither through the folder the guard keeps private,
// nor when the folder and the socket are opened to everyone, for the
// instance then checks who connects.
class AnotherLocalUser : public FirstInstance {
protected:
    static constexpr const char *kNobody = "65534";

    void SetUp() override {
        FirstInstance::SetUp();
        QProcess probe;
        // Running `test -r` under the other uid answers two questions at once: whether setpriv may
        // switch users here, and whether that user can read this binary. If setpriv is missing,
        // `waitForFinished` returns false.
        probe.start(QStringLiteral("setpriv"), switchTo({QStringLiteral("test"), QStringLiteral("-r"),
                                                          QCoreApplication::applicationFilePath()}));
        if (!probe.waitForFinished(10000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
            GTEST_SKIP() << "setpriv cannot run this test program as another user here (needs root and a "
                            "build folder others may read)";
    }

    static QStringList switchTo(QStringList command) {
        // Supplementary groups are cleared too, since those of root would otherwise stay with the
        // process and could open a folder by its group rights.
        return QStringList{QStringLiteral("--reuid=%1").arg(QLatin1String(kNobody)),
                           QStringLiteral("--regid=%1").arg(QLatin1String(kNobody)), QStringLiteral("--clear-groups"),
                           QStringLiteral("--")} +
               command;
    }

    // What the knock of the other user printed.
    QString knockAsNobody() {
        QProcess knock;
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QLatin1String(kKnockVariable), endpoint());
        knock.setProcessEnvironment(environment);
        knock.start(QStringLiteral("setpriv"),
                    switchTo({QCoreApplication::applicationFilePath(),
                              QStringLiteral("--gtest_filter=ForeignKnock.KnocksAsAnotherUser")}));
        EXPECT_TRUE(knock.waitForStarted(10000));
        // `waitForFinished` would block this thread, and the guard that has to deal with the knock
        // lives on this thread's event loop.
        EXPECT_TRUE(test::waitUntil([&] { return knock.state() == QProcess::NotRunning; }, 60s));
        const QString out = QString::fromUtf8(knock.readAllStandardOutput());
        const auto at = out.indexOf(QStringLiteral("knock: "));
        // The child is a gtest run that prints lines of its own around the knock. The text from
        // `knock: ` to the end of that line is kept; without a match the full output comes back,
        // so that a failed expectation shows it.
        return at < 0 ? out : out.mid(at).section(QLatin1Char('\n'), 0, 0);
    }

    void openToEveryone() {
        // Walks up from the socket over `run/velorin` and `run` to the temporary folder, since one
        // closed folder on the way would stop the other user before the uid check. It has to run
        // after the claim, which makes the folder private.
        for (QString path = endpoint(); path.startsWith(tempDir()); path = QFileInfo(path).absolutePath())
            ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::Permissions(0x7777))) << path.toStdString();
        ASSERT_TRUE(QFile::setPermissions(tempDir(), QFileDevice::Permissions(0x7777)));
    }
};

TEST_F(AnotherLocalUser, CannotEnterTheFolderOfTheEndpoint) {
    // Others may now pass through the two upper folders, so the `velorin` folder is the barrier
    // left to stop the knock.
    ASSERT_TRUE(QFile::setPermissions(tempDir(), QFileDevice::Permissions(0x7755)));
    ASSERT_TRUE(QFile::setPermissions(tempPath(QStringLiteral("run")), QFileDevice::Permissions(0x7755)));
    EXPECT_TRUE(knockAsNobody().startsWith(QStringLiteral("knock: not connected"))) << knockAsNobody().toStdString();
    EXPECT_EQ(shows, 0);
}

TEST_F(AnotherLocalUser, IsDroppedUnheardWhenTheFolderIsOpen) {
    openToEveryone();
    const QString knocked = knockAsNobody();
    // A knock that did not connect would pass this line as well. The ending checked next is
    // printed after a connection was made, so together they show a client that got in and was
    // turned away.
    EXPECT_FALSE(knocked.contains(QStringLiteral("shown"))) << knocked.toStdString();
    // Closed, the connection can bring nothing more.
    EXPECT_TRUE(knocked.endsWith(QStringLiteral("closed by the instance"))) << knocked.toStdString();
    EXPECT_EQ(shows, 0);
}

} // namespace
} // namespace velorin
