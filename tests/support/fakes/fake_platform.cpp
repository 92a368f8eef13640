#include "support/fakes/fake_platform.h"

#include <qcoro/qcorotimer.h>

namespace velorin::test {

bool FakeFileOpener::openFile(const QString &path) {
    opened.append(path);
    return succeed;
}

QCoro::Task<bool> FakeDesktopNotifier::initialize(QString) {
    initialized = true;
    co_return true;
}

QCoro::Task<bool> FakeDesktopNotifier::show(platform::DesktopNotification notification, std::function<void()> onClick) {
    if (!initialized || failShow) co_return false;
    shown.push_back(std::move(notification));
    m_clickHandlers.push_back(std::move(onClick));
    co_return true;
}

void FakeDesktopNotifier::click(int index) {
    if (index < 0 || index >= static_cast<int>(m_clickHandlers.size())) return;
    if (m_clickHandlers[index]) m_clickHandlers[index]();
}

int FakeConnectivity::subscribe(Listener listener) {
    const int id = m_nextId++;
    m_listeners[id] = std::move(listener);
    return id;
}

void FakeConnectivity::setOnline(bool online) {
    if (online == m_online) return;
    m_online = online;
    const auto listeners = m_listeners;
    for (const auto &[id, listener] : listeners) listener(online);
}

QCoro::Task<std::optional<QString>> FakeAuthTokenSource::currentIdToken() {
    ++requestCount;
    // Nothing of the fake is touched after the pause: a slow request may
    // outlive the test that made it.
    auto answer = token;
    if (delay.count() > 0) co_await QCoro::sleepFor(delay);
    co_return answer;
}

} // namespace velorin::test
