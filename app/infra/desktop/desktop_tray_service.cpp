/*
 * Holds the window's close button and turns it into a hide for as long as a tray icon can bring
 * the window back. `init` registers both listeners, then finds an icon and builds the menu; from
 * then on control arrives through `onWindowClose` and `onTrayEvent`. Both can end in `quit`, whose
 * `m_quitting` flag makes later close events pass unhandled. `m_menuKeys` links the two halves of
 * the menu: `setMenu` fills it and `onTrayEvent` looks clicks up in it. The icon comes from the
 * installed file or, failing that, from a copy extracted out of the built-in resource.
 */
#include "infra/desktop/desktop_tray_service.h"

#include "core/utils/log.h"
#include "core/utils/paths.h"
#include "l10n/app_strings.h"

#include <velorin/platform/tray.h>
#include <velorin/platform/window_control.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <vector>

namespace velorin {

namespace {
constexpr const char *kTag = "[Velorin tray]";
// Joined to "data/" for the installed file and to ":/" for the Qt resource, so both places must
// keep the same relative path.
const QString kIconAsset = QStringLiteral("assets/icon/tray_icon.ico");
const QString kExtractedIconName = QStringLiteral("velorin_tray.ico");
} // namespace

bool looksLikeIconFile(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        logTagged(kTag) << QStringLiteral("could not read %1: %2").arg(path, file.errorString());
        return false;
    }
    // A file shorter than four bytes gives a shorter array, which fails the comparison and is
    // reported as not being an ICO file.
    const QByteArray head = file.read(4);
    // The length is passed because the bytes begin with a zero: without it QByteArray would stop
    // there and compare against an empty array.
    if (head == QByteArray("\x00\x00\x01\x00", 4)) return true;
    logTagged(kTag) << path << "is not an ICO file";
    return false;
}

// For a program in /opt/velorin the installed path is /opt/velorin/data/assets/icon/tray_icon.ico.
// The application object must exist already, since Qt takes the folder from it.
DesktopTrayService::IconSource DesktopTrayService::standardIconSource(const Paths &paths) {
    return {QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("data/") + kIconAsset),
            QStringLiteral(":/") + kIconAsset, QDir(paths.cacheDir()).filePath(kExtractedIconName)};
}

// Only stores its parts; nothing is listened to before `init`. Window and tray must not be null
// even if `init` is never called, because the destructor uses both.
DesktopTrayService::DesktopTrayService(std::shared_ptr<platform::WindowControl> window,
                                       std::shared_ptr<platform::Tray> tray, IconSource icon,
                                       std::shared_ptr<const LocaleSource> locale)
    : m_window(std::move(window)), m_tray(std::move(tray)), m_icon(std::move(icon)), m_locale(std::move(locale)) {}

DesktopTrayService::~DesktopTrayService() {
    // The plugins outlive this object; their callbacks must not reach it.
    m_window->setCloseListener({});
    m_tray->setListener({});
}

void DesktopTrayService::init() {
    m_window->setCloseListener([this] { onWindowClose(); });
    m_tray->setListener([this](platform::TrayEvent event) { onTrayEvent(event); });
    // Comes after the close listener is set, so that a close held back from here on has
    // `onWindowClose` to answer it.
    m_window->setPreventClose(true);
    // Without a usable icon the tooltip and menu are still set; `onWindowClose` asks the tray
    // itself whether it is shown, not whether this step worked.
    if (const auto path = resolveIconPath()) {
        QString error;
        if (!m_tray->setIcon(*path, &error)) logTagged(kTag) << QStringLiteral("setIcon(%1) failed: %2").arg(*path, error);
    }
    m_tray->setToolTip(QString::fromLatin1(kToolTip));
    setMenu();
}

