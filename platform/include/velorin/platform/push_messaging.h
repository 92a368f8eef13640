#pragma once

#include "method_channel.h"

#include <QMap>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>

namespace velorin::platform {

// A push message's data: text keys to text values.
using PushData = QMap<QString, QString>;

// The push-messaging service of the platform: the device's push token and
// the messages pushed to it while the program runs. Calls answer a failure
// with the platform's reason when the service is not usable.
class PushMessaging {
public:
    static constexpr const char *kInterfaceName = "velorin.PushMessaging";
    virtual ~PushMessaging() = default;

    virtual QCoro::Task<MethodCallResult> requestPermission() = 0;
    virtual QCoro::Task<MethodCallResult> setForegroundPresentation(bool alert, bool badge, bool sound) = 0;
    // The value is the token text, or invalid when there is none.
    virtual QCoro::Task<MethodCallResult> token() = 0;
    virtual QCoro::Task<MethodCallResult> subscribeToTopic(QString topic) = 0;
    // Listeners run on the UI thread; each subscription returns an id for
    // `unsubscribe`.
    virtual int subscribeTokenRefresh(std::function<void(QString token)> listener) = 0;
    virtual int subscribeMessages(std::function<void(PushData data)> listener) = 0;
    virtual void unsubscribe(int subscriptionId) = 0;
};

} // namespace velorin::platform
