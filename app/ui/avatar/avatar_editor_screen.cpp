/*
 * Builds the avatar editor and runs it from opening to its result. One working configuration,
 * `m_config`, is the shared state: rows, switch and dice send their changes through `setConfig`,
 * which updates the preview and signals the rows on show. The tabs are plain data from
 * `buildTabs`, and `showRows` turns the selected one into widgets, a new page at each change of
 * tab. `save` and `leave` both end in the `closed` signal, guarded by `m_closed` so that it goes
 * out once, and `open` waits for the overlay to go before it returns the result.
 */
#include "ui/avatar/avatar_editor_screen.h"

#include "composition/providers/providers.h"
#include "core/avatar/avatar_store.h"
#include "core/avatar/avatar_tables.h"
#include "core/utils/async.h"
#include "infra/sync/chat_sync_service.h"
#include "ui/avatar/avatar_option_rows.h"
#include "ui/avatar/avatar_view.h"
#include "ui/components/bare_scroll_area.h"
#include "ui/components/divider_line.h"
#include "ui/components/icon_tool_button.h"
#include "ui/components/overlay.h"
#include "ui/components/overlay_closed.h"
#include "ui/components/overlay_host.h"
#include "ui/components/toggle_switch.h"
#include "ui/theme/material_icons.h"
#include "ui/theme/theme_constants.h"
#include "ui/theme/typography.h"
#include "ui/theme/widget_colors.h"

#include <QButtonGroup>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <string_view>
#include <variant>

