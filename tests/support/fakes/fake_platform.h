#pragma once

#include <velorin/platform/auth_token_source.h>
#include <velorin/platform/connectivity.h>
#include <velorin/platform/desktop_notifier.h>
#include <velorin/platform/file_opener.h>

#include <QStringList>

#include <chrono>

#include <map>
#include <vector>

namespace velorin::test {

// Records the paths it was asked to open.
class FakeFileOpener : public platform::FileOpener {
public:
    bool openFile(const QString &path) override;

    QStringList opened;
    bool succeed = true;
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
    // How long each token request takes.
    std::chrono::milliseconds delay{0};
    int requestCount = 0;
};

} // namespace velorin::test
