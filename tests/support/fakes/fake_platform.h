#pragma once

#include "core/utils/async_event.h"

#include <velorin/platform/auth_token_source.h>
#include <velorin/platform/connectivity.h>
#include <velorin/platform/desktop_notifier.h>
#include <velorin/platform/file_opener.h>
#include <velorin/platform/gallery_saver.h>
#include <velorin/platform/local_notifications.h>
#include <velorin/platform/push_messaging.h>
#include <velorin/platform/share_sheet.h>
#include <velorin/platform/tray.h>
#include <velorin/platform/user_verification.h>
#include <velorin/platform/window_control.h>

#include <QStringList>

#include <chrono>
#include <memory>

#include <map>
#include <vector>

namespace velorin::test {

// Records the paths it was asked to open.
class FakeFileOpener : public platform::FileOpener {
public:
    bool openFile(const QString &path) override;
    bool showInFolder(const QString &path) override;

    QStringList opened;
    QStringList shownInFolder;
    bool succeed = true;
};

// Records the files it was asked to save; answers `error` (none: saved),
// after `gate` is set when a test holds the save.
class FakeGallerySaver : public platform::GallerySaver {
public:
    QCoro::Task<std::optional<QString>> saveImage(QString path) override;

    QStringList saved;
    std::optional<QString> error;
    std::shared_ptr<AsyncEvent> gate;
};

// Records the files it was offered; answers `error` (none: the dialog ran).
class FakeShareSheet : public platform::ShareSheet {
public:
    QCoro::Task<std::optional<QString>> shareFiles(QStringList paths) override;

    QList<QStringList> shared;
    std::optional<QString> error;
};

// Records what it showed; a test clicks a notification with `click`.
class FakeDesktopNotifier : public platform::DesktopNotifier {
public:
    QCoro::Task<bool> initialize(QString appName) override;
    QCoro::Task<bool> show(platform::DesktopNotification notification, std::function<void()> onClick) override;
    void playAlertSound() override { ++soundCount; }

    // Runs the click handler of the `index`-th notification shown.
    void click(int index);

    bool initialized = false;
    // The name it was set up with.
    QString appName;
    bool failInitialize = false;
    bool failShow = false;
    std::vector<platform::DesktopNotification> shown;
    int soundCount = 0;

private:
    std::vector<std::function<void()>> m_clickHandlers;
};

// Online until the test says otherwise with `setOnline`.
class FakeConnectivity : public platform::Connectivity {
public:
    bool isOnline() const override { return m_online; }
    int subscribe(Listener listener) override;
    void unsubscribe(int subscriptionId) override { m_listeners.erase(subscriptionId); }

    void setOnline(bool online);

private:
    bool m_online = true;
    int m_nextId = 1;
    std::map<int, Listener> m_listeners;
};

class FakeAuthTokenSource : public platform::AuthTokenSource {
public:
    bool isSignedIn() const override { return token.has_value(); }
    QCoro::Task<std::optional<QString>> currentIdToken() override;

    std::optional<QString> token;
    int requestCount = 0;
    // Requests that have answered.
    int answerCount = 0;
    // Every request from now on waits until `release`.
    void hold() { m_gate = std::make_shared<AsyncEvent>(); }
    void release();

private:
    std::shared_ptr<AsyncEvent> m_gate;
};

// The main window as a record of what was asked of it; `requestClose` is
// the user's close button.
class FakeWindowControl : public platform::WindowControl {
public:
    enum class State { Hidden, Shown, Minimized, Destroyed };

    void setCloseListener(std::function<void()> listener) override { m_closeListener = std::move(listener); }
    void setPreventClose(bool prevent) override { preventClose = prevent; }
    void show() override;
    bool isMinimized() const override { return state == State::Minimized; }
    void restore() override;
    void focus() override { focused = state == State::Shown; }
    void hide() override;
    void destroy() override { state = State::Destroyed; }

    // Without prevent-close the window closes for good, as the desktop's would.
    void requestClose();
    // The user minimises the window.
    void minimize() { state = State::Minimized; }

