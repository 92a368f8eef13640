/*
 * Runs the start-up steps one after another on the event loop and then keeps listening to socket
 * events. Each step catches its own failure, and most waits go through withTimeout, which stops
 * the waiting while the work runs on. The subscriptions come last because they also start the
 * auto-connect, by which time the repositories, calls and outbox have had their turn. From then on
 * group frames go to GroupEvents, socket openings to the outbox hook and stored contacts to the
 * server. All subscriptions hang on one context object, so they end with the bootstrap.
 */
#include "composition/bootstrap.h"

#include "composition/group_events.h"
#include "composition/providers/navigator_key.h"
#include "composition/providers/providers.h"
#include "composition/providers/ui_providers.h"
#include "core/utils/async.h"
#include "core/utils/clock.h"
#include "core/utils/failure_description.h"
#include "core/utils/log.h"
#include "data/local/live_query.h"
#include "data/repository/default_contact_repository.h"
#include "data/repository/default_message_repository.h"
#include "data/repository/live_chat_list.h"
#include "infra/call/call_manager.h"
#include "infra/desktop/notification_helper.h"
#include "infra/desktop/notification_route.h"
#include "infra/desktop/notification_tap_handler.h"
#include "infra/firebase/push_messaging_service.h"
#include "infra/foreground/foreground_ws_service.h"
#include "infra/websocket/websocket_event_streams.h"
#include "infra/websocket/websocket_manager.h"
#include "infra/workers/sync_worker.h"

#include <QObject>
#include <nlohmann/json.hpp>

