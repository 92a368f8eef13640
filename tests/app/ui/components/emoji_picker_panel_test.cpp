/*
 * Reads the emoji lists entry by entry, then drives the picker panel from a tap to the text it
 * changes. The panel writes into a TextEditingController that the test owns, so each insertion is
 * read back as text plus caret. The category bar's picked(index) is called directly: 0 to 6 are
 * the categories and 7 is the stickers page, which lies over the category without replacing it.
 */
#include "core/utils/text_editing_controller.h"
#include "support/screenshot.h"
#include "ui/components/category_bar.h"
#include "ui/components/emoji_grid.h"
#include "ui/components/emoji_picker_panel.h"

#include <QLabel>
#include <gtest/gtest.h>

namespace velorin {
namespace {

// Takes five UTF-16 units: put in at caret 1, it must leave the caret at 1 + 5 = 6, not one place
// further on.
const QString kPolarBear = QString::fromUtf8("\xF0\x9F\x90\xBB\xE2\x80\x8D\xE2\x9D\x84\xEF\xB8\x8F");

TEST(EmojiCategoryTest, TheListsHoldTheirCountsAndExactCodePoints) {
    const struct {
        EmojiCategory::Value category;
        qsizetype count;
    } cases[] = {{EmojiCategory::smileys, 41}, {EmojiCategory::animals, 30}, {EmojiCategory::food, 30},
                 {EmojiCategory::activities, 20}, {EmojiCategory::travel, 30}, {EmojiCategory::objects, 30},
                 {EmojiCategory::symbols, 30}};
    QStringList icons;
    for (const auto &c : cases) {
        EXPECT_EQ(EmojiCategory(c.category).emojis().size(), c.count) << int(c.category);
        icons.append(EmojiCategory(c.category).icon());
    }
    // A set drops equal strings, so seven left means that no two categories share an icon.
    EXPECT_EQ(QSet<QString>(icons.begin(), icons.end()).size(), 7);
    EXPECT_EQ(EmojiCategory(EmojiCategory::animals).emojis().at(8), kPolarBear);
    EXPECT_EQ(EmojiCategory(EmojiCategory::smileys).emojis().at(1), QString::fromUtf8("\xE2\x9D\xA4\xEF\xB8\x8F"));
    // A single bare code unit: the comparison is exact, so an entry with a variation selector
    // after it would fail.
    EXPECT_EQ(EmojiCategory(EmojiCategory::symbols).emojis().at(7), QString(QChar(0x2763)));
    EXPECT_EQ(EmojiCategory(EmojiCategory::symbols).emojis().at(9),
              QString::fromUtf8("\xE2\x9D\xA4\xEF\xB8\x8F\xE2\x80\x8D\xF0\x9F\x94\xA5"));
    EXPECT_EQ(EmojiCategory(EmojiCategory::symbols).emojis().at(22), QString::fromUtf8("\xF0\x9F\x87\xA8\xF0\x9F\x87\xBF"));
}

TEST(EmojiPickerPanelTest, AnEmojiGoesInAtTheCaretOrInPlaceOfTheSelectionAndThePanelStays) {
    TextEditingController controller;
    EmojiPickerPanel panel(&controller, nullptr);
    panel.resize(400, EmojiPickerPanel::kHeight);
    panel.show();
    controller.setValue(TextEditingValue::withCaret(QStringLiteral("ab"), 1));
    panel.categoryBar()->picked(1);
    // Cell 8 of the grid is entry 8 of the animals list, since picked(1) has just switched the
    // grid to it.
    test::click(panel.grid(), panel.grid()->cellRect(8).center());
    EXPECT_EQ(controller.value(), TextEditingValue::withCaret(QStringLiteral("a") + kPolarBear + QStringLiteral("b"), 6));
    // The selection from 5 to 10 covers "svete". The "!" replaces it and the caret lands behind
    // it, at 5 + 1 = 6.
    controller.setValue({QStringLiteral("ahoj svete"), 5, 10});
    panel.insertEmoji(QStringLiteral("!"));
    EXPECT_EQ(controller.value(), TextEditingValue::withCaret(QStringLiteral("ahoj !"), 6));
    // setText is given no caret; the next emoji is expected behind the whole text.
    controller.setText(QStringLiteral("x"));
    panel.insertEmoji(QStringLiteral("!"));
    EXPECT_EQ(controller.text(), QStringLiteral("x!"));
    EXPECT_TRUE(panel.isVisible());
}

TEST(EmojiPickerPanelTest, StickersKeepTheCategoryForTheWayBack) {
    TextEditingController controller;
    auto *stickers = new QLabel(QStringLiteral("stickers"));
    EmojiPickerPanel panel(&controller, stickers);
    panel.resize(400, EmojiPickerPanel::kHeight);
    panel.show();
    EXPECT_EQ(panel.category(), EmojiCategory::smileys);
    panel.categoryBar()->picked(3);
    panel.categoryBar()->picked(7);
    EXPECT_TRUE(panel.showsStickers());
    EXPECT_TRUE(stickers->isVisible());
    // The stickers leave category() as it was, so both buttons, 3 and 7, count as selected until a
    // category is picked again.
    EXPECT_EQ(panel.category(), EmojiCategory::activities);
    EXPECT_TRUE(panel.categoryBar()->isSelected(3));
    EXPECT_TRUE(panel.categoryBar()->isSelected(7));
    panel.categoryBar()->picked(3);
    EXPECT_FALSE(panel.showsStickers());
    EXPECT_EQ(panel.grid()->emojis(), EmojiCategory(EmojiCategory::activities).emojis());
    EXPECT_FALSE(panel.categoryBar()->isSelected(7));

    panel.categoryBar()->picked(0);
    EXPECT_FALSE(test::saveScreenshot(&panel, QStringLiteral("emoji_panel")).isEmpty());
    const QImage shot = panel.grab().toImage();
    EXPECT_EQ(shot.pixelColor(panel.width() - 2, panel.height() - 2).rgba(), 0xFF1C1C1Eu);
    // Read 14 px up and left of the centre, so that the colour is the selected button's ground and
    // not its icon.
    EXPECT_EQ(shot.pixelColor(panel.categoryBar()->mapTo(&panel, panel.categoryBar()->buttonCenter(0)) + QPoint(-14, -14)).rgba(),
              0xFF0D47A1u);
}

} // namespace
} // namespace velorin
