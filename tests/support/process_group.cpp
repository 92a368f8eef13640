/*
 * Puts a child process in its own group and later signals that whole group by the child's process
 * id.
 */
#include "support/process_group.h"

#include <QProcess>

#include <csignal>
#include <unistd.h>

namespace velorin::test {

namespace {

constexpr int kGroupEndLimitMs = 5000;

} // namespace

void leadOwnGroup(QProcess &process) {
    // Runs in the child before its program starts, making its group id equal its process id.
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
}

void endGroup(QProcess &leader) {
    const auto group = static_cast<pid_t>(leader.processId());
    ::kill(-group, SIGTERM);
    if (!leader.waitForFinished(kGroupEndLimitMs)) ::kill(-group, SIGKILL);
    leader.waitForFinished();
    ::kill(-group, SIGKILL);
}

} // namespace velorin::test
