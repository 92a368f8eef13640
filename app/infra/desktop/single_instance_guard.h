#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>

class QTcpServer;
class QTcpSocket;

namespace velorin {

// Keeps one running instance of the program per machine. The first instance
// holds a loopback TCP port; a later start finds it taken, asks the holder to
// bring its window forward and learns from the answer whether the holder is
// really this program. Decided synchronously, before the event loop runs and
// before anything else of the program exists.
class SingleInstanceGuard : public QObject {
    Q_OBJECT
public:
    static constexpr quint16 kPort = 48756;
    // What a later start sends, byte for byte, and what the first instance
    // answers once it has taken the request.
    static constexpr const char *kShowRequest = "show";
    static constexpr const char *kShownAnswer = "shown";
    // Connections served at once; more are dropped at the door, so a local
    // process cannot pile up sockets in the running instance.
    static constexpr int kMaxOpenConnections = 8;

    enum class Claim {
        // This process holds the port and serves the requests of later starts.
        FirstInstance,
        // The running instance took the request to show its window: end this process.
        OtherInstanceShown,
        // The port is held by something that does not answer as this program does.
        PortHeldByOtherProgram,
        // The port could not be bound for another reason; `errorString` says why.
        Failed,
    };

    struct Timing {
        std::chrono::milliseconds connectLimit{2000};
        // The whole question of a later start, connect included: the start
        // ends within it.
        std::chrono::milliseconds askLimit{3000};
        // How long the first instance keeps a connection open at most.
        std::chrono::milliseconds connectionLifetime{2000};
    };

    // `kPort`, unless the environment variable VELORIN_INSTANCE_PORT names
    // another (1 to 65535): test runs that share a machine keep apart with it.
    static quint16 configuredPort();

    // `port` 0 takes any free port (tests); the program uses `configuredPort`.
    explicit SingleInstanceGuard(quint16 port = kPort, QObject *parent = nullptr);
    SingleInstanceGuard(quint16 port, Timing timing, QObject *parent = nullptr);
    ~SingleInstanceGuard() override;

    // Blocks for at most the ask limit; runs without an event loop.
    Claim claim();
    // The port this guard listens on once it is the first instance.
    quint16 port() const;
    QString errorString() const { return m_error; }
    int openConnections() const { return m_openConnections; }

    // The guard the program's entry claimed, or null before that and in tests.
    static SingleInstanceGuard *processInstance();
    static void setProcessInstance(SingleInstanceGuard *guard);

Q_SIGNALS:
    // A later start asked for the window; emitted once per request.
    void showRequested();

private:
    Claim askRunningInstance();
    void acceptConnections();
    void serve(QTcpSocket *socket);
    void readRequest(QTcpSocket *socket);

    quint16 m_port;
    Timing m_timing;
    QTcpServer *m_server;
    QString m_error;
    int m_openConnections = 0;

    static QPointer<SingleInstanceGuard> s_processInstance;
};

} // namespace velorin