namespace velorin {

namespace {

constexpr const char *kTag = "[Velorin avatar]";
// The preview size, its margin and the tab strip's height are used unscaled, unlike the text and
// icon sizes, which go through `Typography` when there is one.
constexpr int kPreviewSize = 150;
constexpr int kPreviewMargin = 12;
constexpr int kTabStripHeight = 62;
constexpr double kTitlePx = 20;
constexpr double kCaptionPx = 12;
constexpr double kChipPx = 14;

constexpr int kBarIconPx = 24;
constexpr int kChipIconPx = 18;
constexpr QRgb kChipText = 0xFFD0D0D0;

// A tab chip's icon: light grey, and in the accent colour while its tab is selected.
QIcon chipIcon(std::string_view name, int size) {
    QIcon icon;
    // Each state gets a pixmap for device pixel ratios 1 and 2, so that `QIcon` has a sharp one on
    // a high-density screen. A checked button draws the `On` state.
    for (const qreal ratio : {1.0, 2.0}) {
        icon.addPixmap(MaterialIcons::pixmap(name, size, QColor::fromRgba(kChipText), ratio), QIcon::Normal, QIcon::Off);
        icon.addPixmap(MaterialIcons::pixmap(name, size, QColor::fromRgba(kLightBlue), ratio), QIcon::Normal, QIcon::On);
    }
    return icon;
}

// Pairs a reader and a writer for one string field. The member pointers are template arguments, so
// the lambdas capture nothing. The writer fills a single optional in `Changes` and returns a new
// configuration, leaving the one passed in untouched.
template <std::optional<QString> AvatarConfig::Changes::*change, QString AvatarConfig::*field>
AvatarFieldAccess accessTo() {
    return {[](const AvatarConfig &c) { return c.*field; },
            [](const AvatarConfig &c, const QString &id) {
                AvatarConfig::Changes changes;
                changes.*change = id;
                return c.copyWith(changes);
            }};
}

// Works only for a field that has the same name in `AvatarConfig` and in `AvatarConfig::Changes`.
#define VELORIN_ACCESS(name) accessTo<&AvatarConfig::Changes::name, &AvatarConfig::name>()

// The row kinds point to their tables without owning them, so the tables have to outlive the
// editor's tabs.
struct ColorRow {
    const AvatarColors *table;
};
struct ShapeRow {
    const AvatarParts *table;
};
// Carries no table: `showRows` builds the blush switch for whatever is neither a colour nor a
// shape row.
struct SwitchRow {};

// One captioned line of a tab. `kind` decides which widget is built and `access` which field it
// reads and writes; a switch row leaves `access` unused, as its handlers name `blush` directly.
struct Row {
    QString caption;
    std::variant<ColorRow, ShapeRow, SwitchRow> kind;
    AvatarFieldAccess access;
};

} // namespace

struct AvatarEditorScreen::Tab {
    QString label;
    std::string_view icon;
    std::vector<Row> rows;
};

AvatarEditorServices AvatarEditorServices::from(Providers &providers, Typography *typography) {
    AvatarEditorServices services;
    services.store = providers.avatarStore();
    auto sync = providers.chatSyncService();
    // `sync` is captured by value because the callback runs long after this function has returned.
    // The send is detached, so the caller gets no result from it.
    services.sendToPhone = [sync](const AvatarConfig &config) {
        detachHolding(sync, sync->sendAvatar(config), kTag);
    };
    services.typography = typography;
    return services;
}

// Without a configuration the editor starts from a default `AvatarConfig`. The tabs, the strip and
// the rows area have to be made in that order, since each later step reads what an earlier one
// set.
AvatarEditorScreen::AvatarEditorScreen(std::optional<AvatarConfig> config, AvatarEditorServices services,
                                       QWidget *parent)
    : QWidget(parent), m_services(std::move(services)), m_config(config.value_or(AvatarConfig{})) {
    setObjectName(QStringLiteral("avatarEditorScreen"));
    // A plain `QWidget` subclass paints a style sheet background only with this attribute. The
    // selector by object name keeps the black from spreading to the child widgets.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#avatarEditorScreen { background: black; }"));
    // Comes before `buildTabStrip` and `showRows`, which both read `m_tabs`.
    m_tabs = buildTabs();
    Typography *typography = m_services.typography;
    // Without a `Typography` the design size is used as it is, cut to whole pixels.
    auto size = [typography](double px) { return typography ? typography->pixelSize(px) : int(px); };

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *bar = new QWidget(this);
    auto *barLine = new QHBoxLayout(bar);
    barLine->setContentsMargins(4, 4, 8, 4);
    auto *back = iconToolButton("arrow_back", size(kBarIconPx), Qt::white, bar);
    back->setObjectName(QStringLiteral("backButton"));
    connect(back, &QToolButton::clicked, this, &AvatarEditorScreen::leave);
    barLine->addWidget(back);
    auto *title = new QLabel(QStringLiteral("Můj avatar"), bar);
    title->setObjectName(QStringLiteral("avatarEditorTitle"));
    setTextColor(title, Qt::white);
    QFont titleFont = title->font();
    titleFont.setPixelSize(size(kTitlePx));
    title->setFont(titleFont);
    barLine->addWidget(title);
    barLine->addStretch();
    auto *dice = iconToolButton("casino", size(kBarIconPx), Qt::white, bar);
    dice->setObjectName(QStringLiteral("randomAvatar"));
    dice->setToolTip(QStringLiteral("Náhodný avatar"));
    connect(dice, &QToolButton::clicked, this, &AvatarEditorScreen::randomize);
    barLine->addWidget(dice);
    m_saveButton = new QPushButton(QStringLiteral("Uložit"), bar);
    m_saveButton->setObjectName(QStringLiteral("saveAvatar"));
    m_saveButton->setCursor(Qt::PointingHandCursor);
    m_saveButton->setStyleSheet(
        QStringLiteral("QPushButton { background: transparent; border: none; color: %1; font-weight: bold; "
                       "font-size: %2px; padding: 6px 10px; } QPushButton:disabled { color: %3; }")
            .arg(QColor::fromRgba(kLightBlue).name(), QString::number(size(16)), QColor::fromRgba(kMidGrey).name()));
    // A click handler cannot await, so the coroutine is detached; `save` itself turns away a
    // second click while the first is running.
    connect(m_saveButton, &QPushButton::clicked, this, [this] { detach(save(), kTag); });
    barLine->addWidget(m_saveButton);
    column->addWidget(bar);

    m_preview = new AvatarView(m_config, kPreviewSize, nullptr, this);
    m_preview->setObjectName(QStringLiteral("avatarPreview"));
    column->addSpacing(kPreviewMargin);
    column->addWidget(m_preview, 0, Qt::AlignHCenter);
    column->addSpacing(kPreviewMargin);

    buildTabStrip(column);
    column->addWidget(dividerLine(this));

    m_rowsArea = new QScrollArea(this);
    m_rowsArea->setObjectName(QStringLiteral("avatarRows"));
    // The page follows the width of the area, and with the horizontal bar off the rows scroll only
    // up and down.
    m_rowsArea->setWidgetResizable(true);
    m_rowsArea->setFrameShape(QFrame::NoFrame);
    m_rowsArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_rowsArea->setStyleSheet(QStringLiteral("QScrollArea { background: black; }"));
    column->addWidget(m_rowsArea, 1);
    showRows();
}

// Defined here, where `Tab` is complete, because destroying `m_tabs` needs the full type that the
// header only declares.
AvatarEditorScreen::~AvatarEditorScreen() = default;

void AvatarEditorScreen::buildTabStrip(QVBoxLayout *column) {
    Typography *typography = m_services.typography;
    const int chipPx = typography ? typography->pixelSize(kChipPx) : int(kChipPx);
    const int chipIconPx = typography ? typography->pixelSize(kChipIconPx) : kChipIconPx;
    auto *strip = new QWidget;
    auto *line = new QHBoxLayout(strip);
    line->setContentsMargins(12, 0, 12, 0);
    line->setSpacing(8);
    // The group is exclusive, so checking one chip unchecks the one before it, whether by a click
    // or from code.
    m_tabButtons = new QButtonGroup(this);
    m_tabButtons->setExclusive(true);
    for (int i = 0; i < int(m_tabs.size()); ++i) {
        auto *chip = new QPushButton(m_tabs[i].label, strip);
        chip->setObjectName(QStringLiteral("avatarTab%1").arg(i));
        chip->setIcon(chipIcon(m_tabs[i].icon, chipIconPx));
        chip->setIconSize(QSize(chipIconPx, chipIconPx));
        chip->setCheckable(true);
        chip->setCursor(Qt::PointingHandCursor);
        // The placeholders are the fill (%1), the font size (%2), the accent for the checked state
        // (%3) and the normal text colour (%4).
        chip->setStyleSheet(
            QStringLiteral("QPushButton { color: %4; background: %1; border: 1px solid transparent; "
                           "border-radius: 16px; padding: 6px 14px; font-size: %2px; }"
                           "QPushButton:checked { color: %3; background: rgba(100, 181, 246, 40); "
                           "border: 1px solid %3; }")
                .arg(QColor::fromRgba(kPanelFill).name(), QString::number(chipPx), QColor::fromRgba(kLightBlue).name(),
                     QColor::fromRgba(kChipText).name()));
        // The button's id is the tab's index in `m_tabs`; `idClicked` passes it straight to
        // `selectTab`.
        m_tabButtons->addButton(chip, i);
        line->addWidget(chip);
    }
    line->addStretch();
    m_tabButtons->button(m_selectedTab)->setChecked(true);
    connect(m_tabButtons, &QButtonGroup::idClicked, this, &AvatarEditorScreen::selectTab);
    auto *area = bareScrollArea(strip, Qt::Horizontal, this);
    area->setFixedHeight(kTabStripHeight);
    // The strip takes the area's height, the chips centred in it, and is never
    // narrower than its chips: its size taken once, before the chips had their
    // style, cut them off.
    area->setWidgetResizable(true);
    column->addWidget(area);
}

void AvatarEditorScreen::selectTab(int index) {
    // With the seven tabs of `buildTabs`, 0 to 6 pass and any other index changes nothing.
    if (index < 0 || index >= int(m_tabs.size())) return;
    // Needed for calls from code, since a clicked chip is already checked. `setChecked` does not
    // emit `idClicked`, so this does not call back into `selectTab`.
    if (auto *chip = m_tabButtons->button(index)) chip->setChecked(true);
    // Choosing the current tab again keeps its page, and so its scroll position.
    if (index == m_selectedTab && m_rowsPage) return;
    m_selectedTab = index;
    showRows();
}

// Builds the page for `m_selectedTab`, which has to be a valid index. The new widgets take their
// state from `m_config`, so changes made while another tab was on show appear here too.
void AvatarEditorScreen::showRows() {
    Typography *typography = m_services.typography;
    const double scale = typography ? typography->scale() : 1.0;
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("avatarRowsPage"));
    page->setStyleSheet(QStringLiteral("#avatarRowsPage { background: black; }"));
    auto *rows = new QVBoxLayout(page);
    rows->setContentsMargins(16, 12, 16, 16);
    rows->setSpacing(6);
    for (const Row &row : m_tabs[m_selectedTab].rows) {
        auto *caption = new QLabel(row.caption, page);
        setTextColor(caption, QColor::fromRgba(kNoteText));
        QFont captionFont = caption->font();
        captionFont.setPixelSize(Typography::pixelSizeAt(kCaptionPx, scale));
        captionFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
        caption->setFont(captionFont);
        rows->addSpacing(6);
        rows->addWidget(caption);
        if (const auto *colors = std::get_if<ColorRow>(&row.kind)) {
            auto *swatches = new AvatarColorSwatches(*colors->table, row.access, page);
            swatches->setObjectName(QStringLiteral("colors_") + row.caption);
            swatches->setConfig(m_config);
            // The link runs both ways: a pick goes to `setConfig`, whose signal brings the new
            // configuration back to every row on the page, this one included. A row hands over a
            // whole configuration and not one field, so its own copy has to keep up with changes
            // made elsewhere.
            connect(swatches, &AvatarColorSwatches::changed, this, &AvatarEditorScreen::setConfig);
            connect(this, &AvatarEditorScreen::workingConfigChanged, swatches, &AvatarColorSwatches::setConfig);
            rows->addWidget(swatches);
        } else if (const auto *shapes = std::get_if<ShapeRow>(&row.kind)) {
            auto *strip = new AvatarShapeStrip(*shapes->table, row.access, scale);
            strip->setObjectName(QStringLiteral("shapes_") + row.caption);
            strip->setConfig(m_config);
            connect(strip, &AvatarShapeStrip::changed, this, &AvatarEditorScreen::setConfig);
            connect(this, &AvatarEditorScreen::workingConfigChanged, strip, &AvatarShapeStrip::setConfig);
            auto *area = bareScrollArea(strip, Qt::Horizontal, page);
            area->setFixedHeight(AvatarShapeStrip::kHeight);
            rows->addWidget(area);
        } else {
            auto *toggle = new ToggleSwitch(page);
            toggle->setObjectName(QStringLiteral("blushSwitch"));
            // Set before the signal is connected, so the starting state is not taken for a change
            // by the user.
            toggle->setChecked(m_config.blush);
            connect(toggle, &ToggleSwitch::toggled, this, [this](bool on) {
                // Stops the loop between switch and configuration. If the dice turns blush on,
                // `m_config.blush` is already true when `setChecked(true)` makes the switch
                // report, so the values match and nothing more is sent.
                if (on != m_config.blush) setConfig(m_config.copyWith({.blush = on}));
            });
            connect(this, &AvatarEditorScreen::workingConfigChanged, toggle,
                    [toggle](const AvatarConfig &config) { toggle->setChecked(config.blush); });
            rows->addWidget(toggle, 0, Qt::AlignLeft);
        }
    }
    // Takes up the spare height, so that a tab with few rows keeps them at the top.
    rows->addStretch();
    // The scroll area owns its page and deletes the previous one here. The old rows' connections
    // to `workingConfigChanged` go with it, so only the rows on show are updated.
    m_rowsArea->setWidget(page);
    m_rowsPage = page;
}

