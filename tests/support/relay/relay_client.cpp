/*
 * Talks to the relay over one websocket and keeps the JSON objects it receives, in order of
 * arrival. The wait methods run the event loop and look again at the socket's state or at the kept
 * frames, so frames that came earlier count too. Any error or disconnect sets a flag that ends a
 * pending open.
 */
#include "support/relay/relay_client.h"

#include "support/wait_for.h"

#include <QWebSocket>

namespace velorin::test {

RelayClient::RelayClient(QUrl url, QObject *parent)
    : QObject(parent), m_url(std::move(url)), m_socket(std::make_unique<QWebSocket>()) {
    connect(m_socket.get(), &QWebSocket::textMessageReceived, this, [this](const QString &text) {
        auto frame = RelayJson::parse(text.toStdString(), nullptr, false);
        // Text that is not a JSON object is dropped without a trace.
        if (!frame.is_object()) return;
        // Stored before the callback runs, so the callback already finds the frame among the kept
        // ones.
        m_frames.push_back(frame);
        if (onFrame) onFrame(frame);
    });
    connect(m_socket.get(), qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [this] { m_failed = true; });
    connect(m_socket.get(), &QWebSocket::disconnected, this, [this] { m_failed = true; });
}

RelayClient::~RelayClient() {
    // Cutting the signals first keeps the abort from calling back into a client that is being
    // destroyed.
    m_socket->disconnect(this);
    m_socket->abort();
}

bool RelayClient::open() {
    // Clears what an earlier close or error left, which would otherwise end the wait at once.
    m_failed = false;
    m_socket->open(m_url);
    waitUntil([this] { return isConnected() || m_failed; });
    return isConnected();
}

bool RelayClient::isConnected() const {
    return m_socket->state() == QAbstractSocket::ConnectedState;
}

void RelayClient::close() {
    m_socket->close();
}

bool RelayClient::waitUntilClosed() {
    return waitUntil([this] { return m_socket->state() == QAbstractSocket::UnconnectedState; });
}

void RelayClient::send(const RelayJson &frame) {
    sendText(QString::fromStdString(frame.dump()));
}

void RelayClient::sendText(const QString &text) {
    m_socket->sendTextMessage(text);
}

void RelayClient::registerAs(const QString &phone, const QString &deviceId, const QStringList &contacts) {
    RelayJson frame = RelayJson::object();
    frame["type"] = "register";
    frame["phone"] = phone.toStdString();
    frame["name"] = "Test";
    frame["deviceId"] = deviceId.toStdString();
    frame["platform"] = "desktop";
    frame["supportsDeviceToken"] = true;
    RelayJson list = RelayJson::array();
    for (const auto &contact : contacts) list.push_back(contact.toStdString());
    frame["contacts"] = list;
    frame["lastSeq"] = RelayJson::object();
    frame["lastMessageTimestamp"] = 0;
    frame["hideStatus"] = false;
    send(frame);
}

// Returns copies; a frame without a type counts as having an empty one.
std::vector<RelayJson> RelayClient::framesOfType(const QString &type) const {
    std::vector<RelayJson> matching;
    const std::string wanted = type.toStdString();
    for (const auto &frame : m_frames)
        if (frame.value("type", std::string()) == wanted) matching.push_back(frame);
    return matching;
}

// To wait for new frames only, clear the old ones first.
bool RelayClient::waitFor(const QString &type, int count) {
    return waitUntil([&] { return static_cast<int>(framesOfType(type).size()) >= count; });
}

// If the wait fails, the kept frames stay as they are.
bool RelayClient::takeMarker(const QString &type) {
    if (!waitFor(type)) return false;
    const std::string marker = type.toStdString();
    std::erase_if(m_frames, [&](const RelayJson &frame) { return frame.value("type", std::string()) == marker; });
    return true;
}

} // namespace velorin::test
