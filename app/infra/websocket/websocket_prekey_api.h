#pragma once

#include "core/crypto/prekey_directory.h"
#include "core/crypto/prekey_publisher.h"
#include "core/utils/clock.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>

namespace velorin {

// The socket side of the prekey server: asks which devices an account has
// and for one device's published prekeys, publishes this device's own, and
// matches the server's answers to the waiting requests by phone (and device).
// Device lists are cached for a while, since every seal asks for them.
class WebSocketPrekeyApi : public QObject, public PrekeyDirectory, public PrekeyPublisher {
    Q_OBJECT
public:
    using SendFunction = std::function<bool(const QString &frameText)>;
    using PublishTest = std::function<bool()>;

    struct Timing {
        std::chrono::milliseconds deviceListLimit{4000};
        std::chrono::milliseconds bundleLimit{4000};
        // How long a device list is used: one the server gave, and the empty
        // one that stands for a request that went unanswered.
        std::chrono::milliseconds answeredListAge{300000};
        std::chrono::milliseconds unansweredListAge{30000};
        std::shared_ptr<const Clock> clock = Clock::system();
    };

    WebSocketPrekeyApi(SendFunction send, PublishTest canPublish);
    WebSocketPrekeyApi(SendFunction send, PublishTest canPublish, Timing timing);
    ~WebSocketPrekeyApi() override;

    // Never fails: an unanswered request gives the empty list after its limit.
    QCoro::Task<QStringList> devicesOf(QString phone) override;
    QCoro::Task<std::optional<PrekeyBundle>> fetchBundle(QString phone, QString deviceId) override;

    bool canPublish() const override;
    void publishPrekeys(const std::vector<nlohmann::ordered_json> &oneTimePrekeys,
                        const std::optional<nlohmann::ordered_json> &signedPrekey) override;
    void requestPrekeyCount() override;

    // The server's answers. A field of the wrong kind raises
    // `FormatException`; the request then ends at its limit.
    void handleDeviceList(const nlohmann::ordered_json &frame);
    void handlePrekeyBundle(const nlohmann::ordered_json &frame);
    void handleCount(const nlohmann::ordered_json &frame);

    void forgetDevicesOf(const QString &phone);
    void invalidateDeviceCache();
    // Ends every waiting request with nothing and closes `prekeyCounts`.
    void dispose();

Q_SIGNALS:
    // How many one-time prekeys of this device the server still holds.
    void prekeyCounts(qint64 remaining);

private:
    struct State;
    static QCoro::Task<QStringList> requestDevices(std::shared_ptr<State> state, QString digits);
    static QCoro::Task<std::optional<PrekeyBundle>> requestBundle(std::shared_ptr<State> state, QString digits,
                                                                  QString deviceId);

    std::shared_ptr<State> m_state;
};

} // namespace velorin
