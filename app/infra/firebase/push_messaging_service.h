#pragma once

#include <velorin/platform/push_messaging.h>

#include <QString>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace velorin {

class Preferences;

// Connects the program to the platform's push messaging: keeps the device's
// push token in the preferences ("fcmToken") and hands it to the realtime
// connection, and passes every push message that arrives while the program
// runs to the push processing. This desktop has no push service: the token
// request fails once per start, is logged, and nothing is stored.
class PushMessagingService {
public:
    static constexpr const char *kTokenKey = "fcmToken";
    static constexpr const char *kTopic = "updates";

    struct Handlers {
        // Re-registers an open connection when the token changed.
        std::function<QCoro::Task<void>(QString token)> updateToken;
        // The processing of one push message.
        std::function<QCoro::Task<void>(platform::PushData data)> processMessage;
    };

    struct Timing {
        std::chrono::milliseconds tokenLimit{8000};
    };

    // `plugin` null: the platform has no push messaging.
    PushMessagingService(std::shared_ptr<platform::PushMessaging> plugin, std::shared_ptr<Preferences> preferences,
                         Handlers handlers);
    PushMessagingService(std::shared_ptr<platform::PushMessaging> plugin, std::shared_ptr<Preferences> preferences,
                         Handlers handlers, Timing timing);
    ~PushMessagingService();
    PushMessagingService(const PushMessagingService &) = delete;
    PushMessagingService &operator=(const PushMessagingService &) = delete;

    // Fails only when the push platform refuses the set-up; the token step
    // never fails it.
    QCoro::Task<void> initialize();
    void dispose();

private:
    QCoro::Task<void> persistToken(QString token);
    QCoro::Task<std::optional<QString>> fetchToken();
    void onMessage(const platform::PushData &data);

    std::shared_ptr<platform::PushMessaging> m_plugin;
    std::shared_ptr<Preferences> m_preferences;
    Handlers m_handlers;
    Timing m_timing;
    std::optional<int> m_messageSubscription;
    std::optional<int> m_tokenSubscription;
};

} // namespace velorin
