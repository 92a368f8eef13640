#include "support/build_paths.h"
#include "support/local_trial.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace velorin::test {
namespace {

// How long a trial may take to start its relay and its stand-in program,
// and to end, on a loaded machine.
constexpr std::chrono::milliseconds kTrialLimit{60000};

// scripts/trial over a build folder of stand-ins: the real test relay, a
// phone that only waits, and a program that tells where it runs and what it
// was given, then waits for the end of its input.
class TrialScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_root.isValid());
        ASSERT_TRUE(QDir().mkpath(build()));
        ASSERT_TRUE(QFile::link(testRelayPath(), QDir(build()).filePath(QStringLiteral("velorin_test_relay"))));
        executable(QStringLiteral("velorin_simulated_phone"), "exec sleep infinity\n");
        executable(QStringLiteral("velorin"), "echo \"program in $PWD with: $*\"\nread -r _ || true\n");
    }

    void executable(const QString &name, const QByteArray &body) const {
        QFile file(QDir(build()).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n" + body);
        file.close();
        ASSERT_TRUE(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    }

    QString root() const { return m_root.path(); }
    QString build() const { return QDir(root()).filePath(QStringLiteral("build")); }
    QString profile() const { return QDir(root()).filePath(QStringLiteral("profile")); }
    LocalTrial::Start over(const QString &profileFolder) const { return {.build = build(), .profile = profileFolder}; }

    // The port the trial said its relay listens on; 0 when it said none.
    static quint16 relayPort(const LocalTrial &trial) {
        static const QRegularExpression told(QStringLiteral(R"(test relay on 127\.0\.0\.1:(\d+))"));
        const auto match = told.match(QString::fromStdString(trial.output()));
        return match.hasMatch() ? static_cast<quint16>(match.captured(1).toUInt()) : 0;
    }

    // Runs a trial whose program ends at once; answers the relay's port.
    quint16 runThrough(const QString &profileFolder) {
        LocalTrial trial(over(profileFolder));
        trial.endInput();
        EXPECT_EQ(trial.exitCode(kTrialLimit), 0) << trial.output();
        return relayPort(trial);
    }

private:
    QTemporaryDir m_root;
};

TEST_F(TrialScriptTest, ASecondTrialListensOnThePortOfTheFirstAndSaysSoWhenItCannot) {
    const quint16 first = runThrough(profile());
    ASSERT_NE(first, 0);
    EXPECT_EQ(runThrough(profile()), first) << "the program's stored addresses name the first port";

    // Something else holds the port now: the relay takes another and the
    // trial says what that costs.
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, first));
    LocalTrial third(over(profile()));
    third.endInput();
    EXPECT_EQ(third.exitCode(kTrialLimit), 0) << third.output();
    EXPECT_NE(relayPort(third), 0) << third.output();
    EXPECT_NE(relayPort(third), first);
    EXPECT_TRUE(third.hasPrinted(QStringLiteral("the test relay could not have port %1 of the last trial again").arg(first)))
        << third.output();
}

TEST_F(TrialScriptTest, ATrialStartedFromAnotherFolderTakesItsFoldersAndFilesFromThere) {
    LocalTrial trial({.build = QStringLiteral("build"), .profile = QStringLiteral("profile"),
                      .arguments = {QStringLiteral("photo.jpg")}, .workingDir = root()});
    trial.endInput();
    EXPECT_EQ(trial.exitCode(kTrialLimit), 0) << trial.output();
    EXPECT_TRUE(trial.hasPrinted(QStringLiteral("program in %1 with: photo.jpg").arg(root()))) << trial.output();
    EXPECT_TRUE(QFile::exists(QDir(profile()).filePath(QStringLiteral("relay.port")))) << trial.output();
}

TEST_F(TrialScriptTest, ASecondTrialOverTheSameProfileIsRefusedWhileTheFirstRuns) {
    LocalTrial first(over(profile()));
    ASSERT_TRUE(first.printed(QStringLiteral("program in"), kTrialLimit)) << first.output();
    const quint16 port = relayPort(first);

    LocalTrial second(over(profile()));
    EXPECT_EQ(second.exitCode(kTrialLimit), 1) << second.output();
    EXPECT_TRUE(second.hasPrinted(QStringLiteral("another trial is running over %1").arg(profile()))) << second.output();
    EXPECT_FALSE(second.hasPrinted(QStringLiteral("test relay on"))) << second.output();
    EXPECT_FALSE(first.hasEnded()) << first.output();

    // The lock goes with the first trial.
    first.endInput();
    EXPECT_EQ(first.exitCode(kTrialLimit), 0) << first.output();
    EXPECT_EQ(runThrough(profile()), port);
}

} // namespace
} // namespace velorin::test
