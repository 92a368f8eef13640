/*
 * Assembles the drawer in one pass and then keeps its storage figure current. The constructor
 * fills the shared UI context first, because build() copies it into the row actions, and starts
 * measuring last, because the result is written to a label that build() creates. Most rows hand
 * over to SettingsDialogHelper; two close the drawer and push a page, and two open a dialog
 * directly. Measuring runs as a detached coroutine whose result passes a counter check before it
 * reaches the label.
 */
#include "ui/main/settings/settings_screen.h"

#include "composition/providers/providers.h"
#include "composition/providers/ui_providers.h"
#include "core/utils/async.h"
#include "l10n/app_strings.h"
#include "ui/components/dialogs/support_dialog.h"
#include "ui/components/dialogs/terms_dialog.h"
#include "ui/components/divider_line.h"
#include "ui/components/navigator.h"
#include "ui/components/overlay.h"
#include "ui/components/overlay_host.h"
#include "ui/main/contacts/archived_contacts_screen.h"
#include "ui/main/contacts/blocked_contacts_screen.h"
#include "ui/main/settings/scrollable_with_hint.h"
#include "ui/main/settings/settings_item.h"
#include "ui/main/settings/storage_size.h"
#include "ui/theme/material_icons.h"
#include "ui/theme/theme_constants.h"
#include "ui/theme/typography.h"
#include "ui/theme/widget_colors.h"
#include "velorin_app.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace velorin {

namespace {

constexpr const char *kTag = "[Velorin settings]";
constexpr double kTitlePx = 22;
constexpr double kFooterPx = 13;
constexpr int kIconSize = 22;

// The arguments are taken by value because the coroutine outlives the call that started it, and
// references could dangle across the co_await. The drawer may be destroyed while the folder is
// being measured, so the guarded pointer is tested after the wait, and the result is dropped if it
// has become null. The callback is passed in because this free function cannot reach the drawer's
// private members.
QCoro::Task<void> measureInto(QPointer<SettingsDrawerContent> drawer, QString folder, quint64 measurement,
                              std::function<void(SettingsDrawerContent &, quint64, const QString &)> show) {
    auto size = co_await StorageSize::measure(std::move(folder));
    if (drawer) show(*drawer, measurement, size);
}

} // namespace

// Delegates to the other constructor with services taken from the providers. The page builders
// capture both arguments by reference and create a page only when called, which is why both
// objects must outlive the drawer.
SettingsDrawerContent::SettingsDrawerContent(Providers &providers, VelorinApp &root, QWidget *parent)
    : SettingsDrawerContent(SettingsServices::from(providers, root), root, providers.platform().locale->strings(),
                            Pages{[&providers, &root]() -> QWidget * { return new ArchivedContactsScreen(providers, root); },
                                  [&providers, &root]() -> QWidget * { return new BlockedContactsScreen(providers, root); }},
                            parent) {}

SettingsDrawerContent::SettingsDrawerContent(SettingsServices services, VelorinApp &root, AppLocalizations strings,
                                             Pages pages, QWidget *parent)
    : QWidget(parent), m_services(std::move(services)), m_root(root), m_strings(strings) {
    // The context must be complete before build() runs: the row actions hold copies of m_ui, so a
    // field set afterwards would not reach them.
    setObjectName(QStringLiteral("settingsDrawer"));
    m_ui.overlays = root.overlays();
    m_ui.typography = root.typography();
    m_ui.strings = strings;
    m_ui.drawer = this;
    // Copies of this closure travel with every copy of m_ui, including those held by running
    // operations, and can outlast the drawer. The guarded pointer turns a late call into a no-op.
    QPointer self(this);
    m_ui.closeDrawer = [self] {
        if (self) self->closeDrawer();
    };
    build(std::move(pages));
    UiSettings &settings = *m_services.settings;
    // Each of these three settings triggers a new measurement when it changes. With the drawer as
    // the receiver, the connections end when it is destroyed.
    for (StateValueSignals *watched : std::initializer_list<StateValueSignals *>{
             &settings.biometricEnabled(), &settings.screenshotProtectionEnabled(), &settings.statusSharingEnabled()})
        connect(watched, &StateValueSignals::changed, this, &SettingsDrawerContent::measureStorage);
    measureStorage();
}

// Matches the displayed, already translated text exactly, so the caller must pass the label in the
// drawer's language. The first match from the top wins; an unknown label gives null.
SettingsItem *SettingsDrawerContent::item(const QString &label) const {
    for (SettingsItem *row : m_items)
        if (row->label() == label) return row;
    return nullptr;
}

