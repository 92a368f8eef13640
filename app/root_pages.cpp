/*
 * Creates the widget for the page the router names and wires it to services taken from the
 * providers. For the signed-in page the main shell is wrapped in a lock gate's view, and pushed
 * pages and overlays are concealed along with it. Launch targets are read once that page is built
 * and opened from the event loop. Callbacks that may run late hold shared or weak pointers, so
 * they do not depend on a widget still being there.
 */
#include "root_pages.h"

#include "composition/providers/navigator_key.h"
#include "composition/providers/providers.h"
#include "composition/providers/ui_providers.h"
#include "core/crypto/device_link_service.h"
#include "core/security/biometric_lock.h"
#include "core/utils/async.h"
#include "core/utils/clock.h"
#include "data/repository/default_contact_repository.h"
#include "infra/desktop/notification_helper.h"
#include "infra/desktop/notification_tap_handler.h"
#include "l10n/app_strings.h"
#include "l10n/files_left_texts.h"
#include "l10n/start_screen_texts.h"
#include "state/app_screen_state.h"
#include "state/session_notifier.h"
#include "ui/auth/link_device_qr_screen.h"
#include "ui/auth/loading_screen.h"
#include "ui/auth/lock_gate.h"
#include "ui/auth/lock_gate_view.h"
#include "ui/auth/lock_screen.h"
#include "ui/auth/user_verifier.h"
#include "ui/auth/window_presence_watcher.h"
#include "ui/components/files_left_text.h"
#include "ui/components/navigator.h"
#include "ui/components/overlay_host.h"
#include "ui/main/chat_list/responsive_main_shell.h"
#include "velorin_app.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QTimer>

