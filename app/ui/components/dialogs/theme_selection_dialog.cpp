/*
 * Builds a four-tab settings dialog around one shared record, m_choices. The constructor fills
 * each tab from that record, and from then on a pick goes the same way: the record takes the new
 * value, the widgets on the tab follow it, and a callback, if one was given, hands it to the
 * caller. The build methods create the widgets that the select and show methods write to, so those
 * can run only once their page's widgets exist. Wallpaper tiles paint themselves and signal taps,
 * while the dialog decides which one is marked.
 */
#include "ui/components/dialogs/theme_selection_dialog.h"

#include "ui/components/bare_scroll_area.h"
#include "ui/components/bubble_color_swatch_row.h"
#include "ui/components/dialogs/dialog_frame.h"
#include "ui/components/flying_network.h"
#include "ui/components/overlay_host.h"
#include "ui/components/scroll_hint.h"
#include "ui/theme/material_icons.h"
#include "ui/theme/theme_constants.h"
#include "ui/theme/typography.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSlider>
#include <QStackedLayout>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cmath>

namespace velorin {

namespace {

constexpr double kMinScale = 0.8;
constexpr double kScaleStep = 0.1;
// Counts the intervals between stops, so the slider has seven positions.
constexpr int kScaleSteps = 6;
constexpr int kDot = 14;
constexpr double kTileRatio = 0.7;
constexpr int kTileRadius = 10;
constexpr int kCheckPx = 28;
constexpr int kNameHeight = 20;
constexpr double kSamplePx = 15;

QIcon dotIcon(const QColor &color) {
    QPixmap dot(kDot, kDot);
    // A new pixmap holds undefined pixels, so it is cleared before the dot is drawn.
    dot.fill(Qt::transparent);
    QPainter painter(&dot);
    painter.setRenderHint(QPainter::Antialiasing);
    // A fully transparent colour would give an empty icon, so it gets a faint white ring instead.
    painter.setPen(color.alpha() == 0 ? QPen(QColor(255, 255, 255, 90), 1) : QPen(Qt::NoPen));
    painter.setBrush(color);
    // The half-pixel inset leaves room for the 1 px pen, which is centred on the edge: the ring
    // spans 0 to 14 and is not cut off.
    painter.drawEllipse(QRectF(0.5, 0.5, kDot - 1, kDot - 1));
    return QIcon(dot);
}

QLabel *caption(const QString &text, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 179)"));
    return label;
}

QLabel *bubble(const QString &text, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setContentsMargins(14, 8, 14, 8);
    return label;
}

// Replaces the whole style sheet, so it can be called again for every new colour. HexArgb writes
// #AARRGGBB, which keeps the colour's alpha; the space around the text comes from the label's
// contents margins, not from here.
void paintBubble(QLabel *label, const QColor &color) {
    label->setStyleSheet(QStringLiteral("QLabel { background: %1; color: white; border-radius: 14px; }")
                             .arg(color.name(QColor::HexArgb)));
}

} // namespace

// Rounds to one decimal because sums of tenths are not exact in binary: step 3 gives about 1.1,
// times 10 rounds to 11, and 11 / 10 is the plain 1.1. The step itself is not range-checked.
double ThemeSelectionDialog::fontScaleAt(int step) {
    return std::round((kMinScale + step * kScaleStep) * 10) / 10;
}

// Rounds to the nearest step, then clamps. Truncating would lose steps, as (0.9 - 0.8) / 0.1 comes
// out just under 1. A scale of 0.97 gives 1.7 and so step 2; 2.0 gives 12 and is held at 6.
int ThemeSelectionDialog::fontScaleStep(double scale) {
    return std::clamp(int(std::lround((scale - kMinScale) / kScaleStep)), 0, kScaleSteps);
}

QString ThemeSelectionDialog::fontScaleLabel(double scale) {
    return QString::number(std::lround(scale * 100)) + QStringLiteral("%");
}

// The members are set before the body runs, which matters because the page builders read m_choices
// and m_strings. `current` and `callbacks` are moved from here, so the body must use the members
// instead.
ThemeSelectionDialog::ThemeSelectionDialog(ThemeChoices current, ThemeChoiceCallbacks callbacks,
                                           Typography &typography, AppLocalizations strings, QWidget *parent)
    : QWidget(parent), m_choices(std::move(current)), m_callbacks(std::move(callbacks)), m_typography(typography),
      m_strings(strings) {
    const DialogFrame frame =
        DialogFrame::build(strings.tr2(QStringLiteral("Appearance and theme"), QStringLiteral("Vzhled a téma")),
                           kPagesHeight, strings.tr2(QStringLiteral("Close"), QStringLiteral("Zavřít")), typography,
                           this);
    m_tabs = frame.tabs;
    connect(frame.action, &QPushButton::clicked, this, &ThemeSelectionDialog::closeRequested);
    m_tabs->addTab(buildNetworkPage(), strings.tr2(QStringLiteral("Network look"), QStringLiteral("Vzhled sítě")));
    m_tabs->addTab(buildWallpaperPage(), strings.tr2(QStringLiteral("Wallpaper"), QStringLiteral("Tapeta")));
    m_tabs->addTab(buildBubblePage(), strings.tr2(QStringLiteral("Bubble colour"), QStringLiteral("Barva bublin")));
    m_tabs->addTab(buildFontPage(), strings.tr2(QStringLiteral("Font"), QStringLiteral("Písmo")));
}

