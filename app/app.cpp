/*
 * Assembles the running program around the host's view. The constructor builds the registry of
 * services, then the device sign-in, then the root widget with its navigator, and finally the
 * background start-up, which runs detached from it. Callbacks handed to longer-lived objects hold
 * the root through a QPointer and services through the registry, so each looks up what it needs
 * when it runs. Construction order matters: the sign-in must exist before the root pages that
 * refer to it, and the root before anything that shows a notice or a page.
 */
#include "app.h"

#include "composition/providers/navigator_key.h"
#include "composition/providers/ui_providers.h"
#include "core/crypto/encryption_key_manager.h"
#include "core/utils/async.h"
#include "core/utils/failure_description.h"
#include "core/utils/log.h"
#include "core/utils/preferences.h"
#include "data/services/media_outbox.h"
#include "data/services/session_cipher.h"
#include "infra/websocket/websocket_manager.h"
#include "infra/desktop/desktop_tray_service.h"
#include "infra/desktop/single_instance_guard.h"
#include "l10n/app_strings.h"
#include "root_pages.h"
#include "state/session_notifier.h"
#include "ui/ai/ai_page.h"
#include "ui/auth/device_sign_in.h"
#include "ui/call/call_screen.h"
#include "ui/chat/chat_screen.h"
#include "infra/desktop/share_intake.h"
#include "ui/components/navigator.h"
#include "ui/root/shared_items_handler.h"
#include "ui/components/overlay_host.h"
#include "ui/root/root_router_view.h"
#include "velorin_app.h"

#include <velorin/platform/desktop_notifier.h>
#include <velorin/platform/plugin_registry.h>

#include <QVBoxLayout>

