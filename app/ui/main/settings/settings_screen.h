#pragma once

#include "l10n/app_localizations.h"
#include "ui/main/settings/settings_dialog_helper.h"

#include <QList>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace velorin {

class Providers;
class ScrollableWithHint;
class SettingsItem;
class VelorinApp;

// The content of the main screen's settings drawer: a row per setting and
// account action, the storage size and the version. The dialogs open above
// the drawer, which stays open under them. The storage size is counted off
// the UI thread each time the drawer opens and whenever the app lock, the
// screenshot protection or the status sharing changes.
class SettingsDrawerContent : public QWidget {
    Q_OBJECT
public:
    // The full pages the lower rows open.
    struct Pages {
        std::function<QWidget *()> archived;
        std::function<QWidget *()> blocked;
    };

    // `providers` and `root` outlive the drawer.
    SettingsDrawerContent(Providers &providers, VelorinApp &root, QWidget *parent = nullptr);
    // `root` outlives the drawer.
    SettingsDrawerContent(SettingsServices services, VelorinApp &root, AppLocalizations strings, Pages pages,
                          QWidget *parent = nullptr);

    // The rows from top to bottom.
    const QList<SettingsItem *> &items() const { return m_items; }
    SettingsItem *item(const QString &label) const;
    QLabel *storageLabel() const { return m_storage; }
    QLabel *versionLabel() const { return m_version; }
    QPushButton *closeButton() const { return m_close; }
    ScrollableWithHint *upperRows() const { return m_upper; }
    const SettingsUi &ui() const { return m_ui; }

Q_SIGNALS:
    // The storage size is on screen.
    void storageShown();

private:
    void build(Pages pages);
    void measureStorage();
    void showStorage(const QString &size);
    void closeDrawer();

    SettingsServices m_services;
    VelorinApp &m_root;
    AppLocalizations m_strings;
    SettingsUi m_ui;
    QList<SettingsItem *> m_items;
    ScrollableWithHint *m_upper = nullptr;
    QLabel *m_storage = nullptr;
    QLabel *m_version = nullptr;
    QPushButton *m_close = nullptr;
    // Only the newest count is shown.
    quint64 m_measurement = 0;
};

} // namespace velorin
