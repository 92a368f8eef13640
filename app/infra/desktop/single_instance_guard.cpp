/*
 * Claims a local socket for one process and speaks both ends of the small protocol around it.
 * claim() tries to bind; when the address is in use it asks the holder, and binds again only after
 * finding that nobody listens. The holder's end runs from the server's newConnection signal:
 * connections are admitted, given a limited life, then parsed, answered and turned into signals.
 * That end needs an event loop, while claim() blocks on the socket's own wait functions.
 */
#include "infra/desktop/single_instance_guard.h"

#include "core/utils/paths.h"
#include "core/utils/private_files.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include <algorithm>

#if defined(Q_OS_LINUX)
#include <sys/socket.h>
#include <unistd.h>
#elif defined(Q_OS_UNIX)
#include <unistd.h>
#endif

namespace velorin {

QPointer<SingleInstanceGuard> SingleInstanceGuard::s_processInstance;

bool SingleInstanceGuard::isSameUser(qintptr socketDescriptor) {
#if defined(Q_OS_LINUX)
    ucred peer{};
    socklen_t length = sizeof(peer);
    // The kernel supplies these credentials, not the peer; a failed query counts as another user.
    if (getsockopt(static_cast<int>(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) return false;
    return peer.uid == geteuid();
#elif defined(Q_OS_UNIX)
    uid_t uid = 0;
    gid_t gid = 0;
    return getpeereid(static_cast<int>(socketDescriptor), &uid, &gid) == 0 && uid == geteuid();
#else
    // Elsewhere the endpoint is a named pipe whose access list admits only its user.
    Q_UNUSED(socketDescriptor);
    return true;
#endif
}

QString SingleInstanceGuard::configuredEndpoint() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // Two starts meet only if both arrive at the same folder here; a relative or missing runtime
    // folder is passed over for the cache folder.
    const QString folder = !runtime.isEmpty() && QDir::isAbsolutePath(runtime) && QFileInfo(runtime).isDir()
                               ? QDir(runtime).filePath(QStringLiteral("velorin"))
                               : Paths::standard().cacheDir();
    return QDir(folder).filePath(QStringLiteral("instance"));
}

SingleInstanceGuard::SingleInstanceGuard(QString endpoint, QObject *parent)
    : SingleInstanceGuard(std::move(endpoint), Timing{}, parent) {}

SingleInstanceGuard::SingleInstanceGuard(QString endpoint, Timing timing, QObject *parent, PeerCheck peerCheck)
    : QObject(parent), m_endpoint(std::move(endpoint)), m_timing(timing), m_peerCheck(std::move(peerCheck)),
      m_server(new QLocalServer(this)) {
    m_server->setMaxPendingConnections(kMaxOpenConnections);
#if defined(Q_OS_WIN)
    // The pipe's access list names this user alone; on Unix the option would
    // bind elsewhere and rename over a live socket, so the folder guards it.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
#endif
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstanceGuard::acceptConnections);
}

SingleInstanceGuard::~SingleInstanceGuard() {
    // Its connections count themselves out while this object is still whole.
    delete m_server;
}

SingleInstanceGuard::Claim SingleInstanceGuard::claim(const QStringList &files) {
    if (m_server->isListening()) return Claim::FirstInstance;
    const QString folder = QFileInfo(m_endpoint).absolutePath();
    if (!PrivateFiles::ensureFolder(folder)) {
        m_error = QStringLiteral("cannot make the folder %1 only this user can enter").arg(folder);
        return Claim::Failed;
    }
    if (listen()) return Claim::FirstInstance;
    // Only an address in use means there may be a holder to ask; any other bind error ends the
    // claim.
    if (m_server->serverError() != QAbstractSocket::AddressInUseError) {
        m_error = m_server->errorString();
        return Claim::Failed;
    }
    switch (askRunningInstance(files)) {
    case Answer::Shown:
        return Claim::OtherInstanceShown;
    case Answer::NotThisProgram:
        return Claim::HeldByOtherProgram;
    case Answer::NobodyListens:
        break;
    }
    // The socket of an instance that ended without removing it.
    QLocalServer::removeServer(m_endpoint);
    // Tried once more only: a second failure ends the claim with the server's reason instead of
    // another question.
    if (listen()) return Claim::FirstInstance;
    m_error = m_server->errorString();
    return Claim::Failed;
}

// A plain bind, so that a socket already there is found in use: Qt's access
// options bind elsewhere and rename over it. The folder is the user's alone,
// and the socket is made the user's alone too.
bool SingleInstanceGuard::listen() {
    if (!m_server->listen(m_endpoint)) return false;
    QFile::setPermissions(m_endpoint, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return true;
}

SingleInstanceGuard *SingleInstanceGuard::processInstance() {
    return s_processInstance.data();
}

void SingleInstanceGuard::setProcessInstance(SingleInstanceGuard *guard) {
    s_processInstance = guard;
}

namespace {

// For the single file /a this gives "open", the bytes 0 0 0 3, then /a and a zero byte: 11 bytes
// in all.
QByteArray requestFor(const QStringList &files) {
    if (files.isEmpty()) return QByteArray(SingleInstanceGuard::kShowRequest);
    QByteArray paths;
    for (const QString &file : files) {
        const QByteArray path = file.toUtf8() + '\0';
        // Stops at the first path that does not fit, so what is sent is a prefix of the list. If
        // that is the very first path, the length is 0 and the holder treats the request as a
        // plain show.
        if (paths.size() + path.size() > SingleInstanceGuard::kMaxForwardedBytes) break;
        paths += path;
    }
    QByteArray request(SingleInstanceGuard::kOpenRequest);
    const quint32 length = static_cast<quint32>(paths.size());
    for (int shift = 24; shift >= 0; shift -= 8) request += static_cast<char>((length >> shift) & 0xFF);
    return request + paths;
}

} // namespace

SingleInstanceGuard::Answer SingleInstanceGuard::askRunningInstance(const QStringList &files) {
    // One deadline covers connecting, writing and reading, so slow phases share the limit instead
    // of adding up. With the defaults, connecting may use 2000 of the 3000 ms.
    QDeadlineTimer deadline(m_timing.askLimit);
    QLocalSocket socket;
    socket.connectToServer(m_endpoint);
    const auto connectLimit = std::min<qint64>(m_timing.connectLimit.count(), deadline.remainingTime());
    if (!socket.waitForConnected(static_cast<int>(connectLimit))) {
        m_error = socket.errorString();
        const auto error = socket.error();
        // Only these two errors prove that the socket is abandoned. After a timeout a live holder
        // may still be there, and claim() must not remove its socket.
        return error == QLocalSocket::ConnectionRefusedError || error == QLocalSocket::ServerNotFoundError
                   ? Answer::NobodyListens
                   : Answer::NotThisProgram;
    }
    // Comes before the write, so that file paths do not reach another user's process.
    if (!m_peerCheck(socket.socketDescriptor())) {
        m_error = QStringLiteral("the instance endpoint %1 is held by another user").arg(m_endpoint);
        socket.abort();
        return Answer::NotThisProgram;
    }
    socket.write(requestFor(files));
    socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime()));

