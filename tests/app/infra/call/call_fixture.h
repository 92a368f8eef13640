/*
 * Declares the fixture for call tests with its two small fakes, a ring alert that counts and a
 * navigator that keeps pages in a list. Tests read and change the public members directly, while
 * the manager works on the same objects through pointers and callbacks. The order of the members
 * is therefore part of the design, since it decides what is still alive when the manager is
 * destroyed.
 */
#pragma once

#include "composition/providers/navigator_key.h"
#include "core/config/server_endpoint.h"
#include "infra/call/call_manager.h"
#include "infra/call/call_ring_helper.h"
#include "infra/call/call_session.h"
#include "infra/call/webrtc_ice_config.h"
#include "infra/websocket/websocket_event_streams.h"
#include "infra/websocket/websocket_outgoing_api.h"
#include "support/fakes/fake_contact_repository.h"
#include "support/fakes/fixed_locale.h"
#include "support/fakes/scripted_webrtc.h"
#include "support/manual_timers.h"

#include <velorin/platform/ring_alert.h>

#include <QList>
#include <QWidget>
#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <vector>

namespace velorin::test {

// The frames that the helpers build are all addressed to this number; the other two serve as
// senders or peers.
inline const QString kOwnPhone = QStringLiteral("420111");
inline const QString kPeerPhone = QStringLiteral("420222");
inline const QString kOtherPhone = QStringLiteral("420333");

class CountingRingAlert : public platform::RingAlert {
public:
    void vibrate() override { ++vibrations; }
    void playAlertSound() override { ++sounds; }
    int vibrations = 0;
    int sounds = 0;
};

// The root navigator of a test: a list of pages.
struct FakeNavigator {
    QObject owner;
    QList<QWidget *> pages;
    void attachTo(NavigatorKey &key) {
        // Both callbacks capture `this`, so the navigator must stay in place for as long as the
        // key may call them.
        key.attach(
            &owner, [this](QWidget *page) { pages.append(page); },
            [this](QWidget *page) {
                // A page that is not in the list, for example one already removed, yields false
                // and is not deleted a second time.
                if (!pages.removeOne(page)) return false;
                // Deletion waits for the event loop, so a page may be removed from within its own
                // code.
                page->deleteLater();
                return true;
            });
    }
    // Deletes only the pages still listed; removed ones have left the list and are deleted through
    // deleteLater().
    ~FakeNavigator() { qDeleteAll(pages); }
};

// A call manager wired to fakes: frames go to `sent`, the WebRTC facility
// is scripted, time moves only when the test says, the navigator is a list.
class CallFixture {
public:
    CallFixture();
    ~CallFixture();

    std::vector<nlohmann::ordered_json> sentOfType(const char *type) const;
    // Delivers a frame on the call-signal stream, then runs what follows.
    void deliver(nlohmann::ordered_json frame);
    static nlohmann::ordered_json offer(const QString &from, bool video = false);
    static nlohmann::ordered_json frameFrom(const char *type, const QString &from);
    static nlohmann::ordered_json iceFrom(const QString &from, nlohmann::ordered_json candidate);
    void settle() { webrtc->settle(); }
    void advance(std::chrono::milliseconds by);
    void startCall(bool video = false, const QString &peer = kPeerPhone);
    // Needs at least one peer connection to exist, because back() on an empty container is
    // undefined.
    ScriptedPeerConnection &lastPeerConnection() const { return *webrtc->peerConnections.back(); }

    FixedLocale *locale = nullptr;
    std::shared_ptr<ScriptedWebRtc> webrtc = std::make_shared<ScriptedWebRtc>();
    std::shared_ptr<CountingRingAlert> alert = std::make_shared<CountingRingAlert>();
    std::vector<nlohmann::ordered_json> sent;
    ManualTimers timers;
    WebSocketEventStreams events;
    std::shared_ptr<FakeContactRepository> contacts = std::make_shared<FakeContactRepository>();
    std::shared_ptr<NavigatorKey> navigatorKey = std::make_shared<NavigatorKey>();
    FakeNavigator navigator;
    int windowShown = 0;
    int screensBuilt = 0;
    std::function<void()> lastOnEnd;
    CallSession::Services sessionServices;
    // Declared after the events, timers and navigator it uses, so it is destroyed before them.
    std::unique_ptr<CallManager> manager;

private:
    // Destroyed before `manager`, being declared later, but the lambda in the session services
    // holds another reference that keeps the object alive.
    std::shared_ptr<WebSocketOutgoingApi> m_outgoing;
};

} // namespace velorin::test
