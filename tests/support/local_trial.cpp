/*
 * Starts the trial script under bash in its own process group and gathers its merged output
 * through the `readyRead` signal. The waiting methods poll that text or the process state up to a
 * limit, while commands go through a named pipe in the profile folder, apart from standard input.
 * The destructor ends the group if the script is still running.
 */
#include "support/local_trial.h"

#include "support/build_paths.h"
#include "support/process_group.h"
#include "support/wait_for.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace velorin::test {

LocalTrial::LocalTrial(const Start &start) : m_profile(start.profile) {
    m_process.setProcessEnvironment(start.environment);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    if (!start.workingDir.isEmpty()) m_process.setWorkingDirectory(start.workingDir);
    // A group of its own, so that nothing of it outlives the check.
    leadOwnGroup(m_process);
    // Connected before the start, so the first output is already collected.
    QObject::connect(&m_process, &QProcess::readyRead, &m_process,
                     [this] { m_output += QString::fromUtf8(m_process.readAll()); });
    m_process.start(QStringLiteral("bash"),
                    QStringList{QDir(sourceDir()).filePath(QStringLiteral("scripts/trial")), start.build, start.profile} +
                        start.arguments);
    // A failed start marks the test as failed but does not stop it; the later waits then still
    // run.
    EXPECT_TRUE(m_process.waitForStarted(10000));
}

LocalTrial::~LocalTrial() {
    if (m_process.state() != QProcess::NotRunning) endGroup(m_process);
}

bool LocalTrial::printed(const QString &text, std::chrono::milliseconds limit) {
    return waitUntil([&] { return m_output.contains(text); }, limit);
}

bool LocalTrial::command(const QByteArray &line) {
    const QByteArray pipe = QFile::encodeName(QDir(m_profile).filePath(QStringLiteral("phone-commands")));
    // Without O_NONBLOCK, opening a pipe that has no reader would block the test. With it the open
    // fails, and the caller gets false and may try again.
    const int written = ::open(pipe.constData(), O_WRONLY | O_NONBLOCK);
    if (written < 0) return false;
    const QByteArray text = line + '\n';
    // A partial write counts as failure: for the line "hi", all 3 bytes including the newline must
    // go out.
    const bool whole = ::write(written, text.constData(), static_cast<size_t>(text.size())) == text.size();
    ::close(written);
    return whole;
}

void LocalTrial::endInput() {
    m_process.closeWriteChannel();
}

std::optional<int> LocalTrial::exitCode(std::chrono::milliseconds limit) {
    if (!waitUntil([&] { return hasEnded(); }, limit)) return std::nullopt;
    // A crash has no meaningful exit code and is answered as -1, which differs from the 0 to 255
    // of a normal exit.
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
}

} // namespace velorin::test
