/*
 * Joins a bar of buttons to two stacked pages, the emoji grid and the sticker widget. A button
 * press changes only m_category and m_showsStickers, and showState then brings the bar, the grid
 * and the visible page into line with them. A tapped emoji goes to the text controller and leaves
 * that state alone.
 */
#include "ui/components/emoji_picker_panel.h"

#include "core/utils/text_editing_controller.h"
#include "ui/components/bare_scroll_area.h"
#include "ui/components/category_bar.h"
#include "ui/components/divider_line.h"
#include "ui/components/emoji_grid.h"
#include "ui/theme/theme_constants.h"

#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace velorin {

namespace {

constexpr int kBarHeight = 40;
constexpr int kColumns = 8;
constexpr double kEmojiPx = 24;
constexpr double kButtonFillOpacity = 0.10;
// The sticker button's face, after the categories.
const QString kStickerIcon = QStringLiteral("\u263B");

} // namespace

EmojiPickerPanel::EmojiPickerPanel(TextEditingController *controller, QWidget *stickers, QWidget *parent)
    : QWidget(parent), m_controller(controller), m_stickers(stickers ? stickers : new QWidget) {
    setFixedHeight(kHeight);
    QStringList icons;
    // Buttons follow the order of values() with the stickers last, and pick relies on this to read
    // a button's index as a category.
    for (EmojiCategory category : EmojiCategory::values()) icons.append(category.icon());
    icons.append(kStickerIcon);
    m_bar = new CategoryBar(icons,
                            {.buttonSize = 36,
                             .radius = 8,
                             .gap = 2,
                             .fill = withAlpha(Qt::white, kButtonFillOpacity),
                             .selectedFill = QColor::fromRgba(kPrimaryColor),
                             .iconColor = Qt::white,
                             .selectedIconColor = Qt::white},
                            this);
    auto *barScroll = bareScrollArea(m_bar, Qt::Horizontal, this);
    barScroll->setFixedHeight(kBarHeight);
    connect(m_bar, &CategoryBar::picked, this, &EmojiPickerPanel::pick);

    auto *divider = dividerLine(this);

    m_grid = new EmojiGrid(kColumns, kEmojiPx, this);
    m_gridScroll = bareScrollArea(m_grid, Qt::Vertical, this);
    connect(m_grid, &EmojiGrid::emojiTapped, this, &EmojiPickerPanel::insertEmoji);

    auto *pagesHolder = new QWidget(this);
    m_pages = new QStackedLayout(pagesHolder);
    m_pages->addWidget(m_gridScroll);
    m_pages->addWidget(m_stickers);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(barScroll);
    column->addWidget(divider);
    column->addWidget(pagesHolder, 1);
    // Must come last, as it uses the bar, the grid, its scroll area and the pages.
    showState();
}

EmojiPickerPanel::~EmojiPickerPanel() = default;

void EmojiPickerPanel::pick(int button) {
    // With seven categories, buttons 0 to 6 choose one and button 7 is the stickers. That button
    // leaves m_category as it was.
    if (button >= int(EmojiCategory::values().size())) {
        m_showsStickers = true;
    } else {
        m_category = EmojiCategory::values().at(size_t(button));
        m_showsStickers = false;
    }
    showState();
}

void EmojiPickerPanel::showState() {
    // The category stays marked beside the sticker button, since its emojis are still loaded in
    // the grid.
    QList<int> marked{int(m_category)};
    if (m_showsStickers) marked.append(int(EmojiCategory::values().size()));
    m_bar->setSelected(marked);
    // Refilling only on a real change keeps the scroll position when the user visits the stickers
    // and returns to the same category.
    if (m_grid->emojis() != m_category.emojis()) {
        m_grid->setEmojis(m_category.emojis());
        m_gridScroll->verticalScrollBar()->setValue(0);
    }
    m_pages->setCurrentWidget(m_showsStickers ? m_stickers : static_cast<QWidget *>(m_gridScroll));
}

void EmojiPickerPanel::insertEmoji(const QString &emoji) {
    // The QPointer turns null when the controller is destroyed, so a late tap does nothing.
    if (m_controller) m_controller->setValue(m_controller->value().inserted(emoji));
}

void EmojiPickerPanel::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgba(kSheetBackground));
}

} // namespace velorin