    const QByteArray expected(kShownAnswer);
    QByteArray answer;
    // The answer may come in pieces. At most the five bytes of the expected word are read; silence
    // or a closed connection leaves a shorter answer, which fails the comparison.
    while (answer.size() < expected.size() && !deadline.hasExpired()) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
            break;
        answer += socket.read(expected.size() - answer.size());
    }
    socket.abort();
    if (answer == expected) return Answer::Shown;
    m_error = QStringLiteral("the program holding %1 did not answer as Velorin does").arg(m_endpoint);
    return Answer::NotThisProgram;
}

void SingleInstanceGuard::acceptConnections() {
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        if (m_openConnections >= kMaxOpenConnections || !m_peerCheck(socket->socketDescriptor())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        serve(socket);
    }
}

void SingleInstanceGuard::serve(QLocalSocket *socket) {
    ++m_openConnections;
    // Counted down on destruction, not on disconnect, so a socket still waiting for its deferred
    // deletion keeps its place among the open connections.
    connect(socket, &QObject::destroyed, this, [this] { --m_openConnections; });
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readRequest(socket); });
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::errorOccurred, socket, &QObject::deleteLater);
    // The socket is the timer's context, so the timer lapses when the socket goes first. It ends a
    // peer that connects and sends nothing, or only part of a request.
    QTimer::singleShot(m_timing.connectionLifetime, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
}

// Runs again whenever bytes arrive. It peeks until the request is complete, so an early return
// leaves everything buffered for the next call.
void SingleInstanceGuard::readRequest(QLocalSocket *socket) {
    const QByteArray show(kShowRequest);
    const QByteArray open(kOpenRequest);
    const auto drop = [socket] {
        socket->abort();
        socket->deleteLater();
    };
    // One byte more than the word shows a longer "show" for what it is.
    const QByteArray head = socket->peek(show.size() + 1);
    const QByteArray word = head.left(show.size());
    // Relies on both words having the same length. "op" could still become "open" and waits for
    // more, while "ox" fits neither word and is dropped.
    const bool opening = open.startsWith(word);
    if (!opening && !show.startsWith(word)) return drop();
    if (word.size() < show.size()) return;
    QStringList files;
    if (opening) {
        const qint64 headerSize = open.size() + 4;
        if (socket->bytesAvailable() < headerSize) return;
        const QByteArray header = socket->peek(headerSize);
        quint32 length = 0;
        // The cast keeps a byte of 128 or more from being sign-extended over the higher bits where
        // char is signed.
        for (qsizetype i = open.size(); i < headerSize; ++i) length = (length << 8) | static_cast<quint8>(header.at(i));
        if (length > kMaxForwardedBytes) return drop();
        if (socket->bytesAvailable() < headerSize + length) return;
        if (socket->bytesAvailable() > headerSize + length) return drop();
        socket->read(headerSize);
        const QByteArray paths = socket->read(length);
        // The closing zero proves that the last path is whole; split() then yields an empty last
        // piece, which the loop skips.
        if (!paths.isEmpty() && !paths.endsWith('\0')) return drop();
        for (const QByteArray &path : paths.split('\0'))
            if (!path.isEmpty()) files.append(QString::fromUtf8(path));
    } else {
        if (head.size() > show.size()) return drop();
        socket->read(show.size());
    }
    // Later bytes on this connection can no longer start a second request.
    disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
    socket->write(kShownAnswer);
    // Closes only after the pending answer is written; abort() would discard it.
    socket->disconnectFromServer();
    if (!files.isEmpty()) Q_EMIT filesForwarded(files);
    Q_EMIT showRequested();
}

} // namespace velorin
