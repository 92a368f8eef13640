#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class QObject;
class QThread;

namespace velorin::test {

class RelayServer;

// The relay on a thread of its own, as a real server would be in a process
// of its own: measurements of the desktop then leave out the relay's work.
// The relay is built, used and destroyed on that thread only; `run` is the
// one way in from elsewhere and blocks until its step has run there.
class RelayThread {
public:
    // Starts the thread (named `threadName`) and listens on a free port.
    explicit RelayThread(const QString &threadName = QStringLiteral("relay"));
    ~RelayThread();
    RelayThread(const RelayThread &) = delete;
    RelayThread &operator=(const RelayThread &) = delete;

    bool isListening() const { return m_port != 0; }
    quint16 port() const { return m_port; }
    QUrl url() const { return m_url; }

    void run(const std::function<void(RelayServer &relay)> &step);

private:
    std::unique_ptr<QThread> m_thread;
    // Lives on the relay's thread: the target of `run`.
    QObject *m_context = nullptr;
    RelayServer *m_relay = nullptr;
    quint16 m_port = 0;
    QUrl m_url;
};

} // namespace velorin::test