void AvatarEditorScreen::setConfig(const AvatarConfig &config) {
    // Stored before the signal goes out, because the blush switch compares its state with
    // `m_config` while the signal is being handled.
    m_config = config;
    m_preview->setConfig(config);
    Q_EMIT workingConfigChanged(m_config);
}

void AvatarEditorScreen::randomize() {
    // Replaces the whole working avatar, including fields on other tabs; nothing is stored until
    // `save`.
    setConfig(AvatarConfig::random());
}

// Stores the avatar, passes it to the phone and then closes with it. A call while a save is
// running, or after the editor has closed, does nothing.
QCoro::Task<void> AvatarEditorScreen::save() {
    if (m_saving || m_closed) co_return;
    // The editor may be deleted while the store is working, so after the await its members are
    // touched only once `self` has been checked.
    QPointer self(this);
    m_saving = true;
    m_saveButton->setEnabled(false);
    // The configuration and the services are copied to locals before the await: they stay usable
    // if the editor goes, and edits made meanwhile do not alter what is stored and sent.
    const AvatarConfig config = m_config;
    auto store = m_services.store;
    auto send = m_services.sendToPhone;
    try {
        co_await store->save(config);
    } catch (const std::exception &error) {
        qDebug().noquote() << kTag << "the avatar could not be saved:" << error.what();
        // After a failure the editor stays open with the button enabled again, so the user can
        // retry; nothing is sent to the phone.
        if (self) {
            m_saving = false;
            m_saveButton->setEnabled(true);
        }
        co_return;
    }
    // Runs only after the store has succeeded, and even if the editor is gone by then, since it
    // uses the local copies. An empty callback is skipped.
    if (send) send(config);
    // If the user left during the save, `closed` has already gone out without an avatar and must
    // not follow a second time.
    if (!self || m_closed) co_return;
    m_closed = true;
    Q_EMIT closed(config);
}

