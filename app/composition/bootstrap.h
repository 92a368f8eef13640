#pragma once

#include "models/contact.h"

#include <QString>
#include <QStringList>
#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QObject;
class QWidget;

namespace velorin {

class GroupEvents;
class Providers;

// The start-up's background work, once per process beside the first
// screens: builds the chat sync and the messaging graph, initialises
// notifications, calls, push messaging, the retry worker and the media
// outbox, subscribes to group and connection events and connects the stored
// user. Each step stands alone: one that fails or runs out of time is logged
// and the steps after it still run, so one broken service never leaves the
// program offline. Every wait on a platform facility has a limit, which ends
// the wait and never the work.
class Bootstrap {
public:
    using ms = std::chrono::milliseconds;
    struct Timing {
        ms notificationInit{3000};
        ms launchPayload{2000};
        ms pushInit{5000};
        ms foregroundInit{2000};
        ms foregroundPermissions{3000};
        // The whole bootstrap, from the end of the chat sync step.
        ms whole{15000};
        ms autoConnectContacts{5000};
    };

    // The pages a notification tap opens on the root navigator; a chat opens
    // through the main shell.
    struct Pages {
        std::function<QWidget *(std::optional<QString> aiJobId)> aiResult;
    };

    // The media outbox's part of the start-up; empty until the outbox exists.
    struct MediaOutboxHooks {
        // Loads the unfinished sends and starts draining them.
        std::function<void()> init;
        // Each time the socket opens.
        std::function<void()> drainIfPossible;
    };

    Bootstrap(Providers &providers, Pages pages, Timing timing);
    Bootstrap(Providers &providers, Pages pages);
    ~Bootstrap();
    Bootstrap(const Bootstrap &) = delete;
    Bootstrap &operator=(const Bootstrap &) = delete;

    void setMediaOutboxHooks(MediaOutboxHooks hooks) { m_outbox = std::move(hooks); }

    // The push platform's set-up; never fails. This desktop has no push
    // platform, so it ends at once with its failure line.
    QCoro::Task<void> initFirebase();
    // Waits for `firebase`, builds the chat sync, then runs `bootstrap`
    // within the whole limit. Past the limit it logs that and returns while
    // the bootstrap runs on. Never fails.
    QCoro::Task<void> runInBackground(QCoro::Task<void> firebase);
    // The steps in order; completes after the global listeners are set up.
    QCoro::Task<void> bootstrap();
    // Group events to the chat list, socket openings to the media outbox,
    // and, for a signed-in user, the auto-connect (not waited for).
    void setupGlobalListeners();
    // A tap on a local notification: opens its chat or the AI result.
    void handleNotificationTap(const QString &payload);
    // Connects the stored user with the contacts of the first contact list.
    QCoro::Task<void> autoConnect();
    void announceStoredContacts();
    // The phone or group ids of the first contact list; none when it does
    // not arrive in time.
    QCoro::Task<QStringList> firstContactPhones();

private:
    // Runs one step; a failure is logged with `failureLine` and the error.
    void guarded(const char *failureLine, const std::function<void()> &step);
    QCoro::Task<void> initNotifications();
    QCoro::Task<void> readLaunchPayload();
    QCoro::Task<void> startCalls();
    QCoro::Task<void> initPush();
    QCoro::Task<void> initForeground();
    QCoro::Task<void> bootstrapAndReport();
    GroupEvents &groupEvents();
    void onGroupEvent(const QString &kind, const nlohmann::ordered_json &event);

    Providers &m_providers;
    Pages m_pages;
    Timing m_timing;
    MediaOutboxHooks m_outbox;
    std::unique_ptr<GroupEvents> m_groupEvents;
    // Ends the global subscriptions with the bootstrap.
    std::unique_ptr<QObject> m_listenerContext;
    bool m_listening = false;
};

} // namespace velorin
