/*
 * Asks the server for a phone's devices and for the prekey bundle of one device, and turns the
 * answering frames back into results of the waiting coroutines. A request registers a pending
 * entry, sends its frame and waits on the entry's event; the matching handler takes the entry out,
 * fills it and sets the event. Callers with the same question share one entry. A timeout or
 * `dispose` ends the wait with an empty result, not an exception. Device lists are cached, bundles
 * are not. Publishing and counting keys send a frame without waiting.
 */
#include "infra/websocket/websocket_prekey_api.h"

#include "core/phone_utils.h"
#include "core/utils/async_event.h"
#include "core/utils/log.h"
#include "models/json_reader.h"

#include <QHash>
#include <nlohmann/json.hpp>

namespace velorin {

namespace {

using Json = nlohmann::ordered_json;
constexpr const char *kTag = "[Velorin prekeys]";

QString timedOut(std::chrono::milliseconds limit) {
    return QStringLiteral("no answer within %1 ms").arg(limit.count());
}

} // namespace

// Held by shared_ptr and copied into each waiting coroutine, so a request that outlives the api
// object still has its maps and clock.
struct WebSocketPrekeyApi::State {
    // One request on its way, shared by its callers. Whoever ends it settles `devices` before
    // setting `done`, because the waiters read the list as soon as they wake.
    struct PendingList {
        AsyncEvent done;
        QStringList devices;
    };
    struct PendingBundle {
        AsyncEvent done;
        std::optional<PrekeyBundle> bundle;
    };
    // `ok` tells an answered list, even an empty one, from a request that failed; the two are kept
    // for different times.
    struct CachedList {
        qint64 at = 0;
        QStringList devices;
        bool ok = false;
    };

    SendFunction send;
    PublishTest canPublish;
    Timing timing;
    // Keyed by digits, and the bundles by `bundleKey`. An entry stays only until its answer, its
    // timeout or `dispose`.
    QHash<QString, std::shared_ptr<PendingList>> pendingDeviceLists;
    QHash<QString, std::shared_ptr<PendingBundle>> pendingBundles;
    QHash<QString, CachedList> deviceCache;
    // Set by `dispose` and not cleared again; from then on nothing is requested.
    bool closed = false;

    bool publishable() const { return !closed && canPublish && canPublish(); }

    void sendFrame(const Json &frame) const {
        if (send) send(QString::fromStdString(frame.dump()));
    }

    void cacheDevices(const QString &digits, QStringList devices, bool ok) {
        deviceCache.insert(digits, CachedList{timing.clock->nowMs(), std::move(devices), ok});
    }

    // nullopt means "ask again", while an empty list is a valid hit, such as a recent failure. An
    // entry expires on reaching its age: with a limit of 1000 ms, one stored at 5000 is returned
    // at 5999 and no longer at 6000.
    std::optional<QStringList> cachedDevices(const QString &digits) const {
        auto it = deviceCache.constFind(digits);
        if (it == deviceCache.constEnd()) return std::nullopt;
        const auto age = it->ok ? timing.answeredListAge : timing.unansweredListAge;
        if (timing.clock->nowMs() - it->at >= age.count()) return std::nullopt;
        return it->devices;
    }