void AvatarEditorScreen::leave() {
    // Set before the signal, so that a repeated click or a save finishing later cannot emit
    // `closed` again. A save already running is not stopped.
    if (m_closed) return;
    m_closed = true;
    Q_EMIT closed(std::nullopt);
}

QCoro::Task<std::optional<AvatarConfig>> AvatarEditorScreen::open(QPointer<OverlayHost> overlays,
                                                                 AvatarEditorServices services,
                                                                 std::optional<AvatarConfig> config) {
    if (!overlays) co_return std::nullopt;
    // Shared between this coroutine and the handler below, so neither depends on the other's
    // lifetime. It stays empty if the overlay goes without `closed` being emitted.
    auto result = std::make_shared<std::optional<AvatarConfig>>();
    // A page pushed under the overlays would stand behind the profile dialog
    // that waits for it: the editor covers the window above them instead.
    auto *editor = new AvatarEditorScreen(std::move(config), std::move(services));
    QPointer<Overlay> overlay = overlays->showFullWindow(editor);
    // The editor is also the connection's context, so the handler is dropped with it. The result
    // is written before the overlay is dismissed, as the dismissal is what lets the wait below
    // end.
    connect(editor, &AvatarEditorScreen::closed, editor, [result, overlay](std::optional<AvatarConfig> saved) {
        *result = std::move(saved);
        if (overlay) overlay->dismiss();
    });
    co_await overlayClosed(overlay);
    auto saved = *result;
    co_return saved;
}

