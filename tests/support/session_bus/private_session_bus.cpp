#include "support/session_bus/private_session_bus.h"

#include <QDeadlineTimer>

namespace velorin::test {

namespace {
// A daemon starts in milliseconds; this holds on a loaded machine.
constexpr int kStartLimitMs = 20000;
} // namespace

PrivateSessionBus::PrivateSessionBus(const QProcessEnvironment &environment) {
    m_daemon.setProcessEnvironment(environment);
    m_daemon.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (!m_daemon.waitForStarted(kStartLimitMs)) return;
    // The daemon prints its address once it listens.
    const QDeadlineTimer deadline(kStartLimitMs);
    while (!m_daemon.canReadLine() && !deadline.hasExpired() && m_daemon.state() == QProcess::Running)
        m_daemon.waitForReadyRead(int(deadline.remainingTime()));
    if (m_daemon.canReadLine()) m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
}

PrivateSessionBus::~PrivateSessionBus() {
    if (m_daemon.state() == QProcess::NotRunning) return;
    m_daemon.terminate();
    if (!m_daemon.waitForFinished(5000)) m_daemon.kill();
    m_daemon.waitForFinished();
}

} // namespace velorin::test