ThemeSelectionDialog::~ThemeSelectionDialog() = default;

// The dialog only asks to be closed; this connection turns that request into dismissing its
// overlay. Code that constructs the dialog directly has to handle closeRequested itself.
Overlay *ThemeSelectionDialog::show(OverlayHost &overlays, ThemeChoices current, ThemeChoiceCallbacks callbacks,
                                    Typography &typography, AppLocalizations strings) {
    auto *dialog = new ThemeSelectionDialog(std::move(current), std::move(callbacks), typography, strings);
    Overlay *overlay = overlays.showDialog(dialog);
    connect(dialog, &ThemeSelectionDialog::closeRequested, overlay, &Overlay::dismiss);
    return overlay;
}

QWidget *ThemeSelectionDialog::buildNetworkPage() {
    QVBoxLayout *column = nullptr;
    auto *page = scrollingPage(&column, this);

    auto *previewBox = new QWidget;
    previewBox->setFixedHeight(kPreviewHeight);
    previewBox->setStyleSheet(QStringLiteral("background: black"));
    m_previewStack = new QStackedLayout(previewBox);
    // Just one of the two is visible at a time: the live network, or the text that stands in for
    // it when the theme is none.
    m_previewStack->setStackingMode(QStackedLayout::StackOne);
    m_preview = new FlyingNetwork(m_choices.theme, kPreviewNodes, previewBox);
    m_noBackground = new QLabel(m_strings.tr2(QStringLiteral("No background"), QStringLiteral("Žádné pozadí")),
                                previewBox);
    m_noBackground->setAlignment(Qt::AlignCenter);
    m_previewStack->addWidget(m_preview);
    m_previewStack->addWidget(m_noBackground);
    column->addWidget(previewBox);

    // The group makes the rows exclusive and uses each theme's ordinal as its button id, so a
    // click can be turned back into a theme. idClicked comes from clicks only, not from the
    // setChecked calls below.
    auto *group = new QButtonGroup(page);
    for (NetworkTheme::Value value : NetworkTheme::values()) {
        const NetworkTheme theme(value);
        auto *row = new QRadioButton(theme.label(m_strings));
        row->setObjectName(QStringLiteral("networkTheme%1").arg(theme.ordinal()));
        row->setIcon(dotIcon(theme.color()));
        row->setChecked(theme == m_choices.theme);
        row->setCursor(Qt::PointingHandCursor);
        group->addButton(row, theme.ordinal());
        column->addWidget(row);
    }
    column->addStretch();
    connect(group, &QButtonGroup::idClicked, this, [this](int ordinal) {
        selectTheme(NetworkTheme::fromOrdinalClamped(ordinal));
    });
    // Brings the preview into line with the opening theme. The value equals the one already held,
    // so no callback fires while the dialog is being built.
    selectTheme(m_choices.theme);
    new ScrollHint(static_cast<QScrollArea *>(page));
    return page;
}

void ThemeSelectionDialog::selectTheme(NetworkTheme theme) {
    // Compared before the assignment, which would make the two equal. Clicking the row that is
    // already checked therefore refreshes the preview but reports nothing.
    const bool changed = theme != m_choices.theme;
    m_choices.theme = theme;
    m_preview->setTheme(theme);
    // One branch is cast to QWidget because the two pointer types have no common type for the
    // conditional.
    m_previewStack->setCurrentWidget(theme == NetworkTheme::none ? static_cast<QWidget *>(m_noBackground)
                                                                 : m_preview);
    if (changed && m_callbacks.onThemeChanged) m_callbacks.onThemeChanged(theme);
}

