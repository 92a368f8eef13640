/*
 * Shows the favourites bar and, above it, the emoji picker, and turns taps on them into a reaction
 * to send. Both parts work from one ReactionsPopupModel owned by the popup; the bar only holds a
 * reference and reads it while painting. Taps on the bar, a category or a grid emoji arrive as
 * signals, the popup passes them to the model, and showState() then brings the widgets in line.
 * The model does not announce changes, so one made without that call stays invisible. An emoji
 * that the model hands back leaves through `reacted`.
 */
#include "ui/components/reactions_popup.h"

#include "ui/components/bare_scroll_area.h"
#include "ui/components/category_bar.h"
#include "ui/components/emoji_grid.h"
#include "ui/theme/emoji_text.h"
#include "ui/theme/theme_constants.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace velorin {

namespace {

constexpr int kPickerHeight = 320;
constexpr double kPickerWidthShare = 0.95;
constexpr int kPickerRadius = 20;
constexpr int kBarRadius = 24;
constexpr int kCircle = 40;
constexpr int kToggle = 36;
constexpr int kSpacing = 16;
constexpr int kBarPadding = 8;
constexpr double kFavoritePx = 28;
constexpr int kColumns = 7;
constexpr double kGridEmojiPx = 26;

// A panel that paints its own rounded fill.
class RoundedPanel : public QWidget {
public:
    RoundedPanel(int radius, QWidget *parent) : QWidget(parent), m_radius(radius) {}

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgba(kPanelFill));
        painter.drawRoundedRect(rect(), m_radius, m_radius);
    }

private:
    int m_radius;
};

} // namespace

FavoritesBar::FavoritesBar(const ReactionsPopupModel &model, QWidget *parent) : QWidget(parent), m_model(model) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    // Its presses are its own: one reaching a dialog's scrim would close it.
    setAttribute(Qt::WA_NoMousePropagation);
}

// Slots are 40 + 16 = 56 px apart, so slot 0 starts at x = 8 and slot 1 at x = 64. An index at or
// past the number of favourites gets the toggle's smaller size, centred in height: in a 56 px high
// bar a favourite has y = 8 and the toggle y = 10. Painting and hit testing both use this, so they
// cannot drift apart.
QRect FavoritesBar::slotRect(int slot) const {
    const int left = kBarPadding + slot * (kCircle + kSpacing);
    const bool toggle = slot >= m_model.favorites().size();
    const int size = toggle ? kToggle : kCircle;
    return {left, (height() - size) / 2, size, size};
}

// Has to agree with slotRect(): each favourite brings the gap after it, the toggle brings none.
// Five favourites give 16 + 5 * 56 + 36 = 332 px in width, and the height is 40 + 16 = 56 px.
// Replacing a favourite keeps the count, so the size holds for the bar's life.
QSize FavoritesBar::sizeHint() const {
    const int slots = int(m_model.favorites().size());
    return {2 * kBarPadding + slots * (kCircle + kSpacing) + kToggle, kCircle + 2 * kBarPadding};
}

void FavoritesBar::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(kPanelFill));
    painter.drawRoundedRect(rect(), kBarRadius, kBarRadius);
    const QStringList &favorites = m_model.favorites();
    painter.setFont(emoji_text::colorFont(font(), int(kFavoritePx)));
    for (int slot = 0; slot < favorites.size(); ++slot) {
        const QRect circle = slotRect(slot);
        // An empty optional equals no number, so nothing is highlighted while no slot is selected.
        if (m_model.selectedSlot() == slot) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(withAlpha(Qt::white, 0.30));
            painter.drawEllipse(circle);
        }
        // Only the emoji is dimmed. The opacity goes back to full after each one, or the toggle
        // would be drawn faint after a dimmed last favourite.
        painter.setOpacity(m_model.isDimmed(slot) ? 0.5 : 1.0);
        painter.setPen(Qt::white);
        painter.drawText(circle, Qt::AlignCenter, favorites.at(slot));
        painter.setOpacity(1.0);
    }
    // The index one past the last favourite is the toggle's.
    const QRect toggle = slotRect(int(favorites.size()));
    painter.setPen(Qt::NoPen);
    painter.setBrush(withAlpha(Qt::white, 0.12));
    painter.drawEllipse(toggle);
    QFont iconFont = font();
    iconFont.setFamily(QStringLiteral("DejaVu Sans"));
    iconFont.setPixelSize(22);
    painter.setFont(iconFont);
    painter.setPen(Qt::white);
    painter.drawText(toggle, Qt::AlignCenter, m_model.isPickerOpen() ? QStringLiteral("\u00D7") : QStringLiteral("+"));
}

