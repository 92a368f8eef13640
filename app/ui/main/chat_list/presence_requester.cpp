/*
 * Sends a presence request at start and on each timer tick, reading the sharing setting anew just
 * before sending.
 */
#include "ui/main/chat_list/presence_requester.h"

namespace velorin {

PresenceRequester::PresenceRequester(std::function<void(bool)> request, std::function<bool()> sharingEnabled,
                                     UiTimerSource timers, std::chrono::milliseconds interval)
    : m_request(std::move(request)), m_sharingEnabled(std::move(sharingEnabled)), m_interval(interval),
      m_timer(timers([this] { requestNow(); })) {}

// The timer's callback holds `this`, so it is stopped before the members it uses go away.
PresenceRequester::~PresenceRequester() {
    m_timer->stop();
}

void PresenceRequester::start() {
    requestNow();
    m_timer->start(m_interval, true);
}

void PresenceRequester::requestNow() {
    m_request(m_sharingEnabled());
}

} // namespace velorin
