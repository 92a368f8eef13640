#include "infra/desktop/single_instance_guard.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

namespace velorin {

QPointer<SingleInstanceGuard> SingleInstanceGuard::s_processInstance;

SingleInstanceGuard::SingleInstanceGuard(quint16 port, QObject *parent) : SingleInstanceGuard(port, Timing{}, parent) {}

SingleInstanceGuard::SingleInstanceGuard(quint16 port, Timing timing, QObject *parent)
    : QObject(parent), m_port(port), m_timing(timing), m_server(new QTcpServer(this)) {
    m_server->setMaxPendingConnections(kMaxOpenConnections);
    connect(m_server, &QTcpServer::newConnection, this, &SingleInstanceGuard::acceptConnections);
}

SingleInstanceGuard::~SingleInstanceGuard() {
    // Its connections count themselves out while this object is still whole.
    delete m_server;
}

quint16 SingleInstanceGuard::configuredPort() {
    bool ok = false;
    const uint port = qEnvironmentVariable("VELORIN_INSTANCE_PORT").toUInt(&ok);
    return ok && port >= 1 && port <= 65535 ? static_cast<quint16>(port) : kPort;
}

SingleInstanceGuard::Claim SingleInstanceGuard::claim() {
    if (m_server->isListening()) return Claim::FirstInstance;
    if (m_server->listen(QHostAddress::LocalHost, m_port)) return Claim::FirstInstance;
    if (m_server->serverError() != QAbstractSocket::AddressInUseError) {
        m_error = m_server->errorString();
        return Claim::Failed;
    }
    return askRunningInstance();
}

quint16 SingleInstanceGuard::port() const {
    return m_server->isListening() ? m_server->serverPort() : m_port;
}

SingleInstanceGuard *SingleInstanceGuard::processInstance() {
    return s_processInstance.data();
}

void SingleInstanceGuard::setProcessInstance(SingleInstanceGuard *guard) {
    s_processInstance = guard;
}

SingleInstanceGuard::Claim SingleInstanceGuard::askRunningInstance() {
    QDeadlineTimer deadline(m_timing.askLimit);
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, m_port);
    const auto connectLimit = std::min<qint64>(m_timing.connectLimit.count(), deadline.remainingTime());
    if (!socket.waitForConnected(static_cast<int>(connectLimit))) {
        m_error = socket.errorString();
        return Claim::PortHeldByOtherProgram;
    }
    socket.write(kShowRequest);
    socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime()));

    const QByteArray expected(kShownAnswer);
    QByteArray answer;
    while (answer.size() < expected.size() && !deadline.hasExpired()) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
            break;
        answer += socket.read(expected.size() - answer.size());
    }
    socket.abort();
    if (answer == expected) return Claim::OtherInstanceShown;
    m_error = QStringLiteral("the program holding port %1 did not answer as Velorin does").arg(m_port);
    return Claim::PortHeldByOtherProgram;
}

void SingleInstanceGuard::acceptConnections() {
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        if (m_openConnections >= kMaxOpenConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        serve(socket);
    }
}

void SingleInstanceGuard::serve(QTcpSocket *socket) {
    ++m_openConnections;
    connect(socket, &QObject::destroyed, this, [this] { --m_openConnections; });
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readRequest(socket); });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QTcpSocket::errorOccurred, socket, &QObject::deleteLater);
    QTimer::singleShot(m_timing.connectionLifetime, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
}

void SingleInstanceGuard::readRequest(QTcpSocket *socket) {
    const QByteArray expected(kShowRequest);
    // One byte more than the request shows a longer message for what it is.
    const QByteArray received = socket->peek(expected.size() + 1);
    if (!expected.startsWith(received)) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    if (received.size() < expected.size()) return;
    disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
    socket->read(expected.size());
    socket->write(kShownAnswer);
    socket->disconnectFromHost();
    Q_EMIT showRequested();
}

} // namespace velorin
