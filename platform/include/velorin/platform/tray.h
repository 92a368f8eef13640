#pragma once

#include <QString>

#include <functional>
#include <vector>

namespace velorin::platform {

struct TrayMenuItem {
    // From `Tray::nextMenuItemId`; a click names the item by it.
    int id = 0;
    QString label;
    bool separator = false;
    bool enabled = true;
};

struct TrayEvent {
    enum class Kind { LeftButtonDown, RightButtonDown, MenuItemClicked };
    Kind kind = Kind::LeftButtonDown;
    // The clicked item's id for `MenuItemClicked`.
    int menuItemId = 0;
};

// The program's icon in the desktop's notification area, with its menu.
class Tray {
public:
    static constexpr const char *kInterfaceName = "velorin.Tray";
    virtual ~Tray() = default;

    // Runs on the UI thread for each event of the icon and its menu.
    virtual void setListener(std::function<void(TrayEvent)> listener) = 0;
    // False, with `error` set, when the file cannot serve as the icon.
    virtual bool setIcon(const QString &path, QString *error) = 0;
    virtual void setToolTip(const QString &toolTip) = 0;
    virtual void setContextMenu(std::vector<TrayMenuItem> items) = 0;
    virtual void popUpContextMenu() = 0;
    virtual int nextMenuItemId() = 0;
    // True while the icon sits in a tray where the user can click it: the
    // desktop has a tray and the icon has an image.
    virtual bool isShown() const = 0;
};

} // namespace velorin::platform
