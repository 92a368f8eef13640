/*
 * Runs LoadingFlow end to end against a local relay host that serves a version file and an
 * installer, with the system's installer, URL opening and process exit replaced by recorders. Each
 * flow first reads the version file, then may probe the installer, and leaves the splash either
 * done or with an offer. From an offer the tests go on to postpone, download or open the guide.
 * Preferences, clock and launcher belong to the fixture and are handed to each flow, so a second
 * flow in the same test behaves like a restart of the program. The host and launcher must be set
 * up before the step that uses them.
 */
#include "ui/auth/installer_launcher.h"
#include "ui/auth/loading_flow.h"
#include "ui/auth/update_checker.h"

#include "core/utils/preferences.h"
#include "support/fakes/fixed_locale.h"
#include "support/fakes/manual_clock.h"
#include "support/log_capture.h"
#include "support/relay/relay_update_host.h"
#include "support/temp_dir.h"
#include "support/wait_for.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace velorin {
namespace {

using namespace std::chrono_literals;
using Step = LoadingFlow::Step;

// Too large for 32 bits, hence qint64. The request test expects this exact number in the query
// strings, so it relies on the clock standing still until a test sets it.
constexpr qint64 kStartMs = 1'760'000'000'000;
constexpr qint64 kHourMs = 3'600'000;

// Records what the dialog asked of the system's installer.
class FakeLauncher : public InstallerLauncher {
public:
    // An empty result lets the flow go on to open(); a text stops it there and ends up in the
    // dialog's error after "The installer could not be started: ".
    std::optional<QString> verify(const QString &path) override {
        verified.append(path);
        fileAtVerify = QFile::exists(path);
        return verifyFailure;
    }
    std::optional<QString> open(const QString &path) override {
        opened.append(path);
        return openFailure;
    }

