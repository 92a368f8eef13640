/*
 * Plays the platform services in memory: files, notifications, connectivity, sign-in tokens,
 * window, tray, user verification and push. Calls from the code under test are recorded or change
 * plain fields, and the answers come from fields the test sets. Events go the other way: the fakes
 * keep the callbacks they are given, and the test fires them through methods such as `click`,
 * `setOnline`, `send`, `tap` and `deliver`.
 */
#include "support/fakes/fake_platform.h"


namespace velorin::test {

QCoro::Task<std::optional<QString>> FakeGallerySaver::saveImage(QString path) {
    // A held save is not yet in `saved`. `error` is read after the wait as well, so a test can
    // choose the outcome while the save is pending.
    if (gate) co_await gate->wait();
    saved.append(path);
    auto answer = error;
    co_return answer;
}

QCoro::Task<std::optional<QString>> FakeShareSheet::shareFiles(QStringList paths) {
    shared.append(paths);
    auto answer = error;
    co_return answer;
}

bool FakeFileOpener::openFile(const QString &path) {
    opened.append(path);
    return succeed;
}

bool FakeFileOpener::showInFolder(const QString &path) {
    shownInFolder.append(path);
    return succeed;
}

QCoro::Task<bool> FakeDesktopNotifier::initialize(QString name) {
    appName = name;
    // Tells that the call was made, not that it succeeded: it is set even when the answer is
    // false.
    initialized = true;
    co_return !failInitialize;
}

QCoro::Task<bool> FakeDesktopNotifier::show(platform::DesktopNotification notification, std::function<void()> onClick) {
    if (!initialized || failShow) co_return false;
    // The two vectors grow together, so an index means the same notification in both. A refused
    // `show` adds to neither.
    shown.push_back(std::move(notification));
    m_clickHandlers.push_back(std::move(onClick));
    co_return true;
}

void FakeDesktopNotifier::click(int index) {
    // An index out of range is ignored, as is a notification shown without a handler.
    if (index < 0 || index >= static_cast<int>(m_clickHandlers.size())) return;
    if (m_clickHandlers[index]) m_clickHandlers[index]();
}

int FakeConnectivity::subscribe(Listener listener) {
    const int id = m_nextId++;
    m_listeners[id] = std::move(listener);
    return id;
}

void FakeConnectivity::setOnline(bool online) {
    // Listeners hear of changes only; setting the same state again is silent.
    if (online == m_online) return;
    m_online = online;
    // Walks a copy, so a listener may subscribe or unsubscribe while it runs. One removed during
    // the round is still called if its turn was yet to come.
    const auto listeners = m_listeners;
    for (const auto &[id, listener] : listeners) listener(online);
}

QCoro::Task<std::optional<QString>> FakeAuthTokenSource::currentIdToken() {
    ++requestCount;
    // The answer is fixed before the wait: if `token` changes from A to B while the request is
    // held, the request still answers A.
    auto answer = token;
    // The local pointer keeps the event alive through the wait, since `release` drops the member.
    if (auto gate = m_gate) co_await gate->wait();
    ++answerCount;
    co_return answer;
}

void FakeAuthTokenSource::release() {
    // Set first, then dropped: the waiting requests wake, and later ones find no gate and answer
    // at once.
    if (m_gate) m_gate->set();
    m_gate.reset();
}

void FakeWindowControl::show() {
    calls.append(QStringLiteral("show"));
    // Destroyed is final here; a hidden or minimized window becomes shown.
    if (state != State::Destroyed) state = State::Shown;
}

void FakeWindowControl::restore() {
    calls.append(QStringLiteral("restore"));
    // A hidden window stays hidden, so bringing one back takes `show`.
    if (state == State::Minimized) state = State::Shown;
}

void FakeWindowControl::hide() {
    calls.append(QStringLiteral("hide"));
    if (state != State::Destroyed) state = State::Hidden;
    focused = false;
}

void FakeWindowControl::requestClose() {
    // The listener hears of the close only while prevent-close is on, and the window then keeps
    // its state until the listener acts.
    if (!preventClose) {
        state = State::Destroyed;
        return;
    }
    if (m_closeListener) m_closeListener();
}

bool FakeTray::setIcon(const QString &path, QString *error) {
    // A refusal leaves the earlier `iconPath` in place, so a tray that was shown stays shown.
    // `error` must point to a string here.
    if (failSetIcon) {
        *error = QStringLiteral("refused by the fake");
        return false;
    }
    iconPath = path;
    return true;
}

void FakeTray::send(platform::TrayEvent event) {
    if (m_listener) m_listener(event);
}

int FakeTray::menuItemId(const QString &label) const {
    // The first item wins when labels repeat.
    for (const auto &item : menu)
        if (item.label == label) return item.id;
    return -1;
}

QCoro::Task<platform::MethodCallResult> FakeLocalNotifications::initialize(TapCallback onTap) {
    ++initializeCount;
    // Kept before the gate, so a tap can already reach the callback while `initialize` is pending.
    m_onTap = std::move(onTap);
    if (auto gate = initializeGate) co_await gate->wait();
    co_return platform::MethodCallResult::success();
}

QCoro::Task<platform::MethodCallResult> FakeLocalNotifications::show(platform::LocalNotification notification) {
    // A failing call leaves no entry in `calls`, whereas `FakeUserVerification` records first and
    // fails afterwards.
    if (!failure.isEmpty()) co_return platform::MethodCallResult::failure(failure);
    calls.append(QStringLiteral("show %1").arg(notification.id));
    const int id = notification.id;
    // Showing an id again replaces its notification, while `calls` lists both.
    onScreen[id] = std::move(notification);
    co_return platform::MethodCallResult::success();
}

QCoro::Task<platform::MethodCallResult> FakeLocalNotifications::cancel(int id) {
    if (!failure.isEmpty()) co_return platform::MethodCallResult::failure(failure);
    calls.append(QStringLiteral("cancel %1").arg(id));
    onScreen.erase(id);
    co_return platform::MethodCallResult::success();
}

QCoro::Task<platform::MethodCallResult> FakeLocalNotifications::launchPayload() {
    if (!failure.isEmpty()) co_return platform::MethodCallResult::failure(failure);
    // No launch payload is a success without a value, which keeps it apart from a failure.
    if (!launchedWith) co_return platform::MethodCallResult::success();
    co_return platform::MethodCallResult::success(*launchedWith);
}

void FakeLocalNotifications::tap(const QString &payload) {
    if (m_onTap) m_onTap(payload);
}

QCoro::Task<platform::MethodCallResult> FakeUserVerification::isDeviceSupported() {
    calls.append(QStringLiteral("isDeviceSupported"));
    if (!failure.isEmpty()) co_return platform::MethodCallResult::failure(failure);
    co_return platform::MethodCallResult::success(deviceSupported);
}

QCoro::Task<platform::MethodCallResult> FakeUserVerification::canCheckBiometrics() {
    calls.append(QStringLiteral("canCheckBiometrics"));
    if (!failure.isEmpty()) co_return platform::MethodCallResult::failure(failure);
    co_return platform::MethodCallResult::success(biometrics);
}

QCoro::Task<platform::MethodCallResult> FakeUserVerification::authenticate(QString reason,
                                                                          platform::VerificationOptions options) {
    calls.append(QStringLiteral("authenticate"));
    reasons.append(reason);
    lastOptions = options;
    if (!failure.isEmpty()) co_return platform::MethodCallResult::failure(failure);
    co_return platform::MethodCallResult::success(userVerified);
}

QCoro::Task<platform::MethodCallResult> FakeUserVerification::authenticateWithPassword(QString tried) {
    calls.append(QStringLiteral("authenticateWithPassword"));
    passwordsTried.append(tried);
    if (!failure.isEmpty()) co_return platform::MethodCallResult::failure(failure);
    // A wrong password is a call that worked and answers false; `failure` is for the call itself
    // going wrong.
    co_return platform::MethodCallResult::success(tried == password);
}

QCoro::Task<platform::MethodCallResult> FakePushMessaging::requestPermission() {
    calls.append(QStringLiteral("requestPermission"));
    co_return platform::MethodCallResult::success();
}

QCoro::Task<platform::MethodCallResult> FakePushMessaging::setForegroundPresentation(bool alert, bool badge, bool sound) {
    const auto word = [](bool on) { return on ? QStringLiteral("true") : QStringLiteral("false"); };
    calls.append(QStringLiteral("presentation alert=%1 badge=%2 sound=%3").arg(word(alert), word(badge), word(sound)));
    // The requested settings are logged even when they are refused.
    if (refusePresentation) co_return platform::MethodCallResult::failure(QStringLiteral("no default app"));
    co_return platform::MethodCallResult::success();
}

QCoro::Task<platform::MethodCallResult> FakePushMessaging::token() {
    calls.append(QStringLiteral("token"));
    co_return tokenAnswer;
}

QCoro::Task<platform::MethodCallResult> FakePushMessaging::subscribeToTopic(QString topic) {
    calls.append(QStringLiteral("topic ") + topic);
    co_return platform::MethodCallResult::success();
}

int FakePushMessaging::subscribeTokenRefresh(std::function<void(QString)> listener) {
    m_tokenListeners[m_nextId] = std::move(listener);
    return m_nextId++;
}

int FakePushMessaging::subscribeMessages(std::function<void(platform::PushData)> listener) {
    m_messageListeners[m_nextId] = std::move(listener);
    return m_nextId++;
}

// Both kinds of listener take ids from one counter, so an id is in at most one map and erasing it
// from both cannot hit a stranger.
void FakePushMessaging::unsubscribe(int subscriptionId) {
    m_tokenListeners.erase(subscriptionId);
    m_messageListeners.erase(subscriptionId);
}

void FakePushMessaging::deliver(const platform::PushData &data) {
    // A copy again, so listeners may unsubscribe while they are being called.
    const auto listeners = m_messageListeners;
    for (const auto &[id, listener] : listeners) listener(data);
}

// Tells the listeners only; `tokenAnswer` stays, so a test that wants `token` to agree must set it
// too.
void FakePushMessaging::refreshToken(const QString &token) {
    const auto listeners = m_tokenListeners;
    for (const auto &[id, listener] : listeners) listener(token);
}

} // namespace velorin::test