namespace velorin {

namespace {

constexpr const char *kTag = "[Velorin startup]";
const QString kPreferencesFile = QStringLiteral("shared_preferences.json");

App::Setup productionSetup(platform::PluginRegistry &registry) {
    App::Setup setup;
    setup.platform = Providers::Platform::from(registry);
    // Only the one running instance gets here, so no file swept is in use.
    setup.platform.paths.secureAtStart();
    // Comes after the platform is filled in, because the folder of the preferences file is taken
    // from its paths. The timing and the bootstrap switch keep their defaults, so a production
    // start runs the services.
    setup.preferences = App::loadStartupOverrides(setup.platform.paths);
    return setup;
}

// A page that leaves the root navigator on its back button.
template <typename Page>
QWidget *poppable(Page *page, QPointer<VelorinApp> root) {
    // The page is the context object, so the connection ends with it. The root is checked at each
    // press because it is held weakly.
    QObject::connect(page, &Page::backRequested, page, [root] {
        if (root) root->navigator()->pop();
    });
    return page;
}

// The outbox is held while its start-up work waits for the database: the
// registry may let go of it first (at exit, or a run of the app in a test
// ending early), and the answer must not reach a freed outbox.
QCoro::Task<void> initHolding(std::shared_ptr<MediaOutbox> outbox) {
    co_await outbox->init();
}

QCoro::Task<void> drainHolding(std::shared_ptr<MediaOutbox> outbox) {
    co_await outbox->drainIfPossible();
}

// A notification shown before this has completed cannot be shown.
QCoro::Task<void> setUpDesktopNotifier(std::shared_ptr<platform::DesktopNotifier> notifier) {
    // The notifier is taken by value, so the coroutine's own copy keeps it alive until the answer
    // arrives. A false answer is only logged; the program goes on without notifications.
    auto ready = co_await notifier->initialize(QStringLiteral("Velorin"));
    if (!ready) logTagged(kTag) << "Desktop integration failed: the desktop notifications could not be set up";
}

} // namespace

std::shared_ptr<Preferences> App::loadStartupOverrides(const Paths &paths) {
    logTagged(kTag) << "Loading startup overrides";
    return std::make_shared<Preferences>(paths.applicationSupportFile(kPreferencesFile));
}

App::App(platform::PluginRegistry &registry, QWidget *engineView) : App(engineView, productionSetup(registry)) {}

// The preferences override goes in before the first service is asked for, since showRoot already
// reads the UI settings. Platform and preferences are moved out of the setup here; only its timing
// and bootstrap switch are read afterwards.
App::App(QWidget *engineView, Setup setup) : m_providers(std::make_unique<Providers>(std::move(setup.platform))) {
    m_providers->entries.sharedPreferences.override(std::move(setup.preferences));
    // RootPages takes a reference to this object inside showRoot, so it has to be built first.
    m_signIn = buildDeviceSignIn();
    logTagged(kTag) << "Starting the UI";
    showRoot(engineView);
    if (m_providers->sharedPreferences()->startedEmptyFromUnreadableFile()) tellSettingsWereReset();
    initWindows();
    m_bootstrap = std::make_unique<Bootstrap>(*m_providers, pages(), setup.timing);
    // The hooks must be in place before runInBackground starts: the bootstrap skips an empty init
    // hook and does not come back to it.
    m_bootstrap->setMediaOutboxHooks(mediaOutboxHooks());
    // Without the background run the Bootstrap object still exists, because the sign-in asks it
    // for the first contact phones.
    if (!setup.runBootstrap) return;
    auto firebase = m_bootstrap->initFirebase();
    detach(m_bootstrap->runInBackground(std::move(firebase)), kTag);
}

App::~App() {
    // The widgets go while every member is still alive, as they use the registry and the sign-in.
    // If the host's view has already deleted the root, the QPointer is null and the delete does
    // nothing. The members then go in reverse order of declaration, so the bootstrap, which holds
    // a reference to the registry, ends before it.
    delete m_root.data();
}

VelorinApp *App::root() const {
    return m_root;
}

void App::showRoot(QWidget *engineView) {
    m_root = new VelorinApp(*m_providers->uiSettings(), *m_providers->customKeyboardTarget(), engineView);
    // A view takes one layout only, so one the host has already set is reused.
    if (!engineView->layout()) new QVBoxLayout(engineView);
    engineView->layout()->setContentsMargins(0, 0, 0, 0);
    engineView->layout()->addWidget(m_root);
    m_root->show();
    m_root->setFocus();
    // Lets services without access to the widgets push and remove pages. Once the root is gone a
    // push does nothing and a removal answers false.
    m_providers->navigatorKey()->attach(
        m_root,
        [root = m_root](QWidget *page) {
            if (root) root->navigator()->push(page);
        },
        [root = m_root](QWidget *page) { return root && root->navigator()->removePage(page); });
    auto *providers = m_providers.get();
    // The registry is captured as a plain pointer: the destructor deletes the root before the
    // registry goes.
    m_providers->callScreens().attach(
        m_root, [providers](std::shared_ptr<CallSession> session, std::function<void()> onEnd) -> QWidget * {
            return new CallScreen(CallScreenServices::of(*providers), std::move(session), std::move(onEnd));
        });
    auto *router = new RootRouter(m_providers->uiSettings()->isLoggedIn());
    // The loading page's callback may outlive the router, hence the weak pointer.
    auto onLoadingDone = [router = QPointer(router)] {
        if (router) router->loadingDone();
    };
    // Shared so that the page builder given to the router view keeps it alive for as long as pages
    // can be built.
    auto rootPages = std::make_shared<RootPages>(*m_providers, *m_signIn, m_root, pages(), std::move(onLoadingDone));
    m_root->navigator()->replaceAll(
        new RootRouterView(router, [rootPages](RootRouter::Page page) { return rootPages->build(page); }));
    takeSharedItems();
}

void App::takeSharedItems() {
    auto *intake = ShareIntake::processInstance();
    if (!intake) return;
    logTagged("[Velorin Share]") << "Initialising the share intake";
    SharedItemsHandler::Hooks hooks;
    // Shared files are offered on the main screen, so pages lying above it are closed first.
    hooks.showMainScreen = [root = m_root] {
        if (root) root->navigator()->popUntilFirst();
    };
    hooks.notify = [root = m_root](const QString &text) {
        if (!root) return;
        Snackbar notice;
        notice.text = text;
        root->overlays()->showSnackbar(notice);
    };
    // Owned by the connection below, which holds a copy of the pointer; it stays alive for later
    // shares after this method has returned.
    auto handler = std::make_shared<SharedItemsHandler>(m_providers->share(), std::move(hooks),
                                                        m_providers->platform().locale);
    // The link ends with the root widget, which goes before the registry.
    QObject::connect(intake, &ShareIntake::received, m_root, [handler](const QList<SharedItem> &items) {
        logTagged("[Velorin Share]") << "Received stream sharing items:" << items.size();
        handler->handle(items);
    });
    const auto initial = intake->initialItems();
    if (initial.isEmpty()) return;
    logTagged("[Velorin Share]") << "Received initial sharing items:" << initial.size();
    // This start's items take the same path as later ones, but directly, as no signal is awaited
    // for them.
    handler->handle(initial);
}

std::unique_ptr<DeviceSignIn> App::buildDeviceSignIn() {
    // The services are read when a step runs: nothing is built before a
    // device is linked.
    DeviceSignIn::Steps steps;
    auto *providers = m_providers.get();
    steps.importIdentity = [providers](EcKeyPair pair) {
        return providers->encryptionKeyManager()->importKeyPair(std::move(pair));
    };
    steps.forgetSessions = [providers] { return providers->sessionCipher()->forgetEverything(); };
    steps.storeSession = [providers](QString name, std::optional<QString> photoUrl, QString phone) {
        return providers->session()->updateSession(std::move(name), std::move(photoUrl), std::move(phone));
    };
    // The bootstrap does not exist yet when this step is built. Capturing `this` and reading the
    // member when the step runs is what makes that work, so no step may run before the constructor
    // has made it.
    steps.readContactIds = [this] { return m_bootstrap->firstContactPhones(); };
    steps.connect = [providers](DeviceLinkResult result, QStringList contactIds) {
        // The token is copied out of the state here and handed to the connection by value. The
        // connection is detached, so the step returns without waiting for the socket to open.
        auto pushToken = providers->session()->state().get().fcmToken;
        detach(providers->webSocketManager()->connect(std::move(result.phone), std::move(result.name),
                                                      std::move(result.profilePhotoUrl), std::move(pushToken),
                                                      std::move(contactIds)),
               kTag);
    };
    return std::make_unique<DeviceSignIn>(std::move(steps));
}

void App::tellSettingsWereReset() {
    const auto strings = m_providers->platform().locale->strings();
    Snackbar notice;
    notice.text = strings.tr2(
        QStringLiteral("Your settings could not be read, so Velorin started with the default ones. The unreadable "
                       "file was kept beside the new one."),
        QStringLiteral("Nastavení nešlo přečíst, a tak se Velorin spustil s výchozím. Nečitelný soubor zůstal "
                       "uložený vedle nového."));
    // Stays on screen instead of fading, since the user has lost settings and should not miss it.
    notice.persistent = true;
    m_root->overlays()->showSnackbar(notice);
}

// The root is copied into the callback at the time of the call, so this may only be called once
// showRoot has set it. It is called twice, for the root pages and for the bootstrap.
Bootstrap::Pages App::pages() const {
    Bootstrap::Pages pages;
    pages.aiResult = [root = m_root, providers = m_providers.get()](std::optional<QString> jobId) {
        return poppable(new AiPage(std::move(jobId), AiPageServices::from(*providers, *root)), root);
    };
    return pages;
}

// The outbox is looked up on each run rather than when the hooks are made, so setting them builds
// nothing. The holding coroutines then keep it alive until their work ends.
Bootstrap::MediaOutboxHooks App::mediaOutboxHooks() const {
    Bootstrap::MediaOutboxHooks hooks;
    hooks.init = [providers = m_providers.get()] { detach(initHolding(providers->mediaOutbox()), kTag); };
    hooks.drainIfPossible = [providers = m_providers.get()] {
        detach(drainHolding(providers->mediaOutbox()), kTag);
    };
    return hooks;
}

void App::initWindows() {
    const auto &platform = m_providers->platform();
    // Both facilities are needed; with either one missing, the tray, the link to a second start
    // and the notifier set-up are all skipped.
    if (!platform.windowControl || !platform.tray) return;
    try {
        auto tray = m_providers->desktopTray();
        tray->init();
        // A later start asks through the guard; the link ends with the root
        // widget, which goes before the registry.
        if (auto *guard = SingleInstanceGuard::processInstance())
            QObject::connect(guard, &SingleInstanceGuard::showRequested, m_root, [tray] { tray->showWindow(); });
    } catch (...) {
        logTagged(kTag) << "Desktop integration failed:" << describeFailure(std::current_exception());
        // A tray that failed also leaves the notifier without its set-up.
        return;
    }
    // Started before the bootstrap is built but not waited for, so a slow notification service
    // does not hold up the window.
    if (platform.desktopNotifier) detach(setUpDesktopNotifier(platform.desktopNotifier), kTag);
}

} // namespace velorin
