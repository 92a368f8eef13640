/*
 * Tests the keyboard's logic without widgets: presses go into the model, text comes out in a
 * TextEditingController. Time is a ManualTimers that moves only when a test advances it, so holds
 * and repeats can be checked to the millisecond. Language and hold delay are fixture members which
 * the model reads through callbacks, so a test can change them in the middle.
 */
#include "core/utils/text_editing_controller.h"
#include "support/manual_timers.h"
#include "ui/components/custom_keyboard_model.h"

#include <gtest/gtest.h>

namespace velorin {
namespace {

using namespace std::chrono_literals;
using Kind = KeyboardKey::Kind;

const QString kThumbsUp = QString::fromUtf8("\xF0\x9F\x91\x8D");

class CustomKeyboardModelTest : public ::testing::Test {
protected:
    CustomKeyboardModel::Settings settings() {
        // The callbacks return the members' present values, so assigning to language or holdDelay
        // is enough and the model need not be rebuilt.
        return {.language = [this] { return language; }, .holdDelay = [this] { return holdDelay; }};
    }

    // The picker opens above the key "e" whose left edge is at x = 100.
    void holdE() {
        model.letterDown(QStringLiteral("e"), QPoint(100, 500));
        // Advancing by exactly the delay is enough to open the picker. The key stays down, so the
        // caller goes on with a move, a release or a cancel.
        timers.advance(holdDelay);
    }

    CustomKeyboardLanguage language = CustomKeyboardLanguage::czech;
    std::chrono::milliseconds holdDelay{350};
    test::ManualTimers timers;
    TextEditingController controller;
    // Declared last, since members are built in this order and the model needs the timers. It is
    // also destroyed first, while the controller and timers still exist.
    CustomKeyboardModel model{settings(), timers.source()};

