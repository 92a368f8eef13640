#pragma once

#include "core/utils/app_exception.h"

#include <QObject>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>

class QWebSocket;

namespace velorin {

// A websocket that could not be opened in time.
class ConnectionException : public AppException {
public:
    using AppException::AppException;
};

// One websocket connection: opened once, incoming frames as signals, closed
// quietly. Certificates are checked as the platform's TLS stack does; nothing
// here relaxes that.
class WebSocketChannel : public QObject {
    Q_OBJECT
public:
    // The longest message taken from the server. The largest frames the
    // program is sent are the history sync's media chunks (256 KiB of base64
    // text) and its batches of 20 records; 16 MiB is many times either. A
    // longer message ends the connection before it is held in memory.
    static constexpr qint64 kMaxIncomingBytes = 16LL * 1024 * 1024;

    explicit WebSocketChannel(QObject *parent = nullptr, qint64 maxIncomingBytes = kMaxIncomingBytes);
    ~WebSocketChannel() override;

    // Raises `ConnectionException` when the socket is not open within `limit`.
    QCoro::Task<void> open(QUrl url, std::chrono::milliseconds limit);
    // False when the socket is not open or the write failed.
    bool send(const QString &text);
    // Stops every signal at once and closes the sending side; never fails.
    void close();
    // `close`, then waits at most `limit` for the socket to finish closing.
    QCoro::Task<void> closeQuietly(std::chrono::milliseconds limit);
    bool isOpen() const;

    // Owners that hand the channel to coroutines keep it in a shared pointer
    // made here: its last holder may let go inside one of its own signals.
    static std::shared_ptr<WebSocketChannel> create();

Q_SIGNALS:
    void textReceived(const QString &text);
    void binaryReceived(const QByteArray &data);
    // After a successful open: the connection failed or the server closed it.
    // Sent at most once, never after `close`.
    void ended(const QString &reason);

private:
    struct OpenState;
    void onConnected();
    void onFailure(const QString &reason);

    std::unique_ptr<QWebSocket> m_socket;
    std::shared_ptr<OpenState> m_openState;
    bool m_open = false;
    bool m_ended = false;
    bool m_closed = false;
};

} // namespace velorin
