#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

namespace velorin::test {

// A session bus of a test's own: a dbus-daemon that lives as long as this
// object, so that what a test puts on it meets nothing of the machine's.
class PrivateSessionBus {
public:
    explicit PrivateSessionBus(const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus &) = delete;
    PrivateSessionBus &operator=(const PrivateSessionBus &) = delete;

    // Where clients connect; empty when the daemon did not start.
    const QString &address() const { return m_address; }

private:
    QProcess m_daemon;
    QString m_address;
};

} // namespace velorin::test
