/*
 * Assembles the on-screen keyboard around one model: two key areas, an emoji page and a floating
 * accent picker. Input goes into the model, which edits the text controller and signals back;
 * layoutChanged leads to showLayout, which picks the page and its height, and pickerChanged to
 * showPicker, which rebuilds the picker. Colours and text scale take a separate path, from the
 * settings' change signals to applySettings. Teardown has an order too, as the key areas and the
 * picker work on the model and must go before it.
 */
#include "ui/components/custom_keyboard.h"

#include "composition/providers/ui_providers.h"
#include "ui/chat/readable_text_color.h"
#include "ui/components/bare_scroll_area.h"
#include "ui/components/accent_picker.h"
#include "ui/components/category_bar.h"
#include "ui/components/custom_keyboard_model.h"
#include "ui/components/emoji_grid.h"
#include "ui/components/keyboard_key_area.h"
#include "ui/components/keyboard_tap_group.h"
#include "ui/components/overlay_host.h"
#include "ui/theme/theme_constants.h"

#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace velorin {

namespace {

constexpr int kEmojiColumns = 8;
constexpr double kEmojiPx = 22;
constexpr int kStripHeight = 36;
constexpr int kStripGap = 4;

// The icons follow the order of EmojiCategory::values(), which lets a button's index be turned
// back into a category.
QStringList categoryIcons() {
    QStringList icons;
    for (EmojiCategory category : EmojiCategory::values()) icons.append(category.icon());
    return icons;
}

} // namespace

// The model gets functions instead of values, so it reads the language and the hold delay as they
// are at the moment of use. They refer to the settings, which must outlive the keyboard.
CustomKeyboard::CustomKeyboard(UiSettings &settings, AppLocalizations strings, OverlayHost *overlays,
                               UiTimerSource timers, QWidget *parent)
    : QWidget(parent), m_settings(settings), m_overlays(overlays),
      m_model(new CustomKeyboardModel(
          {.language = [&settings] { return settings.customKeyboardLanguage().get(); },
           .holdDelay = [&settings] { return std::chrono::milliseconds(settings.customKeyboardResponseMs().get()); }},
          std::move(timers), this)),
      m_tapGroup(new KeyboardTapGroup(this)) {
    KeyboardTapGroup::addMember(this);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    const QString spaceLabel = strings.tr2(QStringLiteral("space"), QStringLiteral("mezerník"));
    m_keys = new KeyboardKeyArea(*m_model, KeyboardKeyArea::Rows::keys, spaceLabel, this);
    m_bottom = new KeyboardKeyArea(*m_model, KeyboardKeyArea::Rows::bottom, spaceLabel, this);
    m_emojiPage = buildEmojiPage();

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_pageHolder = new QWidget(this);
    m_pages = new QStackedLayout(m_pageHolder);
    m_pages->addWidget(m_keys);
    m_pages->addWidget(m_emojiPage);
    column->addWidget(m_pageHolder);
    column->addWidget(m_bottom);

    connect(m_model, &CustomKeyboardModel::layoutChanged, this, &CustomKeyboard::showLayout);
    connect(m_model, &CustomKeyboardModel::pickerChanged, this, &CustomKeyboard::showPicker);
    for (StateValueSignals *watched : std::initializer_list<StateValueSignals *>{
             &settings.customKeyboardKeyColor(), &settings.customKeyboardBackgroundColor(),
             &settings.customKeyboardLanguage(), &settings.fontScale()})
        connect(watched, &StateValueSignals::changed, this, &CustomKeyboard::applySettings);
    // The signals above tell of changes only, so the first state is applied by hand.
    applySettings();
    showLayout();
    // Nothing in the keyboard takes the focus from the field it types into
    // (the emoji page's scroll areas would).
    for (QWidget *child : findChildren<QWidget *>()) child->setFocusPolicy(Qt::NoFocus);
}

CustomKeyboard::~CustomKeyboard() {
    // The picker is shown by the overlay host and was built on this model, so it is closed while
    // the model still exists.
    if (m_picker) m_picker->dismiss();
    // The key areas use the model, which as the first child would go first.
    delete m_pageHolder;
    delete m_bottom;
}