void FavoritesBar::mouseReleaseEvent(QMouseEvent *event) {
    const QPoint at = event->position().toPoint();
    const int slots = int(m_model.favorites().size());
    // The loop runs up to and including `slots`, since that index stands for the toggle. A release
    // in a gap between the circles matches no slot and emits nothing.
    for (int slot = 0; slot <= slots; ++slot) {
        if (!slotRect(slot).contains(at)) continue;
        if (slot == slots)
            Q_EMIT toggleTapped();
        else
            Q_EMIT favoriteTapped(slot);
        return;
    }
}

ReactionsPopup::ReactionsPopup(std::shared_ptr<Preferences> preferences, AppLocalizations strings, QWidget *parent)
    : QWidget(parent), m_model(std::move(preferences)),
      m_sendHint(strings.tr2(QStringLiteral("Tap to send, or pick an emoji from the bar to change it"),
                             QStringLiteral("Kliknutím pošli, nebo vyber emoji v liště pro změnu"))),
      m_replaceHint(strings.tr2(QStringLiteral("Now pick the new emoji that replaces the old one"),
                                QStringLiteral("Teď vyber nové emoji, které nahradí původní"))) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 8, 0, 8);
    column->setSpacing(8);
    // This also sets m_hint, m_categories, m_grid and m_gridScroll. showState() uses them all
    // along with m_favorites, so its first call has to wait until both parts are built.
    m_picker = buildPicker();
    column->addWidget(m_picker, 0, Qt::AlignHCenter);
    m_favorites = new FavoritesBar(m_model, this);
    column->addWidget(m_favorites, 0, Qt::AlignHCenter);
    connect(m_favorites, &FavoritesBar::toggleTapped, this, [this] {
        m_model.toggle();
        showState();
    });
    connect(m_favorites, &FavoritesBar::favoriteTapped, this, [this](int slot) { send(m_model.tapFavorite(slot)); });
    showState();
}

ReactionsPopup::~ReactionsPopup() = default;

QWidget *ReactionsPopup::buildPicker() {
    auto *panel = new RoundedPanel(kPickerRadius, this);
    panel->setFixedHeight(kPickerHeight);
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    m_hint = new QLabel(panel);
    m_hint->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 179); font-weight: bold; font-size: 11px"));
    m_hint->setWordWrap(true);
    column->addWidget(m_hint);

    QStringList icons;
    // The icons go in the order of values(); the handler of `picked` below relies on it to get
    // from an index back to a category.
    for (EmojiCategory category : EmojiCategory::values()) icons.append(category.icon());
    m_categories = new CategoryBar(icons,
                                   {.buttonSize = 40,
                                    .radius = 10,
                                    .gap = 2,
                                    .fill = withAlpha(Qt::white, 0.08),
                                    .selectedFill = withAlpha(Qt::white, 0.25),
                                    .iconColor = Qt::gray,
                                    .selectedIconColor = Qt::white},
                                   panel);
    auto *bar = bareScrollArea(m_categories, Qt::Horizontal, panel);
    bar->setFixedHeight(44);
    column->addWidget(bar);
    connect(m_categories, &CategoryBar::picked, this, [this](int index) {
        m_model.showCategory(EmojiCategory::values().at(size_t(index)));
        showState();
    });

    m_grid = new EmojiGrid(kColumns, kGridEmojiPx, panel);
    m_gridScroll = bareScrollArea(m_grid, Qt::Vertical, panel);
    // The stretch of 1 gives the grid all the height that the hint and the category row leave
    // within the fixed panel height.
    column->addWidget(m_gridScroll, 1);
    connect(m_grid, &EmojiGrid::emojiTapped, this, [this](const QString &emoji) {
        send(m_model.tapPickerEmoji(emoji));
    });
    return panel;
}

void ReactionsPopup::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // The product is cut to whole pixels: a popup 390 px wide gives 370.5, so the picker gets 370.
    // The layout centres it in what remains.
    m_picker->setFixedWidth(int(width() * kPickerWidthShare));
}

// The signal comes last: a receiver may close the popup, and no widget is touched here after it
// has run. An empty `emoji` means that the tap only changed the model, so a refresh is enough.
void ReactionsPopup::send(const std::optional<QString> &emoji) {
    showState();
    if (emoji) Q_EMIT reacted(*emoji);
}

// Derives everything from the model and can be called after any change, also when nothing differs.
void ReactionsPopup::showState() {
    m_picker->setVisible(m_model.isPickerOpen());
    // This tests whether a slot is selected, not its number, so slot 0 counts as well.
    m_hint->setText(m_model.selectedSlot() ? m_replaceHint : m_sendHint);
    // The category's number serves as its position in the bar, so it must match the order of
    // values().
    m_categories->setSelected({int(m_model.category())});
    // The grid is refilled and scrolled to the top only when its emojis differ. Selecting a slot
    // or replacing a favourite thus leaves the user's place in the picker alone.
    if (m_grid->emojis() != m_model.category().emojis()) {
        m_grid->setEmojis(m_model.category().emojis());
        m_gridScroll->verticalScrollBar()->setValue(0);
    }
    m_favorites->update();
}

} // namespace velorin
