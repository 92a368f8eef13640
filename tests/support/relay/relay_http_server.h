#pragma once

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QHttpServerRequest>
#include <QPointer>
#include <QString>
#include <QUrlQuery>

#include <functional>

class QTcpServer;
class QTcpSocket;

namespace velorin::test {

// One REST call as the relay reads it; in the query a "+" reads as a space,
// as web servers read it.
struct RelayHttpRequest {
    QString method;
    QString path;
    QUrlQuery query;
    QByteArray authorization;
    QByteArray contentType;
    QByteArray body;
};

// The relay's one port on 127.0.0.1: websocket upgrades become websocket
// connections, every other request goes to the REST handler, which answers
// now or later through `respond` on the socket it was given.
class RelayHttpServer : public QAbstractHttpServer {
    Q_OBJECT
public:
    using Handler = std::function<void(const RelayHttpRequest &, QPointer<QTcpSocket>)>;

    explicit RelayHttpServer(QObject *parent = nullptr);
    ~RelayHttpServer() override;

    void setHandler(Handler handler) { m_handler = std::move(handler); }
    // Listens on `port` (0: a free one); false when it could not.
    bool listenOn(quint16 port);
    // Closes the port: new connections are refused, open ones stay.
    void closePort();
    // While held, new connections wait unanswered in the port's queue: a
    // client's connect succeeds and its handshake hangs. Ending the hold
    // takes them in.
    void holdNewConnections(bool hold);
    bool isListening() const;
    quint16 port() const;

    // A header of the request by its name in any case; empty when absent.
    static QByteArray headerOf(const QHttpServerRequest &request, const QByteArray &name);
    // "GET", "HEAD", "POST", "PUT", "DELETE", or "OTHER".
    static QString methodName(QHttpServerRequest::Method method);

    // Writes one whole answer; the connection stays open for the next call.
    static void respond(QTcpSocket *socket, int status, const QByteArray &body, const QByteArray &contentType,
                        const QByteArray &extraHeaders = QByteArray());
    // How an endless body comes: bytes until the connection ends, or chunks
    // of the chunked transfer coding, as a server streaming its answer sends.
    enum class Framing { UntilClosed, Chunked };
    // Writes the head of an answer without a length, then bytes for as long
    // as the client reads them and the connection stays.
    static void respondEndlessly(QTcpSocket *socket, Framing framing = Framing::UntilClosed);
    // How an answer cut short ends its connection.
    enum class Cut { Close, Reset };
    // Writes the head of an answer announcing `announced` bytes, then the
    // shorter `body`, then ends the connection.
    static void respondCutShort(QTcpSocket *socket, int status, const QByteArray &body, qint64 announced, Cut cut);

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    QTcpServer *m_tcp;
    bool m_bound = false;
    Handler m_handler;
};

} // namespace velorin::test
