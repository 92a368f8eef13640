#pragma once

#include <velorin/platform/tray.h>

#include <QObject>

#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace velorin::host {

// The tray facility over Qt's system tray icon. The icon shows once it has an
// image; where the desktop has no tray it stays out of sight.
class SystemTray : public QObject, public platform::Tray {
    Q_OBJECT
public:
    SystemTray();
    ~SystemTray() override;

    void setListener(std::function<void(platform::TrayEvent)> listener) override;
    bool setIcon(const QString &path, QString *error) override;
    void setToolTip(const QString &toolTip) override;
    void setContextMenu(std::vector<platform::TrayMenuItem> items) override;
    void popUpContextMenu() override;
    int nextMenuItemId() override { return m_nextId++; }
    bool isShown() const override;

    // The menu the desktop opens on the icon.
    QMenu *contextMenu() const { return m_menu.get(); }

private:
    void send(platform::TrayEvent event);

    std::unique_ptr<QSystemTrayIcon> m_icon;
    std::unique_ptr<QMenu> m_menu;
    std::function<void(platform::TrayEvent)> m_listener;
    int m_nextId = 1;
};

} // namespace velorin::host
