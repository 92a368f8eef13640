#pragma once

#include "win32/facilities/dpapi_secret_store.h"
#include "win32/facilities/screenshot_blocking.h"
#include "win32/facilities/shell_file_opener.h"

#include <velorin/platform/accent_color.h>
#include <velorin/platform/desktop_notifier.h>
#include <velorin/platform/file_opener.h>
#include <velorin/platform/permissions.h>
#include <velorin/platform/secure_storage.h>
#include <velorin/platform/window_control.h>

#include <functional>

namespace velorin::platform {
class PluginRegistry;
}

// Thin adapters from the platform interfaces to the Win32 cores.
namespace velorin::win32 {

class DpapiSecureStorage : public platform::SecureStorage {
public:
    // `folder`: the app-support folder.
    explicit DpapiSecureStorage(const QString &folder);
    QCoro::Task<platform::SecureReadResult> read(QString key) override;
    QCoro::Task<platform::SecureWriteResult> write(QString key, QString value) override;
    QCoro::Task<platform::SecureWriteResult> remove(QString key) override;

private:
    DpapiSecretStore m_store;
};

class ShellOpenFileOpener : public platform::FileOpener {
public:
    bool openFile(const QString &path) override;
    bool showInFolder(const QString &path) override;

private:
    ShellFileOpener m_opener;
};

class ConsentStorePermissions : public platform::Permissions {
public:
    Status status(Device device) const override;
};

class DwmAccentColor : public platform::AccentColor {
public:
    QColor accentColor() const override;
};

// Notifications as the balloon of the tray icon `iconId` of `iconWindow`;
// the ring is the alert sound.
class BalloonDesktopNotifier : public platform::DesktopNotifier {
public:
    BalloonDesktopNotifier(std::function<HWND()> iconWindow, UINT iconId)
        : m_iconWindow(std::move(iconWindow)), m_iconId(iconId) {}
    QCoro::Task<bool> initialize(QString appName) override;
    QCoro::Task<bool> show(platform::DesktopNotification notification, std::function<void()> onClick) override;
    void playAlertSound() override;

private:
    std::function<HWND()> m_iconWindow;
    UINT m_iconId;
    bool m_initialized = false;
};

// The main window, found from the engine's view when asked: the view is
// embedded only after the plugins are registered.
class Win32WindowControl : public platform::WindowControl {
public:
    explicit Win32WindowControl(std::function<HWND()> view) : m_view(std::move(view)) {}

    void setCloseListener(std::function<void()> listener) override { m_closeListener = std::move(listener); }
    void setPreventClose(bool prevent) override { m_preventClose = prevent; }
    void show() override;
    bool isMinimized() const override;
    void restore() override;
    void focus() override;
    void hide() override;
    void destroy() override;

    // The window's WM_CLOSE, offered before the window handles it: with
    // prevent-close on, the listener hears it and the window stays.
    std::optional<LRESULT> HandleClose(UINT message);

private:
    HWND Window() const;

    std::function<HWND()> m_view;
    std::function<void()> m_closeListener;
    bool m_preventClose = false;
};

// Answers the app's "velorin/security" channel for the window `window` gives.
void RegisterScreenshotBlocking(platform::PluginRegistry &registry, std::function<HWND()> window);

} // namespace velorin::win32