namespace velorin {

namespace {

constexpr const char *kStartup = "[Velorin startup]";
constexpr const char *kBootstrap = "[bootstrap]";

// A limit of 3000 ms gives "timed out after 3000 ms".
QString timedOut(std::chrono::milliseconds limit) {
    return QStringLiteral("timed out after %1 ms").arg(limit.count());
}

// Shared by the waiting coroutine and the two stream callbacks. The event is set after the phones
// or the error are written, so whoever wakes up finds them complete.
struct FirstContactList {
    AsyncEvent done;
    QStringList phones;
    std::optional<QString> error;
};

} // namespace

Bootstrap::Bootstrap(Providers &providers, Pages pages, Timing timing)
    : m_providers(providers), m_pages(std::move(pages)), m_timing(timing),
      m_listenerContext(std::make_unique<QObject>()) {}

Bootstrap::Bootstrap(Providers &providers, Pages pages) : Bootstrap(providers, std::move(pages), Timing{}) {}

// Defined here, where GroupEvents is a complete type; the header only declares it, and its
// unique_ptr could not be destroyed there. The listener context is declared after the group events
// and so goes first, which ends the subscriptions before their target is freed.
Bootstrap::~Bootstrap() = default;

// Covers only what the step throws while it is being called. Work that the step detaches reports
// its failures elsewhere.
void Bootstrap::guarded(const char *failureLine, const std::function<void()> &step) {
    try {
        step();
    } catch (...) {
        logTagged(kStartup) << failureLine << describeFailure(std::current_exception());
    }
}

QCoro::Task<void> Bootstrap::initFirebase() {
    logTagged(kStartup) << "Initializing Firebase";
    if (!m_providers.platform().pushMessaging) {
        logTagged(kStartup) << "Firebase init failed:" << "this desktop has no push messaging";
        co_return;
    }
    logTagged(kStartup) << "Firebase initialized";
}

QCoro::Task<void> Bootstrap::runInBackground(QCoro::Task<void> firebase) {
    try {
        co_await std::move(firebase);
    } catch (...) {
        logTagged(kStartup) << "Firebase init failed:" << describeFailure(std::current_exception());
    }
    // Stands outside the whole limit, which starts counting only at the bootstrap below.
    guarded("chatSyncServiceProvider failed:", [this] { m_providers.chatSyncService(); });
    logTagged(kStartup) << "Running bootstrap";
    // A QCoro task starts running when it is called, so the bootstrap is already under way before
    // the limit is applied to it.
    auto reporting = bootstrapAndReport();
    auto finished = co_await withTimeout(std::move(reporting), m_timing.whole);
    // The bootstrap runs on; it reports its own end.
    if (!finished) logTagged(kStartup) << "Bootstrap TIMED OUT.";
}

// Reports from inside the task, so the end is logged even when runInBackground has stopped waiting
// long before.
QCoro::Task<void> Bootstrap::bootstrapAndReport() {
    try {
        co_await bootstrap();
        logTagged(kStartup) << "Bootstrap completed";
    } catch (const std::exception &failure) {
        logTagged(kStartup) << "bootstrap failed:" << describeFailure(failure);
    }
}

// The default limits of the single waits add up to 3000 + 2000 + 5000 + 2000 + 3000 = 15000 ms,
// just the whole limit, and the call start comes on top without one. A raised limit in one step
// therefore calls for a look at the whole one.
QCoro::Task<void> Bootstrap::bootstrap() {
    logTagged(kBootstrap) << "START";
    guarded("messageRepositoryProvider failed:", [this] { m_providers.messageRepository(); });
    co_await initNotifications();
    // Follows the notification set-up, as both use the same helper.
    co_await readLaunchPayload();
    co_await startCalls();
    co_await initPush();
    logTagged(kBootstrap) << "Starting SyncWorker";
    guarded("SyncWorker failed:", [this] { m_providers.syncWorker()->start(); });
    logTagged(kBootstrap) << "Initializing MediaOutbox";
    // An unset hook is skipped quietly. This step precedes the listeners, so the first drain on an
    // open socket comes after the outbox was told to load.
    guarded("MediaOutbox failed:", [this] {
        if (m_outbox.init) m_outbox.init();
    });
    co_await initForeground();
    guarded("global listeners failed:", [this] { setupGlobalListeners(); });
    logTagged(kBootstrap) << "END";
}

QCoro::Task<void> Bootstrap::initNotifications() {
    logTagged(kBootstrap) << "Initializing NotificationHelper";
    try {
        auto helper = m_providers.notificationHelper();
        // Taps come back through this object, so the bootstrap has to outlive the helper's use of
        // the callback.
        NotificationHelper::TapCallback onTap = [this](QString payload) { handleNotificationTap(payload); };
        auto init = helper->init(std::move(onTap));
        auto finished = co_await withTimeout(std::move(init), m_timing.notificationInit);
        if (!finished)
            logTagged(kStartup) << "NotificationHelper.init() failed or timed out:" << timedOut(m_timing.notificationInit);
    } catch (...) {
        logTagged(kStartup) << "NotificationHelper.init() failed or timed out:"
                            << describeFailure(std::current_exception());
    }
}

QCoro::Task<void> Bootstrap::readLaunchPayload() {
    // Every failure here is silent: most desktops launch without one.
    try {
        auto helper = m_providers.notificationHelper();
        auto asking = helper->getLaunchPayload();
        auto payload = co_await withTimeout(std::move(asking), m_timing.launchPayload);
        // Two levels of optional: the outer one is empty when the limit passed, the inner one when
        // the program was not launched from a notification.
        if (!payload || !*payload) co_return;
        const LaunchTargets targets = LaunchTargets::fromPayload(**payload);
        auto settings = m_providers.uiSettings();
        // Left for the UI to pick up rather than opened here. A target that is absent does not
        // overwrite a pending one.
        if (targets.deepLinkRoomId) settings->pendingDeepLinkRoomId().set(targets.deepLinkRoomId);
        if (targets.aiJobId) settings->pendingAiJobId().set(targets.aiJobId);
    } catch (...) {
    }
}

QCoro::Task<void> Bootstrap::startCalls() {
    logTagged(kBootstrap) << "Starting CallManager";
    try {
        auto calls = m_providers.callManager();
        co_await calls->start();
    } catch (...) {
        logTagged(kStartup) << "CallManager failed:" << describeFailure(std::current_exception());
    }
}

QCoro::Task<void> Bootstrap::initPush() {
    logTagged(kBootstrap) << "Initializing PushMessagingService";
    try {
        auto push = m_providers.pushMessagingService();
        auto initializing = push->initialize();
        auto finished = co_await withTimeout(std::move(initializing), m_timing.pushInit);
        if (!finished)
            logTagged(kStartup) << "PushMessagingService.initialize() failed or timed out:" << timedOut(m_timing.pushInit);
    } catch (...) {
        logTagged(kStartup) << "PushMessagingService.initialize() failed or timed out:"
                            << describeFailure(std::current_exception());
    }
}

QCoro::Task<void> Bootstrap::initForeground() {
    logTagged(kBootstrap) << "Initializing ForegroundWsService";
    try {
        auto finished = co_await withTimeout(ForegroundWsService::init(), m_timing.foregroundInit);
        // Thrown so that a time-out and a real failure end in the same log line below.
        if (!finished) throw StateException(timedOut(m_timing.foregroundInit));
        // The permissions are asked for only when somebody is signed in, so a first start does not
        // meet the user with the question.
        if (!m_providers.uiSettings()->isLoggedIn().get()) co_return;
        auto permitted =
            co_await withTimeout(ForegroundWsService::requestPermissions(), m_timing.foregroundPermissions);
        if (!permitted) throw StateException(timedOut(m_timing.foregroundPermissions));
    } catch (...) {
        logTagged(kBootstrap) << "ForegroundWsService.init failed or timed out:"
                              << describeFailure(std::current_exception());
    }
}

void Bootstrap::setupGlobalListeners() {
    // A second call returns here; otherwise each group event and each socket opening would be
    // handled twice.
    if (m_listening) return;
    auto manager = m_providers.webSocketManager();
    auto *events = manager->events();
    QObject *context = m_listenerContext.get();
    QObject::connect(events, &WebSocketEventStreams::groupCreated, context,
                     [this](const DecodedFrame &frame) { onGroupEvent(QStringLiteral("created"), frame.json()); });
    QObject::connect(events, &WebSocketEventStreams::groupMembersUpdated, context, [this](const DecodedFrame &frame) {
        onGroupEvent(QStringLiteral("members"), frame.json());
    });
    // Only the opening matters, not the closing. The failure is caught here because an exception
    // must not pass through a Qt signal.
    QObject::connect(events, &WebSocketEventStreams::connectionState, context, [this](bool open) {
        if (!open || !m_outbox.drainIfPossible) return;
        try {
            m_outbox.drainIfPossible();
        } catch (...) {
            logTagged(kBootstrap) << "MediaOutbox drain failed:" << describeFailure(std::current_exception());
        }
    });
    // The contact store exists only once a device is linked.
    const auto &loggedIn = m_providers.uiSettings()->isLoggedIn();
    if (loggedIn.get()) {
        announceStoredContacts();
    } else {
        // A helper object for a single use: it waits for the sign-in and is a child of the
        // context, so it also goes if nobody ever signs in.
        auto *waiting = new QObject(context);
        QObject::connect(&loggedIn, &StateValueSignals::changed, waiting, [this, waiting, &loggedIn] {
            if (!loggedIn.get()) return;
            // deleteLater acts only when control returns to the event loop. Disconnecting first
            // keeps another change of the state in between from announcing the contacts a second
            // time.
            QObject::disconnect(&loggedIn, nullptr, waiting, nullptr);
            waiting->deleteLater();
            announceStoredContacts();
        });
    }
    m_listening = true;
    // Only for a user already signed in at this point; a later sign-in does not start the
    // auto-connect from here. The state is read again, after the subscriptions, so the opening of
    // this connection reaches the outbox.
    if (m_providers.uiSettings()->isLoggedIn().get()) detach(autoConnect(), kStartup);
}

void Bootstrap::announceStoredContacts() {
    // The server tells the presence of the contacts it was told of: those
    // stored at start go with the first registration, and every chat stored
    // later (the phone's history arrives only after linking) is told too.
    // A change names the few chats it touched: only those are offered.
    auto manager = m_providers.webSocketManager();
    auto stream = m_providers.contactsStream();
    stream->listenChanges(
        m_listenerContext.get(),
        [manager, list = stream.get()](const ChatListChange &change) {
            // With 200 stored chats, a change that touched two sends two phones, while one marked
            // as whole sends all 200.
            const QList<SharedContact> &contacts = change.whole ? *list->value() : change.placed;
            QStringList phones;
            phones.reserve(contacts.size());
            for (const SharedContact &contact : contacts) phones.append(contact->phone);
            manager->announceContacts(phones);
        },
        [](const QString &) {});
}

// Built on the first group event, so the contact repository is not asked for on its behalf before
// then.
GroupEvents &Bootstrap::groupEvents() {
    if (!m_groupEvents) {
        m_groupEvents = std::make_unique<GroupEvents>(m_providers.contactRepository(), m_providers.groupMembersCache(),
                                                      m_providers.platform().locale, Clock::system());
    }
    return *m_groupEvents;
}

// Any kind other than "created" is treated as a change of members. The catch covers building the
// handler and starting the run; a run that fails later ends in detach.
void Bootstrap::onGroupEvent(const QString &kind, const nlohmann::ordered_json &event) {
    // One failing run ends only that run; the subscription stays.
    try {
        auto &groups = groupEvents();
        if (kind == QLatin1String("created"))
            detach(groups.onGroupCreated(event), kBootstrap);
        else
            detach(groups.onMembersUpdated(event), kBootstrap);
    } catch (...) {
        logTagged(kBootstrap) << "group event failed:" << describeFailure(std::current_exception());
    }
}

// Tries with the contacts first and, if that throws, once more without them, so a broken contact
// list does not keep the user offline. A list that is merely late is no failure: it gives an empty
// list and the first attempt goes on.
QCoro::Task<void> Bootstrap::autoConnect() {
    logTagged(kBootstrap) << "Performing auto-connect";
    auto manager = m_providers.webSocketManager();
    try {
        auto phones = co_await firstContactPhones();
        co_await manager->connectStoredUserIfAvailable(std::move(phones));
        co_return;
    } catch (...) {
        logTagged(kStartup) << "Auto-connect failed:" << describeFailure(std::current_exception());
    }
    // Stands after the try block because C++ allows no co_await inside a catch handler. Success
    // has already returned above.
    co_await manager->connectStoredUserIfAvailable();
}

// Turns the contact stream into a single answer: the first list or the first error, whichever
// comes sooner. A time-out gives an empty list, while an error is thrown to the caller.
QCoro::Task<QStringList> Bootstrap::firstContactPhones() {
    auto stream = m_providers.contactsStream();
    auto outcome = std::make_shared<FirstContactList>();
    auto listening = stream->listen(
        m_listenerContext.get(),
        [outcome](const QList<SharedContact> &contacts) {
            // A second list can arrive before the coroutine resumes. Without this check three
            // contacts would be appended twice, giving six phones.
            if (outcome->done.isSet()) return;
            for (const SharedContact &contact : contacts) outcome->phones.append(contact->phone);
            outcome->done.set();
        },
        [outcome](const QString &error) {
            if (outcome->done.isSet()) return;
            outcome->error = error;
            outcome->done.set();
        });
    auto arrived = co_await outcome->done.wait(m_timing.autoConnectContacts);
    // Ends the subscription after a time-out too. A callback still holding the outcome stays
    // valid, as the state is shared.
    QObject::disconnect(listening);
    if (!arrived) co_return QStringList();
    if (outcome->error) throw StateException(*outcome->error);
    auto phones = outcome->phones;
    co_return phones;
}

void Bootstrap::handleNotificationTap(const QString &payload) {
    // A tap that leads nowhere, or fails on the way, is ignored without a word.
    try {
        NotificationTapHandler::Actions actions;
        actions.openChat = [this](Contact contact) { m_providers.chatOpener().open(std::move(contact)); };
        actions.openAiResult = [this](std::optional<QString> jobId) {
            auto navigator = m_providers.navigatorKey();
            // The page is built only when there is a navigator to take it; otherwise the new
            // widget would have no owner.
            if (navigator->hasNavigator() && m_pages.aiResult) navigator->push(m_pages.aiResult(std::move(jobId)));
        };
        NotificationTapHandler handler(m_providers.notificationHelper(), m_providers.contactRepository(),
                                       std::move(actions));
        handler.onTap(payload);
    } catch (...) {
    }
}

} // namespace velorin