QWidget *ThemeSelectionDialog::buildWallpaperPage() {
    auto *grid = new QWidget;
    auto *layout = new QGridLayout(grid);
    layout->setContentsMargins(4, 12, 12, 12);
    layout->setSpacing(10);
    const QList<AppWallpaper> &presets = AppWallpaper::presets();
    for (qsizetype i = 0; i < presets.size(); ++i) {
        auto *tile = new WallpaperTile(presets[i], presets[i].label(m_strings), grid);
        tile->setSelected(presets[i] == m_choices.wallpaper);
        // Three tiles to a row, filled from the left: preset 4 lands in row 1, column 1, counting
        // from 0.
        layout->addWidget(tile, int(i / 3), int(i % 3));
        // The lambda asks the tile for its wallpaper at the tap, so it does not depend on the loop
        // variable.
        connect(tile, &WallpaperTile::tapped, this, [this, tile] { selectWallpaper(tile->wallpaper()); });
        m_tiles.append(tile);
    }
    auto *page = bareScrollArea(grid, Qt::Vertical, this);
    new ScrollHint(page);
    return page;
}

void ThemeSelectionDialog::selectWallpaper(const AppWallpaper &wallpaper) {
    m_choices.wallpaper = wallpaper;
    // Each tile is compared afresh, which clears the former mark without having to remember which
    // tile had it.
    for (WallpaperTile *tile : m_tiles) tile->setSelected(tile->wallpaper() == wallpaper);
    if (m_callbacks.onWallpaperChanged) m_callbacks.onWallpaperChanged(wallpaper);
}

QWidget *ThemeSelectionDialog::buildBubblePage() {
    QVBoxLayout *column = nullptr;
    auto *page = scrollingPage(&column, this);
    // The stretch between the two bubbles pushes the other side's to the left and one's own to the
    // right, as in a chat.
    auto *preview = new QHBoxLayout;
    m_otherBubble = bubble(m_strings.tr2(QStringLiteral("Hi!"), QStringLiteral("Ahoj!")), nullptr);
    m_myBubble = bubble(m_strings.tr2(QStringLiteral("Hey :)"), QStringLiteral("Čau :)")), nullptr);
    preview->addWidget(m_otherBubble);
    preview->addStretch();
    preview->addWidget(m_myBubble);
    column->addLayout(preview);

    column->addWidget(caption(m_strings.tr2(QStringLiteral("My messages"), QStringLiteral("Moje zprávy")), nullptr));
    auto *mine = new BubbleColorSwatchRow(m_choices.myBubbleColor);
    mine->setObjectName(QStringLiteral("myBubbleSwatches"));
    column->addWidget(mine);
    column->addWidget(
        caption(m_strings.tr2(QStringLiteral("Messages from others"), QStringLiteral("Zprávy od ostatních")), nullptr));
    auto *others = new BubbleColorSwatchRow(m_choices.otherBubbleColor);
    others->setObjectName(QStringLiteral("otherBubbleSwatches"));
    column->addWidget(others);
    column->addStretch();
    // The colour is stored first because showBubbles paints from m_choices. The row is told its
    // selection from here, and the caller hears of it last.
    connect(mine, &BubbleColorSwatchRow::picked, this, [this, mine](const QColor &color) {
        m_choices.myBubbleColor = color;
        mine->setSelected(color);
        showBubbles();
        if (m_callbacks.onMyBubbleColorChanged) m_callbacks.onMyBubbleColorChanged(color);
    });
    connect(others, &BubbleColorSwatchRow::picked, this, [this, others](const QColor &color) {
        m_choices.otherBubbleColor = color;
        others->setSelected(color);
        showBubbles();
        if (m_callbacks.onOtherBubbleColorChanged) m_callbacks.onOtherBubbleColorChanged(color);
    });
    // The bubbles have no background until this first call, which needs both labels to exist.
    showBubbles();
    return page;
}

void ThemeSelectionDialog::showBubbles() {
    paintBubble(m_myBubble, m_choices.myBubbleColor);
    paintBubble(m_otherBubble, m_choices.otherBubbleColor);
}

