/*
 * Wires a CallManager to scripted WebRTC, manual timers, a fake navigator and a list of sent
 * frames, and implements the helpers that drive it. Incoming frames are built by offer(),
 * frameFrom() or iceFrom() and enter through deliver(); outgoing ones are parsed back into `sent`.
 * The helpers that move a call on finish with settle(), so a test can check the outcome once they
 * return.
 */
#include "call_fixture.h"

#include "models/pending_delivery.h"
#include "support/wait_for.h"

namespace velorin::test {

CallFixture::CallFixture() {
    // The fixture keeps only a plain pointer for tests to change the locale; the shared pointer
    // stored in `sessionServices` keeps the object alive.
    auto fixedLocale = std::make_shared<FixedLocale>(QLocale(QStringLiteral("en_US")));
    locale = fixedLocale.get();
    m_outgoing = std::make_shared<WebSocketOutgoingApi>(
        [this](const QString &text) {
            // Parsing at the send means that a frame which is not valid JSON throws right here.
            sent.push_back(nlohmann::ordered_json::parse(text.toStdString()));
            return true;
        },
        kOwnPhone, [] { return std::optional<QString>(); }, std::make_shared<PendingDelivery>());
    // Nothing listens on port 1: the TURN request is refused at once.
    auto iceSettings = WebrtcIceConfig::Settings{{QStringLiteral("stun.one.test"), QStringLiteral("stun.two.test")},
                                                 std::chrono::milliseconds(5000)};
    sessionServices.webrtc = webrtc;
    sessionServices.iceConfig = std::make_shared<WebrtcIceConfig>(ServerEndpoint::loopback(1), nullptr, iceSettings);
    // The lambda holds its own shared pointer, so the outgoing api lives as long as any copy of
    // these services.
    sessionServices.outgoing = [outgoing = m_outgoing] { return outgoing; };
    sessionServices.locale = fixedLocale;

    CallManager::Services services;
    // The manager gets a copy: later changes to the fixture's `sessionServices` do not reach it,
    // though both share the objects behind the pointers.
    services.session = sessionServices;
    services.events = &events;
    services.showWindow = [this] { ++windowShown; };
    // Keeps the latest end callback, so a test can call it in place of a screen.
    services.buildScreen = [this](std::shared_ptr<CallSession>, std::function<void()> onEnd) -> QWidget * {
        ++screensBuilt;
        lastOnEnd = std::move(onEnd);
        return new QWidget;
    };
    services.timers = timers.source();
    navigator.attachTo(*navigatorKey);
    auto ring = std::make_unique<CallRingHelper>(alert, timers.source());
    manager = std::make_unique<CallManager>(std::move(services), navigatorKey, contacts, std::move(ring));
    test::waitFor(manager->start());
}

CallFixture::~CallFixture() {
    // Disposing comes before settling, so that work it leaves pending runs while the fixture's
    // members still exist.
    manager->dispose();
    webrtc->settle();
}

std::vector<nlohmann::ordered_json> CallFixture::sentOfType(const char *type) const {
    std::vector<nlohmann::ordered_json> matching;
    // A frame without a `type` is read as having an empty one, so it is passed over and does not
    // throw.
    for (const auto &frame : sent)
        if (frame.value("type", "") == type) matching.push_back(frame);
    return matching;
}

void CallFixture::deliver(nlohmann::ordered_json frame) {
    events.publishCallSignal(DecodedFrame(std::move(frame)));
    settle();
}

// The kind of call is given twice and must agree: `video` true goes with call_type "video", false
// with "audio".
nlohmann::ordered_json CallFixture::offer(const QString &from, bool video) {
    return {{"type", "call-offer"}, {"from", from.toStdString()}, {"to", kOwnPhone.toStdString()},
            {"video", video},       {"sdp", "v=0 remote offer"},  {"call_type", video ? "video" : "audio"}};
}

nlohmann::ordered_json CallFixture::frameFrom(const char *type, const QString &from) {
    nlohmann::ordered_json frame{{"type", type}, {"from", from.toStdString()}, {"to", kOwnPhone.toStdString()}};
    // The conversion to std::string is needed, since == on two `const char *` would compare
    // addresses.
    if (std::string(type) == "call-answer") frame["sdp"] = "v=0 remote answer";
    return frame;
}

nlohmann::ordered_json CallFixture::iceFrom(const QString &from, nlohmann::ordered_json candidate) {
    auto frame = frameFrom("call-ice", from);
    frame["candidate"] = std::move(candidate);
    return frame;
}

void CallFixture::advance(std::chrono::milliseconds by) {
    timers.advance(by);
    settle();
}

void CallFixture::startCall(bool video, const QString &peer) {
    auto starting = video ? manager->startVideoCall(QStringLiteral("Peer"), peer, std::nullopt)
                          : manager->startAudioCall(QStringLiteral("Peer"), peer, std::nullopt);
    auto outcome = std::make_shared<detail::WaitOutcome<void>>();
    detail::runToEnd(std::move(starting), outcome);
    // Settling on both sides of the wait matters: the first lets the scripted WebRTC steps go on
    // so the start can finish, the second runs what that finish has queued.
    settle();
    waitUntil([&] { return outcome->done; });
    settle();
}

} // namespace velorin::test