// Labels are taken in the language current at this call and stay so until the menu is built again.
// Clearing `m_menuKeys` first means that an id from an earlier menu no longer finds an action.
void DesktopTrayService::setMenu() {
    const auto strings = m_locale->strings();
    m_menuKeys.clear();
    std::vector<platform::TrayMenuItem> items;
    const auto addItem = [&](const QString &key, const QString &label) {
        const int id = m_tray->nextMenuItemId();
        m_menuKeys[id] = key;
        items.push_back({id, label, false, true});
    };
    addItem(QString::fromLatin1(kShowKey), strings.tr2(QStringLiteral("Open Velorin"), QStringLiteral("Otevřít Velorin")));
    // The line between the two entries takes an id as well but gets no key, so an event carrying
    // its id would be ignored.
    items.push_back({m_tray->nextMenuItemId(), QString(), true, false});
    addItem(QString::fromLatin1(kQuitKey), strings.tr2(QStringLiteral("Quit"), QStringLiteral("Ukončit")));
    m_tray->setContextMenu(std::move(items));
}

void DesktopTrayService::showWindow() {
    m_window->show();
    m_window->focus();
}

void DesktopTrayService::onWindowClose() {
    // `quit` has already begun to destroy the window; a close event arriving now must not hide it
    // or start a second quit.
    if (m_quitting) return;
    if (m_tray->isShown()) {
        m_window->hide();
        return;
    }
    // Hidden without a tray icon, the window could only come back through a
    // second start and the program could not be ended at all: the close
    // button then does what it says.
    logTagged(kTag) << "no tray icon on this desktop, closing the program";
    quit();
}

void DesktopTrayService::quit() {
    // Set before `destroy`, so that a close event raised while the window goes down already sees
    // it.
    m_quitting = true;
    m_window->destroy();
}

void DesktopTrayService::onTrayEvent(const platform::TrayEvent &event) {
    switch (event.kind) {
    case platform::TrayEvent::Kind::LeftButtonDown:
        showWindow();
        return;
    case platform::TrayEvent::Kind::RightButtonDown:
        m_tray->popUpContextMenu();
        return;
    case platform::TrayEvent::Kind::MenuItemClicked:
        // Only menu clicks get past the switch, to the lookup by item id below.
        break;
    }
    const auto item = m_menuKeys.find(event.menuItemId);
    if (item == m_menuKeys.end()) return;
    if (item->second == QLatin1String(kShowKey)) {
        showWindow();
    } else if (item->second == QLatin1String(kQuitKey)) {
        quit();
    }
}

std::optional<QString> DesktopTrayService::resolveIconPath() {
    // The existence test runs first, so a file that is simply absent logs just the line below,
    // while an unreadable or wrong one also logs its own reason.
    if (QFile::exists(m_icon.installedPath) && looksLikeIconFile(m_icon.installedPath)) return m_icon.installedPath;
    logTagged(kTag) << QStringLiteral("bundled icon unusable at %1, extracting from asset bundle").arg(m_icon.installedPath);
    return extractBundledIcon();
}

std::optional<QString> DesktopTrayService::extractBundledIcon() {
    QFile asset(m_icon.bundledResource);
    if (!asset.open(QIODevice::ReadOnly)) {
        logTagged(kTag) << "could not extract the tray icon:" << asset.errorString();
        return std::nullopt;
    }
    const QByteArray bytes = asset.readAll();
    // A link left under the name is removed, not written through (the save
    // file would follow it); the copy is then written aside and renamed in.
    QDir().mkpath(QFileInfo(m_icon.extractedPath).absolutePath());
    if (QFileInfo(m_icon.extractedPath).isSymLink()) QFile::remove(m_icon.extractedPath);
    QSaveFile copy(m_icon.extractedPath);
    // The three steps stop at the first failure, and a short write counts as one. Without a
    // successful commit QSaveFile drops its temporary file, so a copy from an earlier run stays
    // whole.
    if (!copy.open(QIODevice::WriteOnly) || copy.write(bytes) != bytes.size() || !copy.commit()) {
        logTagged(kTag) << "could not extract the tray icon:" << copy.errorString();
        return std::nullopt;
    }
    return m_icon.extractedPath;
}

} // namespace velorin
