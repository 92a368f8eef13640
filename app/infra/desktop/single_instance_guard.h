#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

class QLocalServer;
class QLocalSocket;

namespace velorin {

// Keeps one running instance of the program per user. The first instance
// listens on a local socket in a folder only its user can enter; a later start
// of the same user finds it, asks the holder to bring its window forward and
// learns from the answer whether the holder is really this program; a later
// start that was given files ("Open with") hands them over in the same
// request. Another
// user's starts never meet it: they look in their own folder, and a connection
// from another user is dropped at the door. Decided synchronously, before the
// event loop runs and before anything else of the program exists.
class SingleInstanceGuard : public QObject {
    Q_OBJECT
public:
    // What a later start sends, byte for byte, and what the first instance
    // answers once it has taken the request.
    static constexpr const char *kShowRequest = "show";
    static constexpr const char *kShownAnswer = "shown";
    // With files: this word, the length of what follows as four bytes (most
    // significant first), then the files' absolute paths in UTF-8, each
    // ended by a zero byte. Also answered with `kShownAnswer`.
    static constexpr const char *kOpenRequest = "open";
    // Longer lists are cut to whole paths within it; a request announcing
    // more is dropped.
    static constexpr qint64 kMaxForwardedBytes = 1 << 20;
    // Connections served at once; more are dropped at the door, so a local
    // process cannot pile up sockets in the running instance.
    static constexpr int kMaxOpenConnections = 8;

    enum class Claim {
        // This process holds the endpoint and serves the requests of later starts.
        FirstInstance,
        // The running instance took the request to show its window: end this process.
        OtherInstanceShown,
        // The endpoint is held by something that does not answer as this program does.
        HeldByOtherProgram,
        // The endpoint could not be made for another reason; `errorString` says why.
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

    // Whether the process at the other end of a connected local socket runs
    // as this process's user.
    using PeerCheck = std::function<bool(qintptr socketDescriptor)>;
    static bool isSameUser(qintptr socketDescriptor);

    // "velorin/instance" in the user's runtime folder ($XDG_RUNTIME_DIR),
    // else in the program's cache folder. Test runs that share a machine
    // keep apart by giving each run a runtime folder of its own.
    static QString configuredEndpoint();

    // `endpoint` is the socket's path; its folder is made private (0700).
    explicit SingleInstanceGuard(QString endpoint, QObject *parent = nullptr);
    SingleInstanceGuard(QString endpoint, Timing timing, QObject *parent = nullptr,
                        PeerCheck peerCheck = &SingleInstanceGuard::isSameUser);
    ~SingleInstanceGuard() override;

    // Blocks for at most the ask limit; runs without an event loop. A later
    // start hands `files` to the running instance.
    Claim claim(const QStringList &files = {});
    QString endpoint() const { return m_endpoint; }
    QString errorString() const { return m_error; }
    int openConnections() const { return m_openConnections; }

    // The guard the program's entry claimed, or null before that and in tests.
    static SingleInstanceGuard *processInstance();
    static void setProcessInstance(SingleInstanceGuard *guard);

Q_SIGNALS:
    // A later start asked for the window; emitted once per request.
    void showRequested();
    // A later start was given these files; emitted before `showRequested`.
    void filesForwarded(QStringList files);

private:
    enum class Answer { Shown, NotThisProgram, NobodyListens };
    bool listen();
    Answer askRunningInstance(const QStringList &files);
    void acceptConnections();
    void serve(QLocalSocket *socket);
    void readRequest(QLocalSocket *socket);

    QString m_endpoint;
    Timing m_timing;
    PeerCheck m_peerCheck;
    QLocalServer *m_server;
    QString m_error;
    int m_openConnections = 0;

    static QPointer<SingleInstanceGuard> s_processInstance;
};

} // namespace velorin