void SettingsDrawerContent::build(Pages pages) {
    Typography &typography = *m_root.typography();
    const AppLocalizations &s = m_strings;
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(20, 16, 8, 12);
    auto *title = new QLabel(s.tr2(QStringLiteral("Settings"), QStringLiteral("Nastavení")), this);
    title->setStyleSheet(QStringLiteral("color: white; font-weight: bold"));
    typography.apply(title, kTitlePx);
    header->addWidget(title, 1);
    m_close = new QPushButton(this);
    m_close->setObjectName(QStringLiteral("closeSettings"));
    m_close->setProperty("variant", QStringLiteral("text"));
    m_close->setIcon(MaterialIcons::icon("close", kIconSize, Qt::white));
    m_close->setIconSize(QSize(kIconSize, kIconSize));
    m_close->setCursor(Qt::PointingHandCursor);
    connect(m_close, &QPushButton::clicked, this, &SettingsDrawerContent::closeDrawer);
    header->addWidget(m_close);
    column->addLayout(header);
    column->addWidget(dividerLine(this));

    // Local copies for the row actions to capture by value. Each action then owns its context and
    // services and does not depend on the drawer's members when it runs.
    const SettingsUi ui = m_ui;
    const SettingsServices services = m_services;
    auto *upper = new QWidget;
    auto *upperColumn = new QVBoxLayout(upper);
    upperColumn->setContentsMargins(0, 4, 0, 4);
    upperColumn->setSpacing(0);
    // Rows are appended to m_items as they are added, so the order of the addRow calls is both the
    // order on screen and the order items() reports. The owner is explicit because the two groups
    // differ: upper rows belong to the scrolled widget, lower rows to the drawer itself.
    auto addRow = [&](QVBoxLayout *to, QWidget *owner, const QString &label, std::string_view icon,
                      std::function<void()> onTap) {
        auto *row = new SettingsItem(label, icon, std::move(onTap), typography, owner);
        to->addWidget(row);
        m_items.append(row);
    };
    addRow(upperColumn, upper, s.tr2(QStringLiteral("My profile"), QStringLiteral("Můj profil")), "person",
           [ui, services] { SettingsDialogHelper::editProfile(ui, services); });
    addRow(upperColumn, upper, s.tr2(QStringLiteral("App lock"), QStringLiteral("Zámek aplikace")), "fingerprint",
           [ui, services] { SettingsDialogHelper::showBiometricDialog(ui, services); });
    addRow(upperColumn, upper, s.tr2(QStringLiteral("Screenshots"), QStringLiteral("Snímky obrazovky")),
           "screenshot", [ui, services] { SettingsDialogHelper::showScreenshotsDialog(ui, services); });
    addRow(upperColumn, upper, s.tr2(QStringLiteral("Status (privacy)"), QStringLiteral("Status (soukromí)")),
           "visibility", [ui, services] { SettingsDialogHelper::showStatusPrivacyDialog(ui, services); });
    addRow(upperColumn, upper, s.tr2(QStringLiteral("Custom keyboard"), QStringLiteral("Vlastní klávesnice")),
           "keyboard", [ui, services] { SettingsDialogHelper::showCustomKeyboardDialog(ui, services); });
    addRow(upperColumn, upper, s.tr2(QStringLiteral("Start at login"), QStringLiteral("Spustit po přihlášení")),
           "power_settings_new",
           [ui, services] { detach(SettingsDialogHelper::showLaunchAtStartupDialog(ui, services), kTag); });
    addRow(upperColumn, upper, s.tr2(QStringLiteral("Appearance and theme"), QStringLiteral("Vzhled a téma")),
           "palette", [ui, services] { SettingsDialogHelper::pickTheme(ui, services); });
    // Takes up spare height below the last row, so the rows stay packed at the top when the scroll
    // area is taller than they are.
    upperColumn->addStretch();
    m_upper = new ScrollableWithHint(upper, this);
    // The stretch factor gives this part the leftover height; the lower rows and the footer stay
    // outside the scrolled area.
    column->addWidget(m_upper, 1);

    column->addWidget(dividerLine(this));
    auto *lower = new QVBoxLayout;
    lower->setSpacing(0);
    // Pages lie below every overlay, so the drawer closes before its page
    // opens; otherwise it would hide the page it opened.
    QPointer<Navigator> navigator(m_root.navigator());
    // Both checks come before closing, so a missing navigator or an empty page builder leaves the
    // drawer open instead of closing it with nothing to show. The page is built only at the tap,
    // so each tap gets a new one.
    auto openPage = [navigator, self = QPointer(this)](const std::function<QWidget *()> &build) {
        if (!navigator || !build) return;
        if (self) self->closeDrawer();
        navigator->push(build());
    };
    addRow(lower, this, s.tr2(QStringLiteral("Archived"), QStringLiteral("Archivováno")), "archive",
           [openPage, build = pages.archived] { openPage(build); });
    addRow(lower, this, s.tr2(QStringLiteral("Blocked"), QStringLiteral("Blokovaní")), "block",
           [openPage, build = pages.blocked] { openPage(build); });
    addRow(lower, this, s.tr2(QStringLiteral("Delete all data"), QStringLiteral("Smazat veškerá data")),
           "delete_forever", [ui, services] { SettingsDialogHelper::confirmNukeData(ui, services); });
    addRow(lower, this, s.tr2(QStringLiteral("Sign out"), QStringLiteral("Odhlásit se")), "logout",
           [ui, services] { SettingsDialogHelper::confirmLogout(ui, services); });
    addRow(lower, this, s.tr2(QStringLiteral("Terms and privacy"), QStringLiteral("Podmínky a soukromí")),
           "gavel", [ui] {
               // The overlay host is held by a guarded pointer and may be gone by the time of the
               // tap; testing it first avoids creating a dialog that has nowhere to appear.
               if (ui.overlays) (new TermsDialog(*ui.typography, ui.strings))->showIn(*ui.overlays);
           });
    addRow(lower, this, s.tr2(QStringLiteral("Support development"), QStringLiteral("Podpořte vývoj")),
           "favorite", [ui, services] {
               if (!ui.overlays) return;
               auto *dialog = new SupportDialog(services.qrImage, services.savePicture, *ui.overlays, *ui.typography,
                                                ui.strings);
               dialog->showIn(*ui.overlays);
           });
    column->addLayout(lower);

    auto *footer = new QVBoxLayout;
    footer->setContentsMargins(20, 10, 20, 16);
    footer->setSpacing(4);
    auto *storageRow = new QHBoxLayout;
    auto *storageCaption =
        new QLabel(s.tr2(QStringLiteral("App storage used:"), QStringLiteral("Zaplnění paměti aplikace:")), this);
    setTextColor(storageCaption, QColor::fromRgba(kMutedText));
    typography.apply(storageCaption, kFooterPx);
    storageRow->addWidget(storageCaption, 1);
    m_storage = new QLabel(QStringLiteral("\u2026"), this);
    m_storage->setObjectName(QStringLiteral("storageSize"));
    typography.apply(m_storage, kFooterPx);
    storageRow->addWidget(m_storage);
    footer->addLayout(storageRow);
    // The translated prefix ends in a space, so a version of "1.2" reads "Version 1.2".
    m_version = new QLabel(s.tr2(QStringLiteral("Version "), QStringLiteral("Verze ")) + m_services.appVersion, this);
    m_version->setObjectName(QStringLiteral("appVersion"));
    setTextColor(m_version, withAlpha(Qt::white, 0.54));
    typography.apply(m_version, kFooterPx);
    footer->addWidget(m_version);
    column->addLayout(footer);
    // The label already holds the ellipsis; this call adds its colour and bold style, so the
    // placeholder looks the same as a later result. It does not emit storageShown().
    showStorage(QStringLiteral("\u2026"));
}