// Describes the tabs as data, to be turned into widgets later. Each row's table and its
// `VELORIN_ACCESS` field have to belong together: `t.skin` offers the choices and `skin` receives
// the chosen id.
std::vector<AvatarEditorScreen::Tab> AvatarEditorScreen::buildTabs() {
    const AvatarTables &t = AvatarTables::get();
    const AvatarFieldAccess none;
    // The order here is the order of the chips and gives the index for `selectTab`: 0 is
    // "Obličej", 3 is "Vlasy".
    return {
        {QStringLiteral("Obličej"), "face",
         {{QStringLiteral("Odstín pleti"), ColorRow{&t.skin}, VELORIN_ACCESS(skin)},
          {QStringLiteral("Tvar obličeje"), ShapeRow{&t.faces}, VELORIN_ACCESS(face)},
          {QStringLiteral("Uši"), ShapeRow{&t.ears}, VELORIN_ACCESS(ears)},
          {QStringLiteral("Nos"), ShapeRow{&t.noses}, VELORIN_ACCESS(nose)},
          {QStringLiteral("Vrásky a věk"), ShapeRow{&t.ageLines}, VELORIN_ACCESS(age)},
          {QStringLiteral("Pihy"), ShapeRow{&t.freckles}, VELORIN_ACCESS(freckles)},
          {QStringLiteral("Ruměnec"), SwitchRow{}, none}}},
        {QStringLiteral("Oči"), "visibility",
         {{QStringLiteral("Barva očí"), ColorRow{&t.eyeColors}, VELORIN_ACCESS(eyeColor)},
          {QStringLiteral("Tvar očí"), ShapeRow{&t.eyes}, VELORIN_ACCESS(eyes)},
          {QStringLiteral("Obočí"), ShapeRow{&t.brows}, VELORIN_ACCESS(brows)}}},
        {QStringLiteral("Ústa"), "sentiment_satisfied",
         {{QStringLiteral("Výraz"), ShapeRow{&t.mouths}, VELORIN_ACCESS(mouth)}}},
        {QStringLiteral("Vlasy"), "content_cut",
         {{QStringLiteral("Barva vlasů"), ColorRow{&t.hairColors}, VELORIN_ACCESS(hairColor)},
          {QStringLiteral("Účes"), ShapeRow{&t.hair}, VELORIN_ACCESS(hair)},
          {QStringLiteral("Vousy"), ShapeRow{&t.facialHair}, VELORIN_ACCESS(facialHair)}}},
        {QStringLiteral("Doplňky"), "auto_awesome",
         {{QStringLiteral("Brýle"), ShapeRow{&t.glasses}, VELORIN_ACCESS(glasses)},
          {QStringLiteral("Pokrývka hlavy"), ShapeRow{&t.headwear}, VELORIN_ACCESS(headwear)},
          {QStringLiteral("Náušnice"), ShapeRow{&t.earrings}, VELORIN_ACCESS(earrings)},
          {QStringLiteral("Piercing"), ShapeRow{&t.piercings}, VELORIN_ACCESS(piercing)},
          {QStringLiteral("Tetování"), ShapeRow{&t.tattoos}, VELORIN_ACCESS(tattoo)}}},
        {QStringLiteral("Oblečení"), "checkroom",
         {{QStringLiteral("Barva oblečení"), ColorRow{&t.clothingColors}, VELORIN_ACCESS(clothingColor)},
          {QStringLiteral("Střih"), ShapeRow{&t.clothing}, VELORIN_ACCESS(clothing)}}},
        {QStringLiteral("Pozadí"), "circle",
         {{QStringLiteral("Barva pozadí"), ColorRow{&t.backgrounds}, VELORIN_ACCESS(background)}}},
    };
}

} // namespace velorin