QWidget *CustomKeyboard::buildEmojiPage() {
    auto *page = new QWidget(this);
    page->setFixedHeight(kEmojiPageHeight);
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kStripGap);

    m_categories = new CategoryBar(categoryIcons(), {}, page);
    auto *strip = bareScrollArea(m_categories, Qt::Horizontal, page);
    // 42 px, the height of the bar with its default button of 36 and gaps of 3; with the 4 px of
    // spacing, 144 of the page's 190 are left for the grid.
    strip->setFixedHeight(kStripHeight + 2 * 3);
    column->addWidget(strip);
    connect(m_categories, &CategoryBar::picked, this,
            [this](int index) { m_model->selectCategory(EmojiCategory::values().at(size_t(index))); });

    m_emojis = new EmojiGrid(kEmojiColumns, kEmojiPx, page);
    m_emojiScroll = bareScrollArea(m_emojis, Qt::Vertical, page);
    column->addWidget(m_emojiScroll, 1);
    connect(m_emojis, &EmojiGrid::emojiTapped, m_model, &CustomKeyboardModel::insertText);
    return page;
}

Overlay *CustomKeyboard::picker() const {
    return m_picker;
}

void CustomKeyboard::setController(TextEditingController *controller) {
    m_model->setController(controller);
}

void CustomKeyboard::applySettings() {
    const QColor keyColor = m_settings.customKeyboardKeyColor().get();
    const double scale = m_settings.fontScale().get();
    for (KeyboardKeyArea *area : {m_keys, m_bottom}) {
        area->setKeyColor(keyColor);
        area->setTextScale(scale);
    }
    const QColor primary = QColor::fromRgba(kPrimaryColor);
    // Sizes are not named here and so return to the defaults of Style, which the strip's fixed
    // height relies on.
    m_categories->setStyle({.fill = keyColor,
                            .selectedFill = primary,
                            .iconColor = readableTextColorFor(keyColor),
                            .selectedIconColor = readableTextColorFor(primary)});
    m_categories->setTextScale(scale);
    m_emojis->setTextScale(scale);
    m_keys->update();
    update();
}

void CustomKeyboard::showLayout() {
    QWidget *page = m_model->isEmojiPage() ? m_emojiPage : m_keys;
    m_pages->setCurrentWidget(page);
    // The keyboard is as high as the page it shows, not its highest one.
    m_pageHolder->setFixedHeight(page == m_keys ? 3 * KeyboardKeyArea::kRowHeight : kEmojiPageHeight);
    const int category = int(m_model->category());
    // layoutChanged also comes for shift and mode taps, so the grid is refilled and scrolled to
    // the top only when the category differs. The emoji comparison covers a bar that already marks
    // the category over a grid not yet filled with it.
    if (!m_categories->isSelected(category) || m_emojis->emojis() != m_model->category().emojis()) {
        m_categories->setSelected({category});
        m_emojis->setEmojis(m_model->category().emojis());
        m_emojiScroll->verticalScrollBar()->setValue(0);
    }
    m_keys->update();
    m_bottom->update();
}

// Runs when the picker opens, moves its selection or closes. The old overlay goes each time, and a
// new one is made only while the model has an origin and items.
void CustomKeyboard::showPicker() {
    if (m_picker) m_picker->dismiss();
    m_picker = nullptr;
    const auto origin = m_model->pickerOrigin();
    if (!m_overlays || !origin || m_model->pickerItems().isEmpty()) return;
    auto *picker = new AccentPicker(*m_model, m_settings.customKeyboardKeyColor().get(), m_settings.fontScale().get());
    // The overlay floats centred over its anchor and ends at it; the picker's
    // left edge lies at the held key's left edge, its top 64 px above the key.
    const QSize size = picker->sizeHint();
    // The origin is in window coordinates and mapFrom needs an ancestor, so the overlay root has
    // to belong to the same window.
    const QPoint topLeft = m_overlays->root()->mapFrom(window(), *origin) - QPoint(0, AccentPicker::kLift);
    // A 100 by 50 picker whose corner belongs at (20, 300) is anchored at (70, 350).
    m_picker = m_overlays->showAccentPicker(picker, topLeft + QPoint(size.width() / 2, size.height()));
}

void CustomKeyboard::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.fillRect(rect(), m_settings.customKeyboardBackgroundColor().get());
}

} // namespace velorin
