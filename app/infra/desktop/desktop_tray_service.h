#pragma once

#include <QString>

#include <map>
#include <memory>
#include <optional>

namespace velorin {

class LocaleSource;
class Paths;

namespace platform {
class Tray;
class WindowControl;
struct TrayEvent;
} // namespace platform

// The program's tray icon with its two-entry menu, closing the window into
// the tray, and the one way of bringing the window to the front. One per
// process; while the tray shows the icon, closing the window never ends the
// program, only "Quit" does.
class DesktopTrayService {
public:
    static constexpr const char *kToolTip = "Velorin";
    static constexpr const char *kShowKey = "show";
    static constexpr const char *kQuitKey = "quit";

    // Where the icon comes from: the file installed beside the program, the
    // copy built into the library, and where that copy is written when the
    // installed file is unusable.
    struct IconSource {
        QString installedPath;
        QString bundledResource;
        QString extractedPath;
    };
    static IconSource standardIconSource(const Paths &paths);

    DesktopTrayService(std::shared_ptr<platform::WindowControl> window, std::shared_ptr<platform::Tray> tray,
                       IconSource icon, std::shared_ptr<const LocaleSource> locale);
    ~DesktopTrayService();
    DesktopTrayService(const DesktopTrayService &) = delete;
    DesktopTrayService &operator=(const DesktopTrayService &) = delete;

    // Listens to the window and the tray, turns on prevent-close and sets
    // the icon, tooltip and menu. Icon problems are logged, never raised.
    void init();
    // Shown, restored when minimised, and focused.
    void showWindow();
    // The window's close button: hides the window while the tray shows the
    // icon, else ends the program.
    void onWindowClose();
    bool isQuitting() const { return m_quitting; }

private:
    void onTrayEvent(const platform::TrayEvent &event);
    void quit();
    void setMenu();
    std::optional<QString> resolveIconPath();
    std::optional<QString> extractBundledIcon();

    std::shared_ptr<platform::WindowControl> m_window;
    std::shared_ptr<platform::Tray> m_tray;
    IconSource m_icon;
    std::shared_ptr<const LocaleSource> m_locale;
    // Menu item ids to their keys.
    std::map<int, QString> m_menuKeys;
    bool m_quitting = false;
};

// Whether the file starts as an ICO file does (reserved word 0, type 1);
// logs why not.
bool looksLikeIconFile(const QString &path);

} // namespace velorin
