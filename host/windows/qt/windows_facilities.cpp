/*
 * Translates calls on the platform interfaces into calls on the Win32 cores, and their results
 * back into Qt types. Secret keys and values cross as UTF-8, paths and balloon text as UTF-16. The
 * coroutines contain no co_await, so each runs through to its co_return without giving way to the
 * event loop. Window control and screenshot blocking keep a function instead of a handle and ask
 * it for the window on each call.
 */
#include "qt/windows_facilities.h"

#include "win32/facilities/alert_sound.h"
#include "win32/facilities/consent_store.h"
#include "win32/facilities/system_accent.h"
#include "win32/facilities/tray_balloon.h"

#include <velorin/platform/plugin_registry.h>

#include <QDesktopServices>
#include <QFileInfo>
#include <QSystemTrayIcon>
#include <QUrl>
#include <QVariantMap>

namespace velorin::win32 {

namespace {

// wchar_t is 16 bits wide on Windows, so the UTF-16 units pass over unchanged, surrogate pairs
// included.
std::wstring Wide(const QString &text) {
    return text.toStdWString();
}

} // namespace

DpapiSecureStorage::DpapiSecureStorage(const QString &folder) : m_store(Wide(folder)) {}

QCoro::Task<platform::SecureReadResult> DpapiSecureStorage::read(QString key) {
    const auto result = m_store.Read(key.toStdString());
    platform::SecureReadResult read;
    switch (result.status) {
    case DpapiSecretStore::Status::Found:
        read.status = platform::SecureReadResult::Status::Found;
        read.value = QString::fromStdString(result.value);
        break;
    case DpapiSecretStore::Status::Absent:
        read.status = platform::SecureReadResult::Status::Absent;
        break;
    // Failed covers both a file that could not be read and one that DPAPI refused to open. It
    // alone carries an error text; Absent is an ordinary answer with an empty value.
    case DpapiSecretStore::Status::Failed:
        read.status = platform::SecureReadResult::Status::Failed;
        read.error = QStringLiteral("The sealed secret could not be opened for this Windows user");
        break;
    }
    co_return read;
}

QCoro::Task<platform::SecureWriteResult> DpapiSecureStorage::write(QString key, QString value) {
    if (m_store.Write(key.toStdString(), value.toStdString())) co_return platform::SecureWriteResult{true, {}};
    co_return platform::SecureWriteResult{false, QStringLiteral("The secret could not be sealed and stored")};
}

QCoro::Task<platform::SecureWriteResult> DpapiSecureStorage::remove(QString key) {
    if (m_store.Remove(key.toStdString())) co_return platform::SecureWriteResult{true, {}};
    co_return platform::SecureWriteResult{false, QStringLiteral("The secret could not be removed")};
}

bool ShellOpenFileOpener::openFile(const QString &path) {
    return m_opener.OpenFile(Wide(path));
}

bool ShellOpenFileOpener::showInFolder(const QString &path) {
    // A folder opens in Explorer; the file in it is never started.
    const QFileInfo folder(QFileInfo(path).absolutePath());
    // For C:/Docs/a.pdf the folder is C:/Docs. Only the folder has to exist, so this still works
    // after the file itself was deleted.
    if (!folder.isDir()) return false;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(folder.absoluteFilePath()));
}

platform::Permissions::Status ConsentStorePermissions::status(Device device) const {
    // Every device other than the microphone is looked up as the camera, so a new kind of device
    // needs its own case here.
    switch (ReadConsent(HKEY_CURRENT_USER, device == Device::Microphone ? ConsentDevice::Microphone
                                                                        : ConsentDevice::Camera)) {
    case Consent::Allowed:
        return Status::Granted;
    case Consent::Denied:
        return Status::Denied;
    case Consent::NotSet:
        break;
    }
    return Status::NotDetermined;
}

