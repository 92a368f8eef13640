/*
 * Wraps one QWebSocket so that its opening can be awaited and its later loss is reported once.
 * `open` waits on a shared `OpenState`, which `onConnected`, `onFailure` or `close` takes out of
 * `m_openState` and completes. After a successful opening a failure becomes `ended` instead, and
 * the three flags keep it from being sent twice or after `close`.
 */
#include "core/utils/websocket_channel.h"

#include "core/utils/async_event.h"
#include "l10n/app_strings.h"

#include <QWebSocket>

namespace velorin {

// Shared by the waiting coroutine and the channel, so either may go first; `error` is read only
// when `ok` is false.
struct WebSocketChannel::OpenState {
    AsyncEvent done;
    bool ok = false;
    QString error;
};

namespace {
ConnectionException connectionFailure(const QString &reason) {
    return ConnectionException(
        appStrings().tr2(QStringLiteral("Could not connect to the server: "),
                         QStringLiteral("Nepodařilo se připojit k serveru: ")) +
        reason);
}

QString noAnswerInTime() {
    return appStrings().tr2(QStringLiteral("the server did not answer in time."),
                            QStringLiteral("server neodpověděl včas."));
}
} // namespace

WebSocketChannel::WebSocketChannel(QObject *parent, qint64 maxIncomingBytes)
    : QObject(parent), m_socket(std::make_unique<QWebSocket>()) {
    m_socket->setMaxAllowedIncomingMessageSize(quint64(maxIncomingBytes));
    m_socket->setMaxAllowedIncomingFrameSize(quint64(maxIncomingBytes));
    connect(m_socket.get(), &QWebSocket::connected, this, &WebSocketChannel::onConnected);
    // One loss can raise both this signal and the error below; `onFailure` reports whichever
    // arrives first and drops the other.
    connect(m_socket.get(), &QWebSocket::disconnected, this,
            [this] { onFailure(QStringLiteral("the connection was closed")); });
    connect(m_socket.get(), qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
            [this](QAbstractSocket::SocketError) { onFailure(m_socket->errorString()); });
    connect(m_socket.get(), &QWebSocket::textMessageReceived, this, &WebSocketChannel::textReceived);
    connect(m_socket.get(), &QWebSocket::binaryMessageReceived, this, &WebSocketChannel::binaryReceived);
}

WebSocketChannel::~WebSocketChannel() {
    // Cut before `abort`, whose signals would otherwise call into an object being destroyed.
    m_socket->disconnect(this);
    m_socket->abort();
}

std::shared_ptr<WebSocketChannel> WebSocketChannel::create() {
    return std::shared_ptr<WebSocketChannel>(new WebSocketChannel, [](WebSocketChannel *channel) {
        // Closing at once silences the channel, while the deletion waits for the event loop.
        channel->close();
        channel->deleteLater();
    });
}

QCoro::Task<void> WebSocketChannel::open(QUrl url, std::chrono::milliseconds limit) {
    auto state = std::make_shared<OpenState>();
    // Stored before the socket starts, so that an early failure finds a state to complete.
    m_openState = state;
    m_socket->open(url);
    // Only the shared state is touched after the wait: the channel may be gone.
    auto finished = co_await state->done.wait(limit);
    if (!finished) throw connectionFailure(noAnswerInTime());
    if (!state->ok) throw connectionFailure(state->error);
}

void WebSocketChannel::onConnected() {
    if (m_closed) return;
    m_open = true;
    // Emptied here, so a later failure counts as the loss of an open connection and not as a
    // failed opening.
    if (auto state = std::exchange(m_openState, nullptr)) {
        state->ok = true;
        state->done.set();
    }
}

void WebSocketChannel::onFailure(const QString &reason) {
    if (m_closed) return;
    // A failure while opening goes to the caller of `open` as an exception and sends no `ended`.
    if (auto state = std::exchange(m_openState, nullptr)) {
        state->error = reason;
        state->done.set();
        return;
    }
    if (!m_open || m_ended) return;
    m_open = false;
    m_ended = true;
    // Emitted after the flags are set, so a handler that asks `isOpen` already gets false.
    Q_EMIT ended(reason);
}

bool WebSocketChannel::send(const QString &text) {
    if (!isOpen()) return false;
    return m_socket->sendTextMessage(text) >= 0;
}

bool WebSocketChannel::isOpen() const {
    // The socket's own state is asked too, since it can be closing before `disconnected` arrives.
    return m_open && !m_closed && m_socket->state() == QAbstractSocket::ConnectedState;
}

void WebSocketChannel::close() {
    if (m_closed) return;
    m_closed = true;
    m_open = false;
    m_socket->disconnect(this);
    // A pending `open` fails now and does not wait out its limit.
    if (auto state = std::exchange(m_openState, nullptr)) {
        state->error = QStringLiteral("closed before it opened");
        state->done.set();
    }
    m_socket->close();
}

QCoro::Task<void> WebSocketChannel::closeQuietly(std::chrono::milliseconds limit) {
    auto closed = std::make_shared<AsyncEvent>();
    close();
    // An unconnected socket will send no further `disconnected`, so the event is set by hand.
    // Otherwise the connection is made after `close`, which would have left it alone anyway as its
    // context is the socket and not the channel.
    if (m_socket->state() == QAbstractSocket::UnconnectedState) closed->set();
    else connect(m_socket.get(), &QWebSocket::disconnected, m_socket.get(), [closed] { closed->set(); });
    co_await closed->wait(limit);
}

} // namespace velorin