namespace velorin {

namespace {
constexpr const char *kTag = "[Velorin startup]";

// The way out of a lock that cannot be opened: the lock goes with the data,
// once they are gone, so that linking again does not meet the same lock.
QCoro::Task<void> signOutAtLock(std::shared_ptr<SessionNotifier> session, std::shared_ptr<UiSettings> settings) {
    // The session and settings are parameters, so the coroutine frame holds its own shared
    // pointers and both objects live through the wait, even if the lock screen goes away.
    auto signingOut = session->logout();
    co_await std::move(signingOut);
    // Not reached when the logout throws, so a failed sign-out leaves the lock switched on.
    settings->biometricEnabled().apply(false);
}
} // namespace

RootPages::RootPages(Providers &providers, DeviceSignIn &signIn, QPointer<VelorinApp> root, Bootstrap::Pages pages,
                     std::function<void()> onLoadingDone)
    : m_providers(providers), m_signIn(signIn), m_root(std::move(root)), m_pages(std::move(pages)),
      m_onLoadingDone(std::move(onLoadingDone)) {}

QWidget *RootPages::build(RootRouter::Page page) {
    switch (page) {
    case RootRouter::Page::loading:
        return buildLoadingScreen();
    case RootRouter::Page::linkDevice:
        return buildLinkScreen();
    case RootRouter::Page::shell: {
        QWidget *shell = buildLockedShell();
        // Needs the finished page, because its timers are bound to that widget.
        consumePendingLaunchTargets(shell);
        return shell;
    }
    }
    return nullptr;
}

QWidget *RootPages::buildLoadingScreen() {
    const auto &platform = m_providers.platform();
    LoadingFlow::Services services;
    services.preferences = m_providers.sharedPreferences();
    services.endpoint = platform.endpoint;
    services.updateCheckEnabled = m_providers.updateCheckEnabled();
    services.package = PackageInfo::fromText(m_providers.appVersion());
    services.temporaryDir = platform.paths.temporaryDir();
    services.openUrl = [](const QUrl &url) { QDesktopServices::openUrl(url); };
    services.exitProcess = [](int exitCode) { QCoreApplication::exit(exitCode); };
    services.clock = Clock::system();
    services.locale = platform.locale;
    // The app widget must still exist here, as the typography is reached through `m_root`; the
    // other two builders have the same precondition. The callback is passed without a move, so it
    // is still there if the loading page is built again.
    return new LoadingScreen(std::move(services), LoadingFlow::Timing{}, m_onLoadingDone, *m_root->typography());
}

QWidget *RootPages::buildLinkScreen() {
    const auto &platform = m_providers.platform();
    auto *screen = new LinkDeviceQrScreen(std::make_unique<DeviceLinkService>(platform.endpoint), m_signIn,
                                          *m_root->typography(), platform.locale);
    const auto session = m_providers.session();
    const auto strings = platform.locale->strings();
    // Both notices can apply at once and are then separated by a blank line; with neither, the
    // screen gets an empty text. The session keeps their contents from the last logout until the
    // next sign-in.
    QStringList notices;
    if (session->signOutReason() == SessionNotifier::SignOutReason::accountChanged)
        notices.append(start_texts::kSignedOutAccountChanged.in(strings));
    if (!session->filesLeft().isEmpty())
        notices.append(
            FilesLeftText::describe(strings, files_left_texts::kAfterSignOut.in(strings), session->filesLeft()));
    screen->setSignOutNotice(notices.join(QStringLiteral("\n\n")));
    return screen;
}

QWidget *RootPages::buildLockedShell() {
    const auto &platform = m_providers.platform();
    auto settings = m_providers.uiSettings();
    auto screenState = m_providers.appScreenState();
    // The gate gets a function instead of a value, so each call reads the setting as it is at that
    // moment.
    auto *gate = new LockGate([settings] { return settings->biometricEnabled().get(); }, Clock::system());
    // Sets the starting value by hand, because the connection below passes on only what the gate
    // signals later.
    screenState->setInForeground(true);
    QObject::connect(gate, &LockGate::foregroundChanged, gate,
                     [screenState](bool inForeground) { screenState->setInForeground(inForeground); });
    auto verifier = UserVerifier::over(std::make_shared<BiometricLock>(platform.userVerification, platform.locale));
    LockScreen::Callbacks callbacks;
    // The weak pointer covers an unlock that is reported after the gate was deleted; it then does
    // nothing.
    callbacks.onUnlocked = [gate = QPointer(gate)] {
        if (gate) gate->unlocked();
    };
    callbacks.onSignOut = [session = m_providers.session(), settings] {
        detach(signOutAtLock(session, settings), kTag);
    };
    // Captures copies and not `this`, so the lock screen can be built later without reaching back
    // to this object.
    auto buildLockScreen = [verifier, callbacks, root = m_root, locale = platform.locale]() -> QWidget * {
        return new LockScreen(verifier, callbacks, *root->typography(), locale, Clock::system());
    };
    auto *shell = new ResponsiveMainShell(m_providers, *m_root);
    auto *watcher = new WindowPresenceWatcher(m_root->window());
    auto *view = new LockGateView(gate, watcher, std::move(buildLockScreen), shell);
    shieldAbove(view);
    return view;
}

void RootPages::shieldAbove(LockGateView *view) {
    // Pages pushed above the shell (a chat in a narrow window, a viewer, a
    // call) and the overlays would show through the lock: they stay open,
    // out of view, while the gate hides the shell, and for no longer than
    // the gate lives.
    Navigator *navigator = m_root->navigator();
    OverlayHost *overlays = m_root->overlays();
    QObject::connect(view, &LockGateView::hidesContentChanged, navigator, &Navigator::holdFirstPage);
    QObject::connect(view, &LockGateView::hidesContentChanged, overlays, &OverlayHost::setConcealed);
    // With the navigator as context, the connection ends if the navigator is destroyed first, so
    // the lambda never runs on a dead object. The same holds for the overlays below. Without these
    // two, a view destroyed while hiding would leave everything above it concealed.
    QObject::connect(view, &QObject::destroyed, navigator, [navigator] { navigator->holdFirstPage(false); });
    QObject::connect(view, &QObject::destroyed, overlays, [overlays] { overlays->setConcealed(false); });
    // The signals report later changes only, so the present state is applied here; a gate that
    // starts out locked conceals the rest at once.
    navigator->holdFirstPage(view->hidesContent());
    overlays->setConcealed(view->hidesContent());
}

void RootPages::consumePendingLaunchTargets(QWidget *shownPage) {
    auto settings = m_providers.uiSettings();
    // Both ids are copied now, while the stored ones are cleared later, inside the timers.
    const auto roomId = settings->pendingDeepLinkRoomId().get();
    const auto aiJobId = settings->pendingAiJobId().get();
    const auto builders = m_pages;
    auto navigator = m_providers.navigatorKey();
    QPointer shown(shownPage);
    Providers *providers = &m_providers;
    if (roomId) {
        auto notifications = m_providers.notificationHelper();
        auto contacts = m_providers.contactRepository();
        // A zero timer fires once control is back in the event loop, after the page has been
        // handed to the caller. The page is the timer's context: if it is destroyed first, nothing
        // runs and the stored id stays for the next signed-in page.
        QTimer::singleShot(0, shownPage, [=] {
            // Cleared before the lookup starts, so that building the page again does not open the
            // same chat twice.
            settings->pendingDeepLinkRoomId().set(std::nullopt);
            auto openChat = [=](Contact contact) {
                // The contact lookup can finish after the page has gone, for instance after a
                // sign-out; `shown` is null by then and no chat is opened.
                if (shown) providers->chatOpener().open(std::move(contact));
            };
            detach(NotificationTapHandler::navigateToChatForRoom(notifications, contacts, std::move(openChat), *roomId),
                   kTag);
        });
    }
    if (aiJobId) {
        QTimer::singleShot(0, shownPage, [=] {
            settings->pendingAiJobId().set(std::nullopt);
            std::optional<QString> jobId;
            // An empty id still opens the result page, only without naming a job; an absent id
            // never gets here.
            if (!aiJobId->isEmpty()) jobId = *aiJobId;
            if (navigator->hasNavigator()) navigator->push(builders.aiResult(std::move(jobId)));
        });
    }
}

} // namespace velorin
