/*
 * Listens on one loopback port and answers HTTP requests by writing raw bytes to their sockets, so
 * that an answer can also be endless or broken off. A request enters through handleRequest: an
 * upgrade is left to the base class, and the rest are turned into a RelayHttpRequest for the
 * handler. The handler gets the socket as a QPointer and may answer later through one of the
 * static respond functions, which do nothing once the connection has gone. The QTcpServer lives as
 * long as this object, so the port can be closed and opened again.
 */
#include "support/relay/relay_http_server.h"

#include <QHostAddress>
#include <QHttpServerRequest>
#include <QTcpServer>
#include <QTcpSocket>

#include <sys/socket.h>

namespace velorin::test {

QByteArray RelayHttpServer::headerOf(const QHttpServerRequest &request, const QByteArray &name) {
    for (const auto &[key, value] : request.headers())
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    return QByteArray();
}

QString RelayHttpServer::methodName(QHttpServerRequest::Method method) {
    switch (method) {
    case QHttpServerRequest::Method::Get: return QStringLiteral("GET");
    case QHttpServerRequest::Method::Head: return QStringLiteral("HEAD");
    case QHttpServerRequest::Method::Post: return QStringLiteral("POST");
    case QHttpServerRequest::Method::Put: return QStringLiteral("PUT");
    case QHttpServerRequest::Method::Delete: return QStringLiteral("DELETE");
    default: return QStringLiteral("OTHER");
    }
}

RelayHttpServer::RelayHttpServer(QObject *parent) : QAbstractHttpServer(parent), m_tcp(new QTcpServer(this)) {}

RelayHttpServer::~RelayHttpServer() = default;

bool RelayHttpServer::listenOn(quint16 port) {
    if (!m_tcp->listen(QHostAddress::LocalHost, port)) return false;
    // The base class is bound to the QTcpServer once, after the first successful listen. Listening
    // again after closePort reuses that binding, and a failed listen leaves m_bound as it was for
    // the next try.
    if (!m_bound) bind(m_tcp);
    m_bound = true;
    return true;
}

void RelayHttpServer::closePort() {
    m_tcp->close();
}

void RelayHttpServer::holdNewConnections(bool hold) {
    if (hold)
        m_tcp->pauseAccepting();
    else
        m_tcp->resumeAccepting();
}

bool RelayHttpServer::isListening() const {
    return m_tcp->isListening();
}

quint16 RelayHttpServer::port() const {
    return m_tcp->serverPort();
}

void RelayHttpServer::respond(QTcpSocket *socket, int status, const QByteArray &body, const QByteArray &contentType,
                              const QByteArray &extraHeaders) {
    // A late answer may find the socket already deleted or disconnecting; it is dropped.
    if (!socket || socket->state() != QAbstractSocket::ConnectedState) return;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + " Relay\r\n";
    if (!contentType.isEmpty()) head += "Content-Type: " + contentType + "\r\n";
    // The extra headers go in as they are, so each must end with its own "\r\n", or it would run
    // into the Content-Length line.
    head += extraHeaders;
    head += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: keep-alive\r\n\r\n";
    socket->write(head);
    socket->write(body);
}

void RelayHttpServer::respondEndlessly(QTcpSocket *socket, Framing framing) {
    if (!socket || socket->state() != QAbstractSocket::ConnectedState) return;
    static const QByteArray bytes(256 * 1024, 'x');
    // One chunk is its size in hex, the bytes and a line end: 262144 bytes give "40000\r\n", the
    // data and "\r\n". The zero-sized chunk that would end the body is never sent. Both buffers
    // are static because the lambda below keeps a reference to one of them after this function
    // returns.
    static const QByteArray chunk = QByteArray::number(bytes.size(), 16) + "\r\n" + bytes + "\r\n";
    const bool chunked = framing == Framing::Chunked;
    socket->write(chunked ? "HTTP/1.1 200 Relay\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n"
                          : "HTTP/1.1 200 Relay\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n");
    const QByteArray &piece = chunked ? chunk : bytes;
    QPointer<QTcpSocket> guarded(socket);
    // A new piece whenever the last ones have left, so the relay itself holds
    // little while the client takes in more and more.
    auto more = [guarded, &piece] {
        // Writing only while less than two pieces wait keeps the socket's buffer under three
        // pieces, about 768 KiB, however slowly the client reads.
        if (guarded && guarded->state() == QAbstractSocket::ConnectedState && guarded->bytesToWrite() < 2 * piece.size())
            guarded->write(piece);
    };
    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, more);
    socket->write(piece);
}

void RelayHttpServer::respondCutShort(QTcpSocket *socket, int status, const QByteArray &body, qint64 announced,
                                      Cut cut) {
    if (!socket || socket->state() != QAbstractSocket::ConnectedState) return;
    socket->write("HTTP/1.1 " + QByteArray::number(status) +
                  " Relay\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                  QByteArray::number(announced) + "\r\nConnection: keep-alive\r\n\r\n" + body);
    // Hands the bytes to the system now, because abort() throws away what is still in Qt's write
    // buffer. With 1000 bytes announced and a body of 10, the client gets the 10 and then loses
    // the connection.
    socket->flush();
    if (cut == Cut::Close) {
        socket->disconnectFromHost();
        return;
    }
    // Without lingering, closing sends a reset instead of the orderly end.
    const linger none{1, 0};
    ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &none, sizeof none);
    // The linger option has to be set before this call, which closes the descriptor.
    socket->abort();
}

bool RelayHttpServer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) {
    // An upgrade the base class turns into a websocket once it counts as
    // handled; an answer written here would spoil the handshake.
    if (headerOf(request, "upgrade").compare("websocket", Qt::CaseInsensitive) == 0) return true;
    // Returning false makes the base class call missingHandler, which answers 404.
    if (!m_handler) return false;
    // As web servers read a query: a "+" that was not escaped is a space.
    const QUrlQuery query(request.url().query(QUrl::FullyEncoded).replace(QLatin1Char('+'), QStringLiteral("%20")));
    RelayHttpRequest call{methodName(request.method()), request.url().path(), query,
                          headerOf(request, "authorization"), headerOf(request, "content-type"), request.body()};
    m_handler(call, QPointer<QTcpSocket>(socket));
    return true;
}

void RelayHttpServer::missingHandler(const QHttpServerRequest &, QTcpSocket *socket) {
    respond(socket, 404, QByteArray(), QByteArray());
}

} // namespace velorin::test
