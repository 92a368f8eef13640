#include "support/build_paths.h"
#include "support/wait_for.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velorin::test {
namespace {

// How long a script may take on a loaded machine.
constexpr std::chrono::milliseconds kScriptLimit{60000};

// The package manager as scripts/setup asks it: every package is installed
// but those named in $ABSENT (unknown) and $REMOVED (only its configuration
// left). It answers each package in the format asked for.
const QByteArray kPackageQuery = R"(fmt=""
packages=()
for a in "$@"; do
  case "$a" in
    -W) ;;
    -f=*) fmt="${a#-f=}" ;;
    *) packages+=("$a") ;;
  esac
done
status=0
for p in "${packages[@]}"; do
  case " $ABSENT " in *" $p "*) echo "dpkg-query: no packages found matching $p" >&2; status=1; continue ;; esac
  s="install ok installed"
  case " $REMOVED " in *" $p "*) s="deinstall ok config-files" ;; esac
  line=${fmt//'${Package}'/$p}
  printf '%b' "${line//'${Status}'/$s}"
done
exit $status
)";

// A copy of the project's scripts in a folder of the test's own, run with
// stand-ins for the commands they call first on PATH; each stand-in notes
// how it was called.
class ScriptCopyTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_root.isValid());
        ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("scripts"))));
        ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("stand-ins"))));
        ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("calls"))));
        standIn(QStringLiteral("dpkg-query"), kPackageQuery);
        // With an empty body apt-get only notes its call and succeeds. sudo passes its arguments
        // on as a command, which is again looked up on PATH, so apt-get run through sudo is noted
        // under apt-get too.
        standIn(QStringLiteral("apt-get"), {});
        standIn(QStringLiteral("sudo"), "exec \"$@\"\n");
    }

    QString path(const QString &relative) const { return QDir(m_root.path()).filePath(relative); }

    void copyScript(const QString &name) const {
        const QString copy = path(QStringLiteral("scripts/") + name);
        // The permissions are copied as well, and run() starts the copy directly, so the script
        // has to be executable in the source folder.
        ASSERT_TRUE(QFile::copy(QDir(sourceDir()).filePath(QStringLiteral("scripts/") + name), copy));
    }

    void executable(const QString &relative, const QByteArray &body) const {
        QFile file(path(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/bash\n" + body);
        file.close();
        // A newly written file is not executable, and without this bit neither the shell nor
        // QProcess could start it.
        ASSERT_TRUE(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    }

    // A command on PATH that notes its arguments, then runs `body`.
    void standIn(const QString &command, const QByteArray &body) const {
        // The note comes before the body, so a call is kept even when the body fails or, as with
        // sudo, replaces the shell by exec. "$*" joins the arguments with spaces: apt-get update
        // -q becomes the line "update -q".
        executable(QStringLiteral("stand-ins/") + command,
                   "echo \"$*\" >> \"$CALLS/" + command.toUtf8() + "\"\n" + body);
    }

    // The arguments of each call of the stand-in `command`, in order.
    std::vector<std::string> callsOf(const QString &command) const {
        QFile calls(path(QStringLiteral("calls/") + command));
        // The file comes into being with the first call, so a missing one means that the command
        // was not called.
        if (!calls.open(QIODevice::ReadOnly)) return {};
        std::vector<std::string> lines;
        // The newline after the last call leaves an empty piece at the end, which is dropped.
        for (const auto &line : calls.readAll().split('\n'))
            if (!line.isEmpty()) lines.push_back(line.toStdString());
        return lines;
    }
    void forgetCalls() const {
        QDir calls(path(QStringLiteral("calls")));
        ASSERT_TRUE(calls.removeRecursively() && calls.mkpath(QStringLiteral(".")));
    }

    struct Run {
        // Stays -1 when the script did not start or was killed at the limit, so such a run cannot
        // pass for a success.
        int exitCode = -1;
        QString output;
    };
    // Runs the copy of scripts/`script` to its end, `variables` added to its environment.
    Run run(const QString &script, const QStringList &arguments, const QStringList &variables = {}) const {
        QProcess process;
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PATH"),
                           path(QStringLiteral("stand-ins")) + QLatin1Char(':') + environment.value(QStringLiteral("PATH")));
        environment.insert(QStringLiteral("CALLS"), path(QStringLiteral("calls")));
        // Splits at the first '=' only: "ABSENT=xvfb" sets ABSENT to "xvfb", and any further '='
        // stays in the value.
        for (const QString &variable : variables)
            environment.insert(variable.section(QLatin1Char('='), 0, 0), variable.section(QLatin1Char('='), 1));
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(path(QStringLiteral("scripts/") + script), arguments);
        Run result;
        // The start is checked first, because a process that never started is also NotRunning and
        // would look like one that has ended.
        if (!process.waitForStarted() ||
            !waitUntil([&] { return process.state() == QProcess::NotRunning; }, kScriptLimit)) {
            process.kill();
            // Waits for the killed process to be gone before `process` is destroyed.
            process.waitForFinished();
            ADD_FAILURE() << script.toStdString() << " did not end";
            return result;
        }
        result.exitCode = process.exitCode();
        result.output = QString::fromUtf8(process.readAll());
        return result;
    }

private:
    // Deleted with the fixture, which gtest makes anew for each test, so no notes or build folders
    // pass from one test to the next.
    QTemporaryDir m_root;
};

class SetupScriptTest : public ScriptCopyTest {
protected:
    void SetUp() override {
        ScriptCopyTest::SetUp();
        copyScript(QStringLiteral("setup"));
    }
};

TEST_F(SetupScriptTest, WithEveryPackageInstalledItAsksOnceAndInstallsNothing) {
    const auto done = run(QStringLiteral("setup"), {});
    EXPECT_EQ(done.exitCode, 0) << done.output.toStdString();
    EXPECT_EQ(callsOf(QStringLiteral("dpkg-query")).size(), 1u) << "one query for all packages";
    EXPECT_EQ(callsOf(QStringLiteral("apt-get")), std::vector<std::string>());
}

TEST_F(SetupScriptTest, ItInstallsExactlyThePackagesNotInstalled) {
    // Covers both ways of not being installed: for xvfb the query prints an error and ends with 1,
    // for tzdata it answers "deinstall ok config-files". Whole lines are compared below, so the
    // order of the names counts too.
    const auto done = run(QStringLiteral("setup"), {}, {QStringLiteral("ABSENT=xvfb"), QStringLiteral("REMOVED=tzdata")});
    EXPECT_EQ(done.exitCode, 0) << done.output.toStdString();
    EXPECT_EQ(callsOf(QStringLiteral("apt-get")),
              std::vector<std::string>({"update -q", "install -y -q --no-install-recommends xvfb tzdata"}));
}

class RunScriptTest : public ScriptCopyTest {
protected:
    void SetUp() override {
        ScriptCopyTest::SetUp();
        copyScript(QStringLiteral("setup"));
        copyScript(QStringLiteral("run"));
        // Only prints its arguments; cmakeCallsOfALocalRun() looks for that line in the output.
        executable(QStringLiteral("scripts/trial"), "echo \"trial $*\"\n");
        QFile presets(path(QStringLiteral("CMakePresets.json")));
        ASSERT_TRUE(presets.open(QIODevice::WriteOnly));
        // Configuring writes the build folder's build.ninja.
        standIn(QStringLiteral("cmake"),
                "if [ \"$1\" = --preset ]; then mkdir -p \"build/$2\" && touch \"build/$2/build.ninja\"; fi\n");
    }

    std::vector<std::string> cmakeCallsOfALocalRun() const {
        // Only the notes are cleared. The build folder stays, so each call shows what a run does
        // with what the run before it left behind.
        forgetCalls();
        const auto done = run(QStringLiteral("run"), {QStringLiteral("local")});
        EXPECT_EQ(done.exitCode, 0) << done.output.toStdString();
        const QString trial = QStringLiteral("trial build/dev ") + path(QStringLiteral("build/dev/local-profile"));
        EXPECT_TRUE(done.output.contains(trial))
            << done.output.toStdString();
        return callsOf(QStringLiteral("cmake"));
    }
};

TEST_F(RunScriptTest, ItConfiguresOnlyANewBuildFolderOrChangedPresetsAndLeavesTheRestToTheBuild) {
    const std::string configure = "--preset dev";
    const std::string build = "--build --preset dev --target velorin app velorin_test_relay velorin_simulated_phone";
    using Calls = std::vector<std::string>;
    EXPECT_EQ(cmakeCallsOfALocalRun(), Calls({configure, build})) << "a new build folder";
    EXPECT_EQ(cmakeCallsOfALocalRun(), Calls({build})) << "nothing changed";

    QFile presets(path(QStringLiteral("CMakePresets.json")));
    // ReadWrite because setFileTime() needs an open file.
    ASSERT_TRUE(presets.open(QIODevice::ReadWrite));
    // A minute ahead, so that the presets are clearly newer than a build.ninja written a moment
    // ago, however coarse the file times are.
    ASSERT_TRUE(presets.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
    presets.close();
    EXPECT_EQ(cmakeCallsOfALocalRun(), Calls({configure, build})) << "changed presets";
}

} // namespace
} // namespace velorin::test
