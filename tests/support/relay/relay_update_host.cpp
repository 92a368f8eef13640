/*
 * Answers HTTP requests on a loopback port from the settings a test has scripted. Each request is
 * first recorded, then matched by path: the version file is answered on the spot, while the
 * installer's path leads to a second step that picks a whole, partial, cut or chunked answer.
 * Replies are written to the socket as raw HTTP text. A chunked answer may be left open partway,
 * with its socket remembered until the test releases the rest.
 */
#include "support/relay/relay_update_host.h"

#include "support/relay/relay_http_server.h"

#include <QHostAddress>
#include <QHttpServerRequest>
#include <QTcpServer>
#include <QTcpSocket>

namespace velorin::test {

const QString RelayUpdateHost::kVersionPath = QStringLiteral("/wp-content/uploads/version.txt");
const QString RelayUpdateHost::kInstallerPath = QStringLiteral("/wp-content/uploads/Velorin-Setup.exe");
const QString RelayUpdateHost::kMovedInstallerPath = QStringLiteral("/mirror/Velorin-Setup.exe");

RelayUpdateHost::RelayUpdateHost(QObject *parent) : QAbstractHttpServer(parent), m_tcp(new QTcpServer(this)) {}

RelayUpdateHost::~RelayUpdateHost() = default;

bool RelayUpdateHost::listen() {
    // Port 0 lets the system pick a free port. The TCP server must already listen when it is
    // bound, as bind only hands its connections to the HTTP server.
    if (!m_tcp->listen(QHostAddress::LocalHost, 0)) return false;
    bind(m_tcp);
    return true;
}

quint16 RelayUpdateHost::port() const {
    return m_tcp->serverPort();
}

void RelayUpdateHost::setInstallerStatuses(std::optional<int> head, std::optional<int> get) {
    m_headStatus = head;
    m_getStatus = get;
}

int RelayUpdateHost::count(const QString &method, const QString &path) const {
    return static_cast<int>(std::count_if(m_requests.begin(), m_requests.end(), [&](const Request &request) {
        return request.method == method && request.path == path;
    }));
}

bool RelayUpdateHost::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) {
    const Request call{RelayHttpServer::methodName(request.method()), request.url().path(), request.query(), RelayHttpServer::headerOf(request, "range"),
                       RelayHttpServer::headerOf(request, "authorization")};
    // Recorded ahead of the silence check, so a request that gets no answer still counts.
    m_requests.push_back(call);
    // True tells Qt the request is handled; false would bring in missingHandler and its 404.
    if (m_silent) return true;
    if (call.path == kVersionPath && call.method == QLatin1String("GET")) {
        if (m_versionFile) respond(socket, 200, *m_versionFile, "Content-Type: text/plain\r\n");
        else respond(socket, 404, QByteArray(), QByteArray());
    } else if (call.path == kInstallerPath && m_installerMoved) {
        respond(socket, 302, QByteArray(), "Location: " + kMovedInstallerPath.toUtf8() + "\r\n");
    } else if (call.path == (m_installerMoved ? kMovedInstallerPath : kInstallerPath)) {
        answerInstaller(call, socket);
    } else {
        respond(socket, 404, QByteArray(), QByteArray());
    }
    return true;
}

void RelayUpdateHost::answerInstaller(const Request &request, QTcpSocket *socket) {
    const bool head = request.method == QLatin1String("HEAD");
    // A scripted status wins over the range, length, cut and pause settings; an unset one falls
    // through to them.
    if (const auto scripted = head ? m_headStatus : m_getStatus) {
        respond(socket, *scripted, QByteArray(), QByteArray(), !head);
        return;
    }
    if (head) {
        // The body is passed for its size alone: the reply announces the installer's full length
        // and sends none of it.
        respond(socket, 200, m_installer, "Content-Type: application/octet-stream\r\n", false);
    } else if (request.range == "bytes=0-0" && m_honoursRange) {
        // Only this exact range is honoured, and before the length settings are looked at. For an
        // installer of 1000 bytes the reply is one byte under "bytes 0-0/1000".
        respond(socket, 206, m_installer.left(1),
                "Content-Range: bytes 0-0/" + QByteArray::number(m_installer.size()) + "\r\n");
    } else if (m_sendLength && m_cut) {
        // Announces the full size but sends half, rounded down: of 1001 bytes, 500 go out under a
        // length of 1001.
        RelayHttpServer::respondCutShort(socket, 200, m_installer.left(m_installer.size() / 2), m_installer.size(),
                                         *m_cut);
    } else if (m_sendLength) {
        respond(socket, 200, m_installer, "Content-Type: application/octet-stream\r\n");
    } else {
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nTransfer-Encoding: chunked\r\n\r\n");
        if (m_pauseAfter >= 0) {
            writeChunk(socket, m_installer.left(m_pauseAfter));
            // No closing chunk has gone out, so the client still expects more of the body.
            m_paused = socket;
            return;
        }
        writeChunk(socket, m_installer);
        // A chunk of size zero ends a chunked body.
        writeChunk(socket, QByteArray());
    }
}

void RelayUpdateHost::releaseInstaller() {
    // Null when no answer was paused, and again once the paused socket is destroyed, as a QPointer
    // clears itself.
    if (!m_paused) return;
    writeChunk(m_paused, m_installer.mid(m_pauseAfter));
    writeChunk(m_paused, QByteArray());
}

void RelayUpdateHost::writeChunk(QTcpSocket *socket, const QByteArray &bytes) {
    if (!socket || socket->state() != QAbstractSocket::ConnectedState) return;
    // The size line is hexadecimal: 26 bytes are announced as "1a".
    socket->write(QByteArray::number(bytes.size(), 16) + "\r\n" + bytes + "\r\n");
}

void RelayUpdateHost::missingHandler(const QHttpServerRequest &, QTcpSocket *socket) {
    respond(socket, 404, QByteArray(), QByteArray());
}

void RelayUpdateHost::respond(QTcpSocket *socket, int status, const QByteArray &body, const QByteArray &extraHeaders,
                              bool withBody) {
    if (!socket || socket->state() != QAbstractSocket::ConnectedState) return;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + " Relay\r\n" + extraHeaders;
    // The length is that of the body even when the body is held back, which is what a HEAD needs.
    head += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: keep-alive\r\n\r\n";
    socket->write(head);
    if (withBody) socket->write(body);
}

} // namespace velorin::test
