/*
 * Turns the text map of a pushed call offer into an IncomingCall and hands it to the platform's
 * screen. The screen is checked first, then an id is drawn, the call is built around it and the
 * screen is awaited.
 */
#include "infra/firebase/push_call_presenter.h"

#include "core/utils/missing_plugin_exception.h"
#include "infra/firebase/incoming_call_screen.h"

#include <initializer_list>

namespace velorin {

namespace {

// A key that is present wins even with an empty text: "senderPhone" set to "" hides a filled
// "from".
QString firstOf(const platform::PushData &data, std::initializer_list<const char *> keys, const QString &otherwise) {
    for (const char *key : keys) {
        const auto value = data.find(QString::fromLatin1(key));
        if (value != data.end()) return *value;
    }
    return otherwise;
}

} // namespace

IncomingCall PushCallPresenter::callOf(const platform::PushData &data, const QString &callId) {
    const QString phone = firstOf(data, {"senderPhone", "from", "sender"}, QString());
    const QString type = firstOf(data, {"call_type", "callType"}, QStringLiteral("audio"));
    IncomingCall call;
    call.id = callId;
    call.callerName = firstOf(data, {"callerName", "remote_name"}, phone);
    call.appName = QStringLiteral("Velorin");
    call.handle = phone;
    call.type = type == QLatin1String("video") ? IncomingCall::kVideo : IncomingCall::kAudio;
    call.ringingMs = kRingingMs;
    call.accepted = false;
    call.extra = {{QStringLiteral("remotePhone"), phone},
                  {QStringLiteral("callType"), type},
                  {QStringLiteral("callId"), callId}};
    return call;
}

QCoro::Task<void> PushCallPresenter::show(std::shared_ptr<IncomingCallScreen> screen, platform::PushData data,
                                          IdSource newCallId) {
    // Thrown inside the coroutine, so the caller meets it on awaiting the task, and no call id is
    // drawn.
    if (!screen) throw MissingPluginException(QStringLiteral("No incoming-call screen on this platform"));
    auto call = callOf(data, newCallId());
    co_await screen->showIncomingCall(std::move(call));
}

} // namespace velorin