    // Both failures start empty, so by default the installer verifies and opens. A test sets them
    // before calling download().
    std::optional<QString> verifyFailure;
    std::optional<QString> openFailure;
    QStringList verified;
    QStringList opened;
    bool fileAtVerify = false;
};

// Holds everything that outlives a single flow. Counters and recorded calls add up over all flows
// of one test, so expectations on them are totals.
class UpdateFlowTest : public test::TempDirTest {
protected:
    // By default the host announces 1.4.3+143 while start() reports 1.4.2 build 142 as installed,
    // so a flow ends in an offer unless a test changes something. The host has to listen before
    // start(), which reads its port.
    void SetUp() override {
        TempDirTest::SetUp();
        ASSERT_TRUE(host.listen());
        host.setVersionFile(QByteArray("1.4.3+143\n"));
        // The download tests count on this size: they expect 300'000 bytes at the end, and a pause
        // after 100'000 leaves 200'000 still to come.
        host.setInstaller(QByteArray(300'000, 'x'));
        QDir().mkpath(temporaryDir());
    }

    QString temporaryDir() const { return tempPath(QStringLiteral("tmp")); }

    // A start of the program: a new flow over the same preferences.
    std::unique_ptr<LoadingFlow> start(LoadingFlow::Timing timing = {}) {
        LoadingFlow::Services services;
        // The same preferences object goes to each flow, which is how a snooze written by one is
        // seen by the next.
        services.preferences = preferences;
        services.endpoint = ServerEndpoint::loopback(host.port());
        services.package = PackageInfo{QStringLiteral("1.4.2"), QStringLiteral("142")};
        services.temporaryDir = temporaryDir();
        services.launcher = launcher;
        // These two callbacks only record. A real exit would end the test program before it could
        // check anything.
        services.openUrl = [this](const QUrl &url) { openedUrls.append(url); };
        services.exitProcess = [this](int code) { exitCodes.push_back(code); };
        services.clock = clock;
        services.locale = locale;
        // Overrides whatever delay the caller passed, so tests that wait for the exit code do not
        // sit through it.
        timing.exitDelay = 0ms;
        auto flow = std::make_unique<LoadingFlow>(std::move(services), timing, [this] { ++doneCalls; });
        flow->start();
        return flow;
    }

    // Until the flow finished or shows the dialog.
    static bool settled(LoadingFlow &flow) {
        // Leaving the splash says nothing about the outcome, so callers still have to check
        // step(). The result is false when the wait gave up.
        return test::waitUntil([&] { return flow.step() != Step::splash; });
    }

    // Writes the same two keys that postpone() fills, the version and the time of the dismissal,
    // without needing an earlier flow to do it.
    void snoozeStored(const QString &version, qint64 atMs) {
        preferences->setString(UpdateChecker::kSnoozedVersionKey, version);
        preferences->setInt(UpdateChecker::kSnoozedAtKey, atMs);
    }

    test::RelayUpdateHost host;
    std::shared_ptr<Preferences> preferences = std::make_shared<Preferences>(
        tempPath(QStringLiteral("shared_preferences.json")), Preferences::Timing{1h, 1h});
    std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>(kStartMs);
    std::shared_ptr<test::FixedLocale> locale = std::make_shared<test::FixedLocale>(QLocale(QLocale::English));
    // Resetting this before start() hands the flow a null launcher, which stands for a system that
    // runs no installer.
    std::shared_ptr<FakeLauncher> launcher = std::make_shared<FakeLauncher>();
    QList<QUrl> openedUrls;
    std::vector<int> exitCodes;
    int doneCalls = 0;
};

// One row of the decision table: what the host answers, and what the flow must then decide, store,
// request and log. An empty status leaves the host's normal answer in place.
struct CheckCase {
    const char *name;
    QByteArray versionFile;
    std::optional<int> headStatus;
    std::optional<int> getStatus;
    Step expected;
    // The snooze of another version stored before: kept or removed.
    bool snoozeKept;
    // Zero when the HEAD probe settled the matter or no probe was made, one when a refused HEAD
    // was followed by a GET.
    int installerGets;
    // May contain %1, which the test replaces with the port the host got for this run.
    const char *logLine;
    // Where the system runs no installer, the offer opens the download page.
    bool systemHasInstaller = true;
};

// GoogleTest finds this overload by the argument's type and prints the row's name in failures
// instead of a dump of its bytes.
void PrintTo(const CheckCase &c, std::ostream *os) {
    *os << c.name;
}

// The fixture already derives from a test class, so the parameter comes in through
// WithParamInterface; TestWithParam would bring a second Test base.
class UpdateCheckTable : public UpdateFlowTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(UpdateCheckTable, DecidesFromTheVersionFileAndTheInstallerProbes) {
    const auto &c = GetParam();
    host.setVersionFile(c.versionFile);
    host.setInstallerStatuses(c.headStatus, c.getStatus);
    // Must come before start(), which copies the pointer into the services.
    if (!c.systemHasInstaller) launcher.reset();
    // The snooze is only an hour old but names 1.4.0, which no row publishes, so it cannot hold
    // back an offer. It is there to show whether the check clears it.
    snoozeStored(QStringLiteral("1.4.0"), kStartMs - kHourMs);
    // Created before the flow, so lines logged while it starts are caught too.
    test::LogCapture log;
    auto flow = start();
    ASSERT_TRUE(settled(*flow));
    EXPECT_EQ(flow->step(), c.expected);
    // The callback belongs to the end of the flow: a flow that shows the offer must not have
    // called it yet.
    EXPECT_EQ(doneCalls, c.expected == Step::done ? 1 : 0);
    EXPECT_EQ(preferences->contains(UpdateChecker::kSnoozedVersionKey), c.snoozeKept);
    EXPECT_EQ(preferences->contains(UpdateChecker::kSnoozedAtKey), c.snoozeKept);
    EXPECT_EQ(host.count(QStringLiteral("GET"), test::RelayUpdateHost::kInstallerPath), c.installerGets);
    // Without a launcher the installer is not probed at all, so even the cheaper HEAD must be
    // missing.
    if (!c.systemHasInstaller) {
        EXPECT_EQ(host.count(QStringLiteral("HEAD"), test::RelayUpdateHost::kInstallerPath), 0);
    }
    const QString line = QString::fromUtf8(c.logLine).arg(host.port());
    EXPECT_TRUE(log.contains(line)) << line.toStdString() << "\n" << log.lines().join(QLatin1Char('\n')).toStdString();
    // The offered version has no trailing newline, although the first row's file ends with one.
    if (c.expected == Step::updateAvailable) {
        EXPECT_EQ(flow->offeredVersion(), QStringLiteral("1.4.3+143"));
    }
}

// An equal version removes the old snooze, while the other outcomes keep it. A blank body trims to
// an empty version and offers nothing. The long file has 9 + 5000 = 5009 bytes, over the limit of
// 4096, so it fails although its start is a valid newer version. A HEAD answered with 405 is
// enough for an offer without a GET, 404 is checked again by a GET whose 206 counts as present,
// and 410 twice means not there. With no installer on the system, the same 410 pair does not
// matter.
INSTANTIATE_TEST_SUITE_P(
    LoadingFlow, UpdateCheckTable,
    ::testing::Values(
        CheckCase{"NewerAndHead200", "1.4.3+143\n", std::nullopt, std::nullopt, Step::updateAvailable, true, 0,
                  "[Velorin update] version.txt = \"1.4.3+143\""},
        CheckCase{"EqualVersion", "1.4.2+142", std::nullopt, std::nullopt, Step::done, false, 0,
                  "[Velorin update] version.txt = \"1.4.2+142\""},
        CheckCase{"BlankBody", " \r\n\t\n", std::nullopt, std::nullopt, Step::done, true, 0,
                  "[Velorin update] version.txt = \"\""},
        CheckCase{"VersionFileLongerThanAnyVersion", QByteArray("1.4.3+143") + QByteArray(5000, ' '), std::nullopt,
                  std::nullopt, Step::done, true, 0,
                  "[Velorin update] Update check failed: the answer is longer than 4096 bytes"},
        CheckCase{"Head405", "1.4.3+143", 405, std::nullopt, Step::updateAvailable, true, 0,
                  "[Velorin update] version.txt = \"1.4.3+143\""},
        CheckCase{"Head404Get206", "1.4.3+143", 404, 206, Step::updateAvailable, true, 1,
                  "[Velorin update] version.txt = \"1.4.3+143\""},
        CheckCase{"Both410", "1.4.3+143", 410, 410, Step::done, true, 1,
                  "[Velorin update] http://127.0.0.1:%1/wp-content/uploads/Velorin-Setup.exe is not there yet "
                  "(410/410)."},
        CheckCase{"Both410SaysWhyNothingIsOffered", "1.4.3+143", 410, 410, Step::done, true, 1,
                  "[Velorin update] Announced version has no installer yet -- not offering it."},
        CheckCase{"NoInstallerHereOffersFromTheVersionFileAlone", "1.4.3+143", 410, 410, Step::updateAvailable, true,
                  0, "[Velorin update] version.txt = \"1.4.3+143\"", false},
        CheckCase{"NoInstallerHereEqualVersion", "1.4.2+142", std::nullopt, std::nullopt, Step::done, false, 0,
                  "[Velorin update] version.txt = \"1.4.2+142\"", false}),
    [](const auto &info) { return std::string(info.param.name); });

// Each probe of an installer that is not there yet ends its reply once:
// the network stack says when one ends twice. A few starts, as the second
// end only comes when the failure was already on its way.
TEST_F(UpdateFlowTest, AnInstallerNotThereYetEndsEachProbesReplyOnce) {
    // Both methods must fail, so that every start goes through the HEAD and then the GET before
    // giving up.
    host.setInstallerStatuses(404, 404);
    test::LogCapture log;
    for (int start = 0; start < 5; ++start) {
        auto flow = this->start();
        ASSERT_TRUE(settled(*flow));
        EXPECT_EQ(flow->step(), Step::done);
    }
    // Shows that all five starts really reached the failed probes; otherwise the zero below would
    // prove nothing.
    EXPECT_EQ(log.count(QStringLiteral("[Velorin update] Announced version has no installer yet")), 5);
    EXPECT_EQ(log.count(QStringLiteral("this method must only be called once")), 0)
        << log.lines().join(QLatin1Char('\n')).toStdString();
}

TEST_F(UpdateFlowTest, EachRequestGetsAFreshTimeQueryAndNoAuthorisation) {
    auto flow = start();
    ASSERT_TRUE(settled(*flow));
    // An assertion, as the lines below index both requests: the version file comes first, then a
    // single HEAD.
    ASSERT_EQ(host.requests().size(), 2u);
    const auto &version = host.requests()[0];
    EXPECT_EQ(version.path, test::RelayUpdateHost::kVersionPath);
    // The clock's time serves as the changing value, under the name t for the version file and
    // tmstv for the installer probe.
    EXPECT_EQ(version.query.queryItemValue(QStringLiteral("t")), QString::number(kStartMs));
    const auto &probe = host.requests()[1];
    EXPECT_EQ(probe.method, QStringLiteral("HEAD"));
    EXPECT_EQ(probe.query.queryItemValue(QStringLiteral("tmstv")), QString::number(kStartMs));
    for (const auto &request : host.requests()) EXPECT_TRUE(request.authorization.isEmpty());
}

// The host accepts the request but never answers, so only the 100 ms cap can end the splash. It
// ends as done, without an offer.
TEST_F(UpdateFlowTest, AnUnansweringHostEndsTheSplashAtTheCapWithTheTimeOutLine) {
    host.setSilent(true);
    test::LogCapture log;
    LoadingFlow::Timing timing;
    timing.checkCap = 100ms;
    auto flow = start(timing);
    ASSERT_TRUE(test::waitUntil([&] { return doneCalls == 1; }));
    EXPECT_EQ(flow->step(), Step::done);
    EXPECT_TRUE(log.contains(QStringLiteral("[Velorin update] Update check timed out.")));
    // Going away aborts the check that still waits.
    flow.reset();
    // Destroying the flow with its check still pending must not report done a second time.
    EXPECT_EQ(doneCalls, 1);
}

// Postponing finishes the flow and stores the full offered version with the clock's time. The
// restarts then read that one snooze.
TEST_F(UpdateFlowTest, LaterPostponesThatVersionForADay) {
    auto first = start();
    ASSERT_TRUE(settled(*first));
    ASSERT_EQ(first->step(), Step::updateAvailable);
    first->postpone();
    EXPECT_EQ(first->step(), Step::done);
    EXPECT_EQ(doneCalls, 1);
    EXPECT_EQ(preferences->getString(UpdateChecker::kSnoozedVersionKey), QStringLiteral("1.4.3+143"));
    EXPECT_EQ(preferences->getInt(UpdateChecker::kSnoozedAtKey), kStartMs);

    struct Restart {
        const char *name;
        qint64 afterMs;
        QByteArray published;
        Step expected;
    };
    // The snooze holds for less than 24 hours: at 23 hours nothing is offered, at exactly 24 it
    // is. It covers only the version it names, and one that lies in the future after the clock
    // went back an hour does not count, or it could silence offers for longer than a day.
    const Restart restarts[] = {
        {"the next day's first hours", 23 * kHourMs, "1.4.3+143", Step::done},
        {"another version at once", kHourMs, "1.4.4+144", Step::updateAvailable},
        {"after the day", 24 * kHourMs, "1.4.3+143", Step::updateAvailable},
        {"a clock set back before the snooze", -kHourMs, "1.4.3+143", Step::updateAvailable},
    };
    for (const auto &restart : restarts) {
        // Each time is counted from kStartMs, when the snooze was stored, and not from the
        // previous row. No row postpones again, so the snooze stays the same throughout.
        clock->set(kStartMs + restart.afterMs);
        host.setVersionFile(restart.published);
        test::LogCapture log;
        auto again = start();
        ASSERT_TRUE(settled(*again)) << restart.name;
        EXPECT_EQ(again->step(), restart.expected) << restart.name;
        if (restart.expected == Step::done) {
            EXPECT_TRUE(log.contains(QStringLiteral("[Velorin update] 1.4.3+143 was dismissed recently, not asking again.")))
                << restart.name;
        }
    }
}

TEST_F(UpdateFlowTest, TheUpdateDownloadsVerifiesStartsTheInstallerAndEndsTheProcess) {
    // A leftover from an earlier download, with other letter case and a copy number. The new
    // download has to clear it away although the name is not an exact match.
    QFile old(QDir(temporaryDir()).filePath(QStringLiteral("velorin-setup (2).exe")));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    // Closed before the flow runs, since Windows refuses to delete a file that is still open.
    old.close();
    auto flow = start();
    ASSERT_TRUE(settled(*flow));
    flow->download();
    EXPECT_TRUE(flow->isDownloading());
    // The exit comes last, after verifying and opening, so once it is recorded the checks below
    // need no further waiting.
    ASSERT_TRUE(test::waitUntil([&] { return !exitCodes.empty(); }));
    EXPECT_EQ(exitCodes, std::vector<int>{0});
    const QString installer = QDir(temporaryDir()).filePath(QStringLiteral("Velorin-Setup.exe"));
    EXPECT_EQ(launcher->verified, QStringList{installer});
    EXPECT_EQ(launcher->opened, QStringList{installer});
    EXPECT_FALSE(QFile::exists(old.fileName()));
    QFile downloaded(installer);
    ASSERT_TRUE(downloaded.open(QIODevice::ReadOnly));
    EXPECT_EQ(downloaded.readAll().size(), 300'000);
    EXPECT_DOUBLE_EQ(flow->progress(), 1.0);
    EXPECT_EQ(flow->bytesReceived(), 300'000);
}

// All rows run on one flow, so each download() after the first is also a retry from the failed
// state before it.
TEST_F(UpdateFlowTest, EachFailureOfTheDownloadShowsItsTextAndCanBeRetried) {
    struct Case {
        const char *name;
        std::optional<int> getStatus;
        std::optional<QString> verifyFailure;
        std::optional<QString> openFailure;
        QString errorText;
        // True when the download itself failed, false when the launcher refused. The same value
        // tells whether "Download failed: " must be logged.
        bool link;
        // A file that failed verification is removed, while one that verified but could not be
        // opened stays on disk.
        bool installerKept;
        std::optional<test::RelayHttpServer::Cut> cut = std::nullopt;
    };
    const Case cases[] = {
        {"installer missing", 404, std::nullopt, std::nullopt,
         QStringLiteral("The installer is not on the server yet. The new version has been announced but its file has "
                        "not finished uploading. Try again a little later."),
         true, false},
        {"server failure", 500, std::nullopt, std::nullopt,
         QStringLiteral("The update could not be downloaded. Check your connection and try again."), true, false},
        {"signature refused", std::nullopt, QStringLiteral("not signed by the publisher"), std::nullopt,
         QStringLiteral("The installer could not be started: not signed by the publisher"), false, false},
        {"opener failed", std::nullopt, std::nullopt, QStringLiteral("no program"),
         QStringLiteral("The installer could not be started: no program"), false, true},
        // Half of the announced installer, then the connection ends: nothing is kept or started.
        {"cut short, closed", std::nullopt, std::nullopt, std::nullopt,
         QStringLiteral("The update could not be downloaded. Check your connection and try again."), true, false,
         test::RelayHttpServer::Cut::Close},
        {"cut short, reset", std::nullopt, std::nullopt, std::nullopt,
         QStringLiteral("The update could not be downloaded. Check your connection and try again."), true, false,
         test::RelayHttpServer::Cut::Reset},
    };
    auto flow = start();
    ASSERT_TRUE(settled(*flow));
    for (const auto &c : cases) {
        // All four settings are written for each row, including the empty ones, so that no failure
        // carries over into the next.
        host.setInstallerStatuses(std::nullopt, c.getStatus);
        host.setInstallerCut(c.cut);
        launcher->verifyFailure = c.verifyFailure;
        launcher->openFailure = c.openFailure;
        test::LogCapture log;
        flow->download();
        // download() sets the downloading state before it returns, so this wait cannot pass before
        // the attempt has begun.
        ASSERT_TRUE(test::waitUntil([&] { return !flow->isDownloading(); })) << c.name;
        EXPECT_EQ(flow->errorText(), c.errorText) << c.name;
        EXPECT_EQ(flow->showsDownloadPageLink(), c.link) << c.name;
        EXPECT_EQ(log.contains(QStringLiteral("[Velorin update] Download failed: ")), c.link) << c.name;
        EXPECT_EQ(QFile::exists(QDir(temporaryDir()).filePath(QStringLiteral("Velorin-Setup.exe"))), c.installerKept)
            << c.name;
    }
    // After six failures the process was never asked to exit, and the offer is still open.
    EXPECT_TRUE(exitCodes.empty());
    EXPECT_EQ(flow->step(), Step::updateAvailable);
}

// The offer still appears, but download() does nothing; the user is sent to the guide page
// instead.
TEST_F(UpdateFlowTest, WithoutAnInstallerOnThisSystemNothingIsDownloaded) {
    launcher.reset();
    auto flow = start();
    ASSERT_TRUE(settled(*flow));
    EXPECT_EQ(flow->step(), Step::updateAvailable);
    EXPECT_FALSE(flow->canInstall());
    flow->download();
    EXPECT_FALSE(flow->isDownloading());
    flow->openGuide();
    flow->openContactForm();
    const QString guide = QStringLiteral("http://127.0.0.1:%1/update-guide").arg(host.port());
    // The contact form is the same page with a fragment, so both addresses follow the host's port.
    EXPECT_EQ(openedUrls, (QList<QUrl>{QUrl(guide), QUrl(guide + QStringLiteral("#contact"))}));
    EXPECT_EQ(host.count(QStringLiteral("GET"), test::RelayUpdateHost::kInstallerPath), 0);
}

// With no length announced there is no total to divide by, so progress stays at 0.0 while the byte
// count grows. The pause holds the transfer at 100'000 bytes to make that state observable.
TEST_F(UpdateFlowTest, ADownloadWithoutATotalCountsBytesOnly) {
    host.setSendInstallerLength(false);
    host.setInstallerPause(100'000);
    auto flow = start();
    ASSERT_TRUE(settled(*flow));
    flow->download();
    ASSERT_TRUE(test::waitUntil([&] { return flow->bytesReceived() == 100'000; }));
    EXPECT_EQ(flow->progress(), 0.0);
    EXPECT_TRUE(flow->isDownloading());
    host.releaseInstaller();
    ASSERT_TRUE(test::waitUntil([&] { return !exitCodes.empty(); }));
    EXPECT_EQ(flow->bytesReceived(), 300'000);
}

TEST_F(UpdateFlowTest, AScreenThatGoesDuringTheDownloadAbortsItAndStartsNothing) {
    host.setSendInstallerLength(false);
    host.setInstallerPause(100'000);
    auto flow = start();
    ASSERT_TRUE(settled(*flow));
    flow->download();
    ASSERT_TRUE(test::waitUntil([&] { return flow->bytesReceived() == 100'000; }));
    const QString installer = QDir(temporaryDir()).filePath(LoadingFlow::installerFileName());
    // Proves that a partial file was on disk; without this its absence later would say nothing
    // about the abort.
    ASSERT_TRUE(QFile::exists(installer));
    // The flow goes while the host still holds back the rest. Releasing it first could let the
    // download finish and start the installer.
    flow.reset();
    host.releaseInstaller();
    // The download ends by taking its part of the installer away: nothing
    // can start it after that.
    EXPECT_TRUE(test::waitUntil([&] { return !QFile::exists(installer); })) << "the download went on";
    EXPECT_TRUE(launcher->verified.isEmpty());
    EXPECT_TRUE(exitCodes.empty());
}

} // namespace
} // namespace velorin