    State state = State::Shown;
    bool preventClose = false;
    bool focused = true;
    QStringList calls;

private:
    std::function<void()> m_closeListener;
};

// A tray that records its icon, tooltip and menu; a test plays the user with
// `send`.
class FakeTray : public platform::Tray {
public:
    void setListener(std::function<void(platform::TrayEvent)> listener) override { m_listener = std::move(listener); }
    bool setIcon(const QString &path, QString *error) override;
    void setToolTip(const QString &text) override { toolTip = text; }
    void setContextMenu(std::vector<platform::TrayMenuItem> items) override { menu = std::move(items); }
    void popUpContextMenu() override { ++menuPopUps; }
    int nextMenuItemId() override { return m_nextId++; }
    bool isShown() const override { return trayAvailable && !iconPath.isEmpty(); }

    void send(platform::TrayEvent event);
    // The id of the menu item with this label, or -1.
    int menuItemId(const QString &label) const;

    bool trayAvailable = true;
    bool failSetIcon = false;
    QString iconPath;
    QString toolTip;
    std::vector<platform::TrayMenuItem> menu;
    int menuPopUps = 0;

private:
    std::function<void(platform::TrayEvent)> m_listener;
    int m_nextId = 100;
};

// Local notifications that keep what is on screen by id and record every
// call in order ("show 12", "cancel 12"); `tap` plays the user.
class FakeLocalNotifications : public platform::LocalNotifications {
public:
    QCoro::Task<platform::MethodCallResult> initialize(TapCallback onTap) override;
    QCoro::Task<platform::MethodCallResult> show(platform::LocalNotification notification) override;
    QCoro::Task<platform::MethodCallResult> cancel(int id) override;
    QCoro::Task<platform::MethodCallResult> launchPayload() override;

    void tap(const QString &payload);

    std::map<int, platform::LocalNotification> onScreen;
    QStringList calls;
    int initializeCount = 0;
    // Set: `initialize` answers only once it is set.
    std::shared_ptr<AsyncEvent> initializeGate;
    // Set: every call but `initialize` fails with this reason.
    QString failure;
    std::optional<QString> launchedWith;

private:
    TapCallback m_onTap;
};

// User verification with set answers; an empty `failure` means the calls work.
class FakeUserVerification : public platform::UserVerification {
public:
    QCoro::Task<platform::MethodCallResult> isDeviceSupported() override;
    QCoro::Task<platform::MethodCallResult> canCheckBiometrics() override;
    QCoro::Task<platform::MethodCallResult> authenticate(QString reason, platform::VerificationOptions options) override;
    platform::VerificationKind kind() const override { return verificationKind; }
    QCoro::Task<platform::MethodCallResult> authenticateWithPassword(QString password) override;

    platform::VerificationKind verificationKind = platform::VerificationKind::systemPrompt;
    // The password the password kind accepts.
    QString password;
    QStringList passwordsTried;
    bool deviceSupported = true;
    bool biometrics = true;
    bool userVerified = true;
    QString failure;
    QStringList calls;
    QStringList reasons;
    std::optional<platform::VerificationOptions> lastOptions;
};

// Push messaging that answers `tokenAnswer` and records its calls; a test
// pushes with `deliver` and `refreshToken`.
class FakePushMessaging : public platform::PushMessaging {
public:
    QCoro::Task<platform::MethodCallResult> requestPermission() override;
    QCoro::Task<platform::MethodCallResult> setForegroundPresentation(bool alert, bool badge, bool sound) override;
    QCoro::Task<platform::MethodCallResult> token() override;
    QCoro::Task<platform::MethodCallResult> subscribeToTopic(QString topic) override;
    int subscribeTokenRefresh(std::function<void(QString token)> listener) override;
    int subscribeMessages(std::function<void(platform::PushData data)> listener) override;
    void unsubscribe(int subscriptionId) override;

    void deliver(const platform::PushData &data);
    void refreshToken(const QString &token);

    platform::MethodCallResult tokenAnswer = platform::MethodCallResult::success();
    bool refusePresentation = false;
    QStringList calls;

private:
    std::map<int, std::function<void(QString)>> m_tokenListeners;
    std::map<int, std::function<void(platform::PushData)>> m_messageListeners;
    int m_nextId = 1;
};

} // namespace velorin::test