QColor DwmAccentColor::accentColor() const {
    const auto colour = ReadAccentColour();
    // A default QColor is invalid, which tells the caller that no accent colour could be read.
    if (!colour) return {};
    // The value is taken as 0xAARRGGBB and fromRgb ignores the alpha byte: 0xC40078D7 becomes the
    // opaque colour (0, 120, 215).
    return QColor::fromRgb(static_cast<QRgb>(*colour));
}

QCoro::Task<bool> BalloonDesktopNotifier::initialize(QString) {
    // The tray is looked for only here: show() answers false until a call has found one, and a
    // later call refreshes the answer.
    m_initialized = QSystemTrayIcon::isSystemTrayAvailable();
    co_return m_initialized;
}

QCoro::Task<bool> BalloonDesktopNotifier::show(platform::DesktopNotification notification, std::function<void()>) {
    if (!m_initialized) co_return false;
    // The tray plugin owns the icon; its balloon carries the notification.
    co_return ShowBalloon(m_iconWindow(), m_iconId, Wide(notification.title), Wide(notification.body));
}

void BalloonDesktopNotifier::playAlertSound() {
    PlayAlertSound();
}

HWND Win32WindowControl::Window() const {
    HWND view = m_view();
    // GA_ROOT climbs the parent chain to the top-level window. Without a view the result is null,
    // and the window calls below then fail without effect.
    return view ? GetAncestor(view, GA_ROOT) : nullptr;
}

void Win32WindowControl::show() {
    HWND window = Window();
    // SW_SHOW would leave a minimized window minimized, while SW_RESTORE would shrink a maximized
    // one to its normal size, so the state decides.
    ShowWindow(window, IsIconic(window) ? SW_RESTORE : SW_SHOW);
    SetForegroundWindow(window);
}

bool Win32WindowControl::isMinimized() const {
    return IsIconic(Window()) != FALSE;
}

void Win32WindowControl::restore() {
    ShowWindow(Window(), SW_RESTORE);
}

void Win32WindowControl::focus() {
    SetForegroundWindow(Window());
}

void Win32WindowControl::hide() {
    ShowWindow(Window(), SW_HIDE);
}

// DestroyWindow sends no WM_CLOSE, so prevent-close does not hold it back. It must run on the
// thread that created the window.
void Win32WindowControl::destroy() {
    // WM_DESTROY ends the message loop: the program exits with 0.
    DestroyWindow(Window());
}

std::optional<LRESULT> Win32WindowControl::HandleClose(UINT message) {
    // An empty result lets the message travel on to the window, whose default handling of WM_CLOSE
    // destroys it. The 0 below stops that, even when no listener is set.
    if (message != WM_CLOSE || !m_preventClose) return std::nullopt;
    if (m_closeListener) m_closeListener();
    return 0;
}

void RegisterScreenshotBlocking(platform::PluginRegistry &registry, std::function<HWND()> window) {
    registry.setMethodCallHandler(
        QStringLiteral("velorin/security"),
        [window](const QString &method, const QVariant &arguments) -> QCoro::Task<platform::MethodCallResult> {
            if (method != QLatin1String("setSecureFlag"))
                co_return platform::MethodCallResult::failure(QStringLiteral("Unknown method %1").arg(method));
            // Arguments that are not a map, or that lack "enabled", read as false and so ask for
            // blocking to be switched off.
            const bool enabled = arguments.toMap().value(QStringLiteral("enabled")).toBool();
            // The captured function lives in the lambda object, not in the coroutine's frame. It
            // is used before any suspension; keep that order if a co_await is ever added.
            switch (ScreenshotBlocking().SetBlocking(window(), enabled)) {
            case BlockingResult::Applied:
                co_return platform::MethodCallResult::success();
            case BlockingResult::Unsupported:
                co_return platform::MethodCallResult::failure(
                    QStringLiteral("This version of Windows cannot keep a window out of screenshots"));
            case BlockingResult::Failed:
                break;
            }
            co_return platform::MethodCallResult::failure(QStringLiteral("Windows refused to block screenshots"));
        });
}

} // namespace velorin::win32