    // The separator keeps pairs apart: "4915" with "7" and "491" with "57" would both join to
    // "49157", but give "4915|7" and "491|57".
    static QString bundleKey(const QString &digits, const QString &deviceId) {
        return digits + QLatin1Char('|') + deviceId;
    }
};

WebSocketPrekeyApi::WebSocketPrekeyApi(SendFunction send, PublishTest canPublish)
    : WebSocketPrekeyApi(std::move(send), std::move(canPublish), Timing{}) {}

WebSocketPrekeyApi::WebSocketPrekeyApi(SendFunction send, PublishTest canPublish, Timing timing)
    : m_state(std::make_shared<State>()) {
    m_state->send = std::move(send);
    m_state->canPublish = std::move(canPublish);
    m_state->timing = timing;
}

WebSocketPrekeyApi::~WebSocketPrekeyApi() {
    dispose();
}

bool WebSocketPrekeyApi::canPublish() const {
    return m_state->publishable();
}

QCoro::Task<QStringList> WebSocketPrekeyApi::devicesOf(QString phone) {
    const QString digits = digitsOnly(phone);
    // The null state makes the coroutine finish at once with an empty list, without touching the
    // cache or sending a frame.
    if (digits.isEmpty()) return requestDevices(nullptr, digits);
    return requestDevices(m_state, digits);
}

QCoro::Task<QStringList> WebSocketPrekeyApi::requestDevices(std::shared_ptr<State> state, QString digits) {
    if (!state) co_return QStringList();
    if (auto cached = state->cachedDevices(digits)) co_return *cached;
    if (!state->publishable()) {
        // The refusal is remembered too, so callers get the empty list from the cache until
        // `unansweredListAge` has passed, even if publishing becomes possible sooner.
        state->cacheDevices(digits, {}, false);
        co_return QStringList();
    }
    const auto shared = state->pendingDeviceLists.value(digits);
    if (shared) {
        // No limit of its own is needed: the answer, the first caller's timeout and `dispose` each
        // set the event.
        co_await shared->done.wait();
        co_return QStringList(shared->devices);
    }

    auto pending = std::make_shared<State::PendingList>();
    // Registered before the frame goes out, so `handleDeviceList` finds the entry however soon the
    // answer comes.
    state->pendingDeviceLists.insert(digits, pending);
    Json frame = Json::object();
    frame["type"] = "device-list";
    frame["phone"] = digits.toStdString();
    state->sendFrame(frame);

    const auto limit = state->timing.deviceListLimit;
    auto answered = co_await pending->done.wait(limit);
    if (!answered) {
        logTagged(kTag) << QStringLiteral("no device list for %1: %2").arg(digits, timedOut(limit));
        // Removes only its own entry; a newer request under the same number has to stay.
        if (state->pendingDeviceLists.value(digits) == pending) state->pendingDeviceLists.remove(digits);
        if (!state->closed) state->cacheDevices(digits, {}, false);
        pending->devices.clear();
        // Wakes the callers sharing this request, who would otherwise wait on; they get the
        // emptied list.
        pending->done.set();
    }
    // A copy: QCoro moves from a non-const lvalue given to co_return, and
    // the sharers still read this one.
    co_return QStringList(pending->devices);
}

QCoro::Task<std::optional<PrekeyBundle>> WebSocketPrekeyApi::fetchBundle(QString phone, QString deviceId) {
    const QString digits = digitsOnly(phone);
    // Refused before the coroutine gets a state, so nothing is registered and the result is
    // nullopt.
    if (digits.isEmpty() || deviceId.isEmpty() || !m_state->publishable()) return requestBundle(nullptr, {}, {});
    return requestBundle(m_state, digits, std::move(deviceId));
}

QCoro::Task<std::optional<PrekeyBundle>> WebSocketPrekeyApi::requestBundle(std::shared_ptr<State> state,
                                                                           QString digits, QString deviceId) {
    if (!state) co_return std::nullopt;
    const QString key = State::bundleKey(digits, deviceId);
    // The answer names only phone and device, so a second caller shares the
    // request instead of racing it for the one answer.
    const auto shared = state->pendingBundles.value(key);
    if (shared) {
        co_await shared->done.wait();
        co_return std::optional<PrekeyBundle>(shared->bundle);
    }

    auto pending = std::make_shared<State::PendingBundle>();
    state->pendingBundles.insert(key, pending);
    Json frame = Json::object();
    frame["type"] = "request-prekey-bundle";
    frame["phone"] = digits.toStdString();
    frame["deviceId"] = deviceId.toStdString();
    state->sendFrame(frame);

    const auto limit = state->timing.bundleLimit;
    auto answered = co_await pending->done.wait(limit);
    if (!answered) {
        logTagged(kTag) << QStringLiteral("no bundle for %1: %2").arg(key, timedOut(limit));
        // As with the device lists, only the own entry goes. The failure is not cached, so the
        // next call sends a new request.
        if (state->pendingBundles.value(key) == pending) state->pendingBundles.remove(key);
        pending->bundle.reset();
        pending->done.set();
    }
    co_return std::optional<PrekeyBundle>(pending->bundle);
}

void WebSocketPrekeyApi::publishPrekeys(const std::vector<Json> &oneTimePrekeys,
                                        const std::optional<Json> &signedPrekey) {
    // With nothing to publish no frame is sent; otherwise only the parts that are given get a key.
    if (!signedPrekey && oneTimePrekeys.empty()) return;
    Json frame = Json::object();
    frame["type"] = "publish-prekeys";
    if (signedPrekey) frame["signedPrekey"] = *signedPrekey;
    if (!oneTimePrekeys.empty()) frame["oneTimePrekeys"] = oneTimePrekeys;
    m_state->sendFrame(frame);
}

void WebSocketPrekeyApi::requestPrekeyCount() {
    Json frame = Json::object();
    frame["type"] = "prekey-count";
    m_state->sendFrame(frame);
}

void WebSocketPrekeyApi::handleDeviceList(const Json &frame) {
    const JsonReader reader(frame);
    const QString digits = digitsOnly(reader.textOrEmpty("phone"));
    QStringList devices;
    if (const auto *list = reader.value("devices"); list && list->is_array()) {
        for (const auto &element : *list) {
            const QString device = jsonText(element);
            if (!device.isEmpty()) devices.append(device);
        }
    }
    // Looked up by digits, the form the request was registered under. An answer nobody waits for,
    // such as one after the timeout, is dropped without entering the cache.
    auto pending = m_state->pendingDeviceLists.take(digits);
    if (!pending) return;
    // The cache takes its copy first, because the next line moves the list away. A frame without a
    // `devices` array counts as answered with an empty list.
    m_state->cacheDevices(digits, devices, true);
    pending->devices = std::move(devices);
    pending->done.set();
}

void WebSocketPrekeyApi::handlePrekeyBundle(const Json &frame) {
    const JsonReader reader(frame);
    const QString digits = digitsOnly(reader.textOrEmpty("phone"));
    const QString deviceId = reader.textOrEmpty("deviceId");
    std::optional<PrekeyBundle> bundle;
    if (const auto *value = reader.value("bundle"); value && value->is_object()) {
        // A bundle that does not parse is logged and left empty, so the waiter below is still
        // woken with nullopt instead of sitting out its limit.
        try {
            bundle = PrekeyBundle::fromJson(*value);
        } catch (const std::exception &e) {
            logTagged(kTag) << QStringLiteral("malformed bundle for %1: %2").arg(digits, QString::fromUtf8(e.what()));
        }
    }
    auto pending = m_state->pendingBundles.take(State::bundleKey(digits, deviceId));
    if (!pending) return;
    pending->bundle = std::move(bundle);
    pending->done.set();
}

void WebSocketPrekeyApi::handleCount(const Json &frame) {
    const JsonReader reader(frame);
    const auto remaining = reader.number("remaining");
    // A frame without a readable `remaining` emits nothing, and neither does one that arrives
    // after `dispose`.
    if (remaining && !m_state->closed) Q_EMIT prekeyCounts(*remaining);
}

// Drops only the cached list. A request already on its way goes on, and its answer is cached
// again.
void WebSocketPrekeyApi::forgetDevicesOf(const QString &phone) {
    const QString digits = digitsOnly(phone);
    if (!digits.isEmpty()) m_state->deviceCache.remove(digits);
}

void WebSocketPrekeyApi::invalidateDeviceCache() {
    m_state->deviceCache.clear();
}

void WebSocketPrekeyApi::dispose() {
    // The maps are emptied before any waiter is woken, so a coroutine that resumes during the
    // loops cannot change what they walk over. A second call, as from the destructor, finds
    // nothing left to wake.
    auto lists = std::exchange(m_state->pendingDeviceLists, {});
    auto bundles = std::exchange(m_state->pendingBundles, {});
    // Set before the waiters wake, so one that asks again at once is turned away instead of
    // registering a request that nobody would end.
    m_state->closed = true;
    for (const auto &pending : lists) {
        pending->devices.clear();
        pending->done.set();
    }
    for (const auto &pending : bundles) {
        pending->bundle.reset();
        pending->done.set();
    }
}

} // namespace velorin