QWidget *ThemeSelectionDialog::buildFontPage() {
    QVBoxLayout *column = nullptr;
    auto *page = scrollingPage(&column, this);
    auto *line = new QLabel(m_strings.tr2(QStringLiteral("The font size applies across the whole app."),
                                          QStringLiteral("Velikost písma se projeví v celé aplikaci.")));
    line->setWordWrap(true);
    column->addWidget(line);

    auto *row = new QHBoxLayout;
    auto *small = new QLabel(QStringLiteral("aA"));
    m_typography.apply(small, 12);
    auto *slider = new QSlider(Qt::Horizontal);
    slider->setObjectName(QStringLiteral("fontScaleSlider"));
    slider->setRange(0, kScaleSteps);
    slider->setPageStep(1);
    // Set before valueChanged is connected below, so opening the dialog reports no change. A scale
    // between two steps stays in m_choices until the slider moves: 0.97 puts the handle on step 2
    // while the label reads 97%.
    slider->setValue(fontScaleStep(m_choices.fontScale));
    m_scaleLabel = new QLabel(fontScaleLabel(m_choices.fontScale));
    m_scaleLabel->setObjectName(QStringLiteral("fontScaleLabel"));
    // Reserves room for a three-digit percentage, so that the slider does not change length when
    // the label goes from 90% to 100%.
    m_scaleLabel->setMinimumWidth(m_scaleLabel->fontMetrics().horizontalAdvance(fontScaleLabel(1.4)) + 4);
    auto *large = new QLabel(QStringLiteral("aA"));
    m_typography.apply(large, 22);
    row->addWidget(small);
    row->addWidget(slider, 1);
    row->addWidget(m_scaleLabel);
    row->addWidget(large);
    column->addLayout(row);

    m_sample = new QLabel(m_strings.tr2(QStringLiteral("Hi! This is what message text and the whole app will look like."),
                                        QStringLiteral("Ahoj! Takhle bude vypadat text zpráv a celé appky.")));
    m_sample->setWordWrap(true);
    // The sheet sets no font on purpose: a style sheet font would take precedence over the setFont
    // calls that resize the sample.
    m_sample->setStyleSheet(QStringLiteral("QLabel { background: rgba(255, 255, 255, 20); border-radius: 12px;"
                                           " padding: 14px; }"));
    QFont sampleFont = m_sample->font();
    sampleFont.setPixelSize(Typography::pixelSizeAt(kSamplePx, m_choices.fontScale));
    m_sample->setFont(sampleFont);
    column->addWidget(m_sample);
    column->addStretch();

    // Runs for each step passed during a drag, not just on release, so onFontScaleChanged may be
    // called several times in one gesture.
    connect(slider, &QSlider::valueChanged, this, [this](int step) {
        m_choices.fontScale = fontScaleAt(step);
        m_scaleLabel->setText(fontScaleLabel(m_choices.fontScale));
        QFont font = m_sample->font();
        font.setPixelSize(Typography::pixelSizeAt(kSamplePx, m_choices.fontScale));
        m_sample->setFont(font);
        if (m_callbacks.onFontScaleChanged) m_callbacks.onFontScaleChanged(m_choices.fontScale);
    });
    return page;
}

// The object name is built from m_wallpaper because the parameter has already been moved from. The
// size policy must carry the height-for-width flag, as layouts look there before asking for
// heightForWidth.
WallpaperTile::WallpaperTile(AppWallpaper wallpaper, QString name, QWidget *parent)
    : QWidget(parent), m_wallpaper(std::move(wallpaper)), m_name(std::move(name)) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setCursor(Qt::PointingHandCursor);
    setObjectName(QStringLiteral("wallpaper_") + m_wallpaper.id());
    // Its presses are its own: one reaching a dialog's scrim would close it.
    setAttribute(Qt::WA_NoMousePropagation);
}

void WallpaperTile::setSelected(bool selected) {
    m_selected = selected;
    update();
}

// The height includes the name strip: a width of 100 gives 100 / 0.7, rounded to 143.
int WallpaperTile::heightForWidth(int width) const {
    return int(std::lround(width / kTileRatio));
}

QSize WallpaperTile::sizeHint() const {
    return {100, heightForWidth(100)};
}

void WallpaperTile::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The 1.5 px inset is half of the 3 px selection pen, so the outline is not clipped at the
    // sides. In a 100 by 143 tile the picture is 97 by 118 and the outline ends at 121, 2 px above
    // the name strip at 123.
    const QRectF tile(1.5, 1.5, width() - 3, height() - kNameHeight - 5);
    QPainterPath shape;
    shape.addRoundedRect(tile, kTileRadius, kTileRadius);
    painter.fillPath(shape, m_wallpaper.buildDecoration(tile));
    if (m_selected) {
        painter.setPen(QPen(QColor::fromRgba(kPrimaryColor), 3));
        painter.drawPath(shape);
        MaterialIcons::paint(painter, tile, "check_circle", kCheckPx, Qt::white);
    }
    QFont nameFont = font();
    // Set before the text is measured, since bold letters are wider and the name has to be elided
    // for the font it is drawn in.
    nameFont.setBold(m_selected);
    painter.setFont(nameFont);
    painter.setPen(m_selected ? QColor::fromRgba(kPrimaryColor) : QColor(Qt::white));
    const QRectF nameBox(0, height() - kNameHeight, width(), kNameHeight);
    painter.drawText(nameBox, Qt::AlignCenter,
                     painter.fontMetrics().elidedText(m_name, Qt::ElideRight, int(nameBox.width())));
}

// A press that is dragged off the tile and released outside it does not count as a tap.
void WallpaperTile::mouseReleaseEvent(QMouseEvent *event) {
    if (rect().contains(event->position().toPoint())) Q_EMIT tapped();
}

} // namespace velorin