// Every call takes a new number, and a result is shown only if its number is still the latest. If
// measurement 1 is still running when a setting changes, m_measurement becomes 2; should 1 finish
// after 2, the test 1 == 2 fails and the older size cannot overwrite the newer one. Earlier
// measurements are not cancelled, just ignored.
void SettingsDrawerContent::measureStorage() {
    const quint64 measurement = ++m_measurement;
    std::function<void(SettingsDrawerContent &, quint64, const QString &)> show =
        [](SettingsDrawerContent &drawer, quint64 which, const QString &size) {
            if (which == drawer.m_measurement) drawer.showStorage(size);
        };
    QPointer<SettingsDrawerContent> self(this);
    const QString folder = m_services.applicationSupportDir;
    detach(measureInto(self, folder, measurement, std::move(show)), kTag);
}

// The colour is decided from the formatted text itself: sizes that StorageSize::isLarge accepts
// turn to the error colour, others are white. The ellipsis means "still measuring", so it is the
// one text that does not emit the signal.
void SettingsDrawerContent::showStorage(const QString &size) {
    m_storage->setText(size);
    const QColor color = StorageSize::isLarge(size) ? QColor::fromRgba(kErrorColor) : QColor(Qt::white);
    m_storage->setStyleSheet(QStringLiteral("color: %1; font-weight: bold").arg(color.name()));
    if (size != QStringLiteral("\u2026")) Q_EMIT storageShown();
}

// The drawer does not store its overlay; it climbs the parent chain and dismisses the nearest one.
// Without an overlay among its ancestors, the call does nothing.
void SettingsDrawerContent::closeDrawer() {
    for (QWidget *at = parentWidget(); at; at = at->parentWidget()) {
        if (auto *overlay = qobject_cast<Overlay *>(at)) {
            overlay->dismiss();
            return;
        }
    }
}

} // namespace velorin