    void SetUp() override { model.setController(&controller); }
};

TEST_F(CustomKeyboardModelTest, ShiftIsOneShotForEveryKindOfInsertion) {
    const KeyboardKey inserting[] = {{Kind::letter, QStringLiteral("q")}, {Kind::symbol, QStringLiteral("#")},
                                     {Kind::comma, QStringLiteral(",")},  {Kind::space, {}},
                                     {Kind::period, QStringLiteral(".")}, {Kind::enter, {}}};
    for (const KeyboardKey &key : inserting) {
        model.tapShift();
        ASSERT_TRUE(model.isShift());
        model.tapKey(key);
        EXPECT_FALSE(model.isShift()) << key.label.toStdString() << int(key.kind);
    }
    model.tapShift();
    model.insertText(kThumbsUp);
    EXPECT_FALSE(model.isShift());
    model.tapShift();
    model.letterDown(QStringLiteral("q"), {});
    model.letterUp(QStringLiteral("q"));
    model.letterDown(QStringLiteral("w"), {});
    model.letterUp(QStringLiteral("w"));
    // Shift went with the first letter, so the second is lower case. Only the end is compared,
    // because the earlier insertions are still in the text.
    EXPECT_TRUE(controller.text().endsWith(QStringLiteral("Qw")));
    // Delete leaves shift as it is.
    model.tapShift();
    model.backspace();
    EXPECT_TRUE(model.isShift());
}

TEST_F(CustomKeyboardModelTest, ReturnBreaksTheLineOfAMultiLineInputAndSubmitsASingleLineOne) {
    controller.setValue(TextEditingValue::withCaret(QStringLiteral("ahoj"), 4));
    model.tapKey({Kind::enter, {}});
    EXPECT_EQ(controller.text(), QStringLiteral("ahoj\n"));

    controller.setSingleLine(true);
    int submitted = 0;
    QObject::connect(&controller, &TextEditingController::submitted, [&] { ++submitted; });
    // Shift is turned on to show that a submitting return uses it up as well, though it inserts
    // nothing.
    model.tapShift();
    model.tapKey({Kind::enter, {}});
    EXPECT_EQ(controller.text(), QStringLiteral("ahoj\n"));
    EXPECT_EQ(submitted, 1);
    EXPECT_FALSE(model.isShift());
}

TEST_F(CustomKeyboardModelTest, LayoutsFollowTheLanguageAndThePages) {
    // Writes a row as one string, with an underscore for a key that is neither letter nor symbol.
    // The underscore is also a symbol itself and then stands for its own label.
    auto labels = [](const QList<KeyboardKey> &row) {
        QString text;
        for (const KeyboardKey &key : row) text += key.kind == Kind::letter || key.kind == Kind::symbol ? key.label : QStringLiteral("_");
        return text;
    };
    auto rows = model.keyRows();
    EXPECT_EQ(labels(rows[0]), QStringLiteral("qwertzuiop"));
    EXPECT_EQ(labels(rows[1]), QStringLiteral("_asdfghjkl_"));
    EXPECT_EQ(labels(rows[2]), QStringLiteral("_yxcvbnm_"));
    // The string shows such keys only as underscores, so both ends are compared as whole keys.
    EXPECT_EQ(rows[2].first(), (KeyboardKey{Kind::shift, {}, 2}));
    EXPECT_EQ(rows[2].last(), (KeyboardKey{Kind::backspace, {}, 2}));
    language = CustomKeyboardLanguage::english;
    rows = model.keyRows();
    EXPECT_EQ(labels(rows[0]), QStringLiteral("qwertyuiop"));
    EXPECT_EQ(labels(rows[2]), QStringLiteral("_zxcvbnm_"));

    // The label names the page a tap leads to, not the one shown.
    EXPECT_EQ(model.bottomRow().first().label, QStringLiteral("123"));
    model.tapMode();
    rows = model.keyRows();
    EXPECT_EQ(labels(rows[0]), QStringLiteral("1234567890"));
    EXPECT_EQ(labels(rows[1]), QStringLiteral("@#$_&-+()/"));
    EXPECT_EQ(labels(rows[2]), QStringLiteral("_*\"':;!?_"));
    EXPECT_EQ(model.bottomRow().first().label, QStringLiteral("ABC"));

    // Holding the comma opens the emoji page; leaving it returns to symbols.
    model.commaDown();
    // The comma has its own fixed delay, separate from the adjustable one for letters. After such
    // a hold the release inserts nothing.
    timers.advance(CustomKeyboardModel::kLongPress);
    EXPECT_TRUE(model.isEmojiPage());
    model.commaUp();
    EXPECT_EQ(controller.text(), QString());
    EXPECT_EQ(model.bottomRow()[1].label, QStringLiteral("😊"));
    // A tap on it still inserts a comma.
    model.commaDown();
    model.commaUp();
    EXPECT_EQ(controller.text(), QStringLiteral(","));
    model.tapMode();
    EXPECT_FALSE(model.isEmojiPage());
    // The symbols page was on when the emoji page opened, and that state is kept underneath.
    EXPECT_TRUE(model.isSymbols());
}

TEST_F(CustomKeyboardModelTest, HoldingACzechLetterOpensItsAccentsAndTheSlideChoosesOne) {
    holdE();
    EXPECT_EQ(model.pickerItems(), (QStringList{QStringLiteral("e"), QStringLiteral("é"), QStringLiteral("ě")}));
    EXPECT_EQ(model.pickerSelected(), 0);
    EXPECT_EQ(model.pickerOrigin(), QPoint(100, 500));
    // The slide is measured from the key's left edge: 160 - 100 = 60 pixels, one full step of 52,
    // so item 1. Item 0 is the plain letter.
    model.letterMove(160);
    EXPECT_EQ(model.pickerSelected(), 1);
    model.letterUp(QStringLiteral("e"));
    EXPECT_EQ(controller.text(), QStringLiteral("é"));
    EXPECT_TRUE(model.pickerItems().isEmpty());
    EXPECT_FALSE(model.pickerOrigin().has_value());

    // With shift on, the chosen accent is inserted upper case.
    model.tapShift();
    holdE();
    model.letterMove(160);
    model.letterUp(QStringLiteral("e"));
    EXPECT_EQ(controller.text(), QStringLiteral("éÉ"));
}

TEST_F(CustomKeyboardModelTest, ThePickerSelectionIsTheSlideOverFiftyTwoPixelsClamped) {
    holdE();
    const struct {
        int x;
        // 151 is 51 pixels from the edge and stays at 0, 152 is 52 and gives 1, 204 is 104 and
        // gives 2. 900 would give 15 and is held at 2, the last of three items; 40 lies left of
        // the key and is held at 0.
        int selected;
    } cases[] = {{100, 0}, {151, 0}, {152, 1}, {203, 1}, {204, 2}, {900, 2}, {40, 0}};
    for (const auto &c : cases) {
        model.letterMove(c.x);
        EXPECT_EQ(model.pickerSelected(), c.selected) << c.x;
    }
}

TEST_F(CustomKeyboardModelTest, AShortPressOrACancelledOneNeverOpensOrInsertsAnAccent) {
    model.letterDown(QStringLiteral("e"), QPoint(100, 500));
    timers.advance(holdDelay - 1ms);
    EXPECT_TRUE(model.pickerItems().isEmpty());
    model.letterUp(QStringLiteral("e"));
    EXPECT_EQ(controller.text(), QStringLiteral("e"));
    // The release must stop the hold timer, or the picker would open for a key no longer pressed.
    timers.advance(1s);
    EXPECT_TRUE(model.pickerItems().isEmpty());

    holdE();
    model.letterMove(160);
    // A cancel drops the chosen accent, so the text keeps only the letter of the first press.
    model.letterCancel();
    EXPECT_TRUE(model.pickerItems().isEmpty());
    EXPECT_EQ(controller.text(), QStringLiteral("e"));
}

TEST_F(CustomKeyboardModelTest, TheEnglishLayoutOpensNoPicker) {
    language = CustomKeyboardLanguage::english;
    holdE();
    timers.advance(1s);
    EXPECT_TRUE(model.pickerItems().isEmpty());
    model.letterUp(QStringLiteral("e"));
    EXPECT_EQ(controller.text(), QStringLiteral("e"));
}

TEST_F(CustomKeyboardModelTest, HeldDeleteDeletesOnceThenEverySixtyMillisecondsAfterTheHoldDelay) {
    const struct {
        std::chrono::milliseconds holdDelay;
        std::chrono::milliseconds held;
        // One deletion comes at the press, then one for each full 60 ms past the delay. 1000 ms
        // held with a delay of 350 leaves 650, so 1 + 10 = 11; with 700 it leaves 300, so 1 + 5 =
        // 6, the last exactly at the release.
        int deleted;
    } cases[] = {{350ms, 1000ms, 1 + 650 / 60}, {350ms, 349ms, 1}, {350ms, 410ms, 2}, {30ms, 90ms, 2},
                 {700ms, 1000ms, 1 + 300 / 60}};
    for (const auto &c : cases) {
        holdDelay = c.holdDelay;
        controller.setText(QString(100, QLatin1Char('x')));
        model.deleteDown();
        timers.advance(c.held);
        model.deleteUp();
        // Time goes on after the release to show that the repeat has stopped.
        timers.advance(5s);
        EXPECT_EQ(100 - controller.text().size(), c.deleted) << c.holdDelay.count() << " " << c.held.count();
    }
}

TEST_F(CustomKeyboardModelTest, ANewPressReplacesTheRunningDeleteRepeat) {
    controller.setText(QString(100, QLatin1Char('x')));
    model.deleteDown();
    timers.advance(500ms);
    // Pressed again without a release (a lost release): one repeat, not two.
    model.deleteDown();
    // Ends exactly at 910, when the new repeat is first due. An old repeat still running would
    // delete seven more times, from 530 to 890, and make 12 instead of 5.
    timers.advance(410ms);
    model.deleteUp();
    // 0: one; 410, 470: two; 500: one; its repeat starts at 850, deletes at 910.
    EXPECT_EQ(100 - controller.text().size(), 1 + 2 + 1 + 1);
}

} // namespace
} // namespace velorin
