#pragma once

#include "support/relay/relay_directory.h"

#include <QObject>
#include <QUrl>

#include <functional>
#include <memory>
#include <vector>

class QWebSocket;

namespace velorin::test {

// A bare websocket client for tests that speak to the relay frame by frame.
class RelayClient : public QObject {
    Q_OBJECT
public:
    explicit RelayClient(QUrl url, QObject *parent = nullptr);
    ~RelayClient() override;

    // Opens the socket and runs the event loop until it is open or failed.
    bool open();
    bool isConnected() const;
    void close();
    bool waitUntilClosed();

    void send(const RelayJson &frame);
    void sendText(const QString &text);
    // Sends "register" as a device would, without a signature.
    void registerAs(const QString &phone, const QString &deviceId, const QStringList &contacts = {});

    const std::vector<RelayJson> &frames() const { return m_frames; }
    std::vector<RelayJson> framesOfType(const QString &type) const;
    // Runs the event loop until `count` frames of `type` have arrived.
    bool waitFor(const QString &type, int count = 1);
    // Runs the event loop until a frame of `type` has arrived, then takes
    // every frame of that type out again: a marker the relay sent after
    // everything else, so whatever it sent before has arrived by then.
    bool takeMarker(const QString &type);
    void clearFrames() { m_frames.clear(); }

    // Runs for every frame as it arrives.
    std::function<void(const RelayJson &)> onFrame;

private:
    QUrl m_url;
    std::unique_ptr<QWebSocket> m_socket;
    std::vector<RelayJson> m_frames;
    bool m_failed = false;
};

} // namespace velorin::test
