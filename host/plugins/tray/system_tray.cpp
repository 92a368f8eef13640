/*
 * Wraps one tray icon and one menu that live as long as the object. Clicks on the icon and on menu
 * entries all become `TrayEvent`s and go through `send` to a single listener; with none set they
 * are dropped.
 */
#include "plugins/tray/system_tray.h"

#include <QCursor>
#include <QFileInfo>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

namespace velorin::host {

SystemTray::SystemTray() : m_icon(std::make_unique<QSystemTrayIcon>()), m_menu(std::make_unique<QMenu>()) {
    // The icon does not take ownership of the menu, so `m_menu` has to keep it alive.
    m_icon->setContextMenu(m_menu.get());
    connect(m_icon.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Other reasons, such as a double or middle click, send nothing.
        if (reason == QSystemTrayIcon::Trigger) send({platform::TrayEvent::Kind::LeftButtonDown});
        if (reason == QSystemTrayIcon::Context) send({platform::TrayEvent::Kind::RightButtonDown});
    });
}

SystemTray::~SystemTray() {
    m_icon->hide();
}

void SystemTray::setListener(std::function<void(platform::TrayEvent)> listener) {
    m_listener = std::move(listener);
}

bool SystemTray::setIcon(const QString &path, QString *error) {
    const QIcon icon(path);
    // A QIcon made from a path can be non-null although no image was read, so the sizes are
    // checked too. On failure the previous icon stays as it was.
    if (!QFileInfo::exists(path) || icon.availableSizes().isEmpty()) {
        if (error) *error = QStringLiteral("no image could be read from %1").arg(path);
        return false;
    }
    m_icon->setIcon(icon);
    m_icon->show();
    return true;
}

void SystemTray::setToolTip(const QString &toolTip) {
    m_icon->setToolTip(toolTip);
}

void SystemTray::setContextMenu(std::vector<platform::TrayMenuItem> items) {
    // Also deletes the menu's old actions, and their connections go with them.
    m_menu->clear();
    for (const auto &item : items) {
        QAction *action = item.separator ? m_menu->addSeparator() : m_menu->addAction(item.label);
        action->setEnabled(item.enabled);
        // The id is captured by value, as `items` is gone by the time an entry is clicked.
        connect(action, &QAction::triggered, this,
                [this, id = item.id] { send({platform::TrayEvent::Kind::MenuItemClicked, id}); });
    }
}

void SystemTray::popUpContextMenu() {
    // The desktop may already have opened the menu for the same click.
    if (!m_menu->isVisible()) m_menu->popup(QCursor::pos());
}

bool SystemTray::isShown() const {
    return QSystemTrayIcon::isSystemTrayAvailable() && m_icon->isVisible() && !m_icon->icon().isNull();
}

void SystemTray::send(platform::TrayEvent event) {
    if (m_listener) m_listener(event);
}

} // namespace velorin::host
