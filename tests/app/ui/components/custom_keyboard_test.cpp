/*
 * Drives the on-screen keyboard from a real text field in an 800 by 600 window, checking what
 * appears, what is typed and how it is painted. Focus is the trigger: the field registers its
 * controller with the shared target, the overlay shows the keyboard for it, and key taps edit that
 * controller, which the field mirrors. The fixture switches the preference on, and each test then
 * calls build() itself so that it can change preferences first. Time moves only when a test
 * advances the manual timers, so long presses need no real waiting.
 */
#include "core/utils/text_editing_controller.h"
#include "data/services/custom_keyboard_target.h"
#include "support/manual_timers.h"
#include "support/screenshot.h"
#include "support/ui_fixture.h"
#include "ui/components/accent_picker.h"
#include "ui/components/custom_keyboard.h"
#include "ui/components/custom_keyboard_model.h"
#include "ui/components/custom_keyboard_overlay.h"
#include "ui/components/custom_keyboard_text_field.h"
#include "ui/components/category_bar.h"
#include "ui/components/emoji_grid.h"
#include "ui/components/keyboard_key_area.h"
#include "ui/components/overlay_host.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace velorin {
namespace {

using namespace std::chrono_literals;
using Kind = KeyboardKey::Kind;

// Delivers a key press straight to the widget, whatever has the focus, and returns only once it
// has been handled, so expectations may follow at once. No release event is sent.
void typeKey(QWidget *target, int key, const QString &text = {}) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
}

// A window of the size of the program's, a field in it, the target and the
// keyboard overlay at its bottom, its slide instant and its timers by hand.
class KeyboardScreenTest : public test::UiFixture {
protected:
    // The preference is written before build() creates the widgets. A test that wants the keyboard
    // off overwrites it between this and build().
    void SetUp() override {
        test::UiFixture::SetUp();
        prefs->setBool(QStringLiteral("custom_keyboard_enabled"), true);
    }

    // Kept out of SetUp() so that preferences can still change first. Until it has run, the widget
    // pointers below are null and tap() must not be used.
    void build() {
        root.resize(800, 600);
        test::applyDarkTheme(root);
        auto *column = new QVBoxLayout(&root);
        // Created first, it takes the focus when the window shows.
        other = new QPushButton(QStringLiteral("Elsewhere"), &root);
        field = new CustomKeyboardTextField(&controller, settings(), target, &root);
        column->addWidget(field);
        column->addWidget(other);
        column->addStretch(1);
        overlays = new OverlayHost(&root);
        keyboard = new CustomKeyboardOverlay(settings(), target, *overlays, AppLocalizationsEn(), &root);
        // With no slide time, visibility and geometry can be checked directly after a focus
        // change, without waiting for an animation.
        keyboard->setSlideDuration(0ms);
        keyboard->setTimerSource(timers.source());
        root.show();
        // Qt gives keyboard focus only to widgets of the active window, so without this hasFocus()
        // could stay false after setFocus().
        QApplication::setActiveWindow(&root);
    }

    // Where a key lies in the key area, by its kind and label.
    QPoint keyCenter(KeyboardKeyArea *area, Kind kind, const QString &label = {}) {
        // Rows and rectangles run in parallel: rects[r][k] belongs to rows[r][k]. An empty label
        // accepts the first key of the kind, which suits keys such as shift or enter.
        const auto rows = area->rows();
        const auto rects = area->keyRects();
        for (qsizetype r = 0; r < rows.size(); ++r)
            for (qsizetype k = 0; k < rows[r].size(); ++k)
                if (rows[r][k].kind == kind && (label.isEmpty() || rows[r][k].label == label))
                    return rects[r][k].center();
        // ADD_FAILURE marks the test failed but does not stop it, so the caller goes on with the
        // point (0, 0).
        ADD_FAILURE() << "no such key " << label.toStdString();
        return {};
    }

    // Letters, symbols, shift and backspace are looked up in the key area, other kinds such as
    // mode, comma and enter in the bottom row. The position is worked out anew on each call,
    // because shift and mode change the keys. The keyboard must exist already, so the field has to
    // have been focused with the preference on.
    void tap(Kind kind, const QString &label = {}) {
        KeyboardKeyArea *area = kind == Kind::letter || kind == Kind::symbol || kind == Kind::shift ||
                                        kind == Kind::backspace
                                    ? keyboard->keyboard()->keyArea()
                                    : keyboard->keyboard()->bottomRow();
        test::click(area, keyCenter(area, kind, label));
    }

    // Declaration order matters: root comes after the timers, target and controller, so it is
    // destroyed before them, and its child widgets go while the objects they were given are still
    // alive.
    test::ManualTimers timers;
    CustomKeyboardTarget target;
    TextEditingController controller;
    QWidget root;
    CustomKeyboardTextField *field = nullptr;
    QPushButton *other = nullptr;
    OverlayHost *overlays = nullptr;
    CustomKeyboardOverlay *keyboard = nullptr;
};

TEST_F(KeyboardScreenTest, AFocusedFieldBringsTheKeyboardToTheBottomAndAPressOutsideSendsItAway) {
    build();
    // Nothing is created up front; the keyboard comes into being with the first focus that needs
    // it.
    EXPECT_EQ(keyboard->keyboard(), nullptr);
    field->setFocus();
    ASSERT_TRUE(field->hasFocus());
    ASSERT_TRUE(keyboard->isShown());
    // The same overlay is examined again after the keyboard has gone, so it has to be hidden and
    // not deleted.
    Overlay *overlay = keyboard->overlay();
    ASSERT_NE(overlay, nullptr);
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_EQ(overlay->geometry().bottom(), root.rect().bottom());
    EXPECT_EQ(overlay->geometry().width(), root.width());
    EXPECT_EQ(overlay->geometry().height(), 4 * KeyboardKeyArea::kRowHeight);
    EXPECT_FALSE(test::saveScreenshot(&root, QStringLiteral("keyboard_overlay")).isEmpty());

    // A press on the keyboard keeps the focus; one outside the group drops it.
    test::click(keyboard->keyboard()->keyArea(), keyCenter(keyboard->keyboard()->keyArea(), Kind::letter,
                                                             QStringLiteral("a")));
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(controller.text(), QStringLiteral("a"));
    // A press without a release is enough to drop the focus.
    test::mousePress(other, QPoint(5, 5));
    EXPECT_FALSE(field->hasFocus());
    EXPECT_FALSE(keyboard->isShown());
    EXPECT_FALSE(overlay->isVisible());
    // The hidden overlay must let the mouse through, or it could swallow presses meant for the
    // widgets below it.
    EXPECT_TRUE(overlay->testAttribute(Qt::WA_TransparentForMouseEvents));
    // It stays bound to the field it served.
    EXPECT_EQ(keyboard->keyboard()->model().controller(), &controller);
}

TEST_F(KeyboardScreenTest, SwitchedOffTheFieldRegistersButNoKeyboardAppearsAndTheSystemTypes) {
    prefs->setBool(QStringLiteral("custom_keyboard_enabled"), false);
    build();
    int typed = 0;
    QObject::connect(field, &CustomKeyboardTextField::typed, [&] { ++typed; });
    field->setFocus();
    // Registration with the target does not depend on the preference; only the keyboard's
    // appearance does.
    EXPECT_EQ(target.controller(), &controller);
    EXPECT_EQ(keyboard->keyboard(), nullptr);
    typeKey(field, Qt::Key_A, QStringLiteral("a"));
    EXPECT_EQ(controller.text(), QStringLiteral("a"));
    EXPECT_EQ(typed, 1);

    // Switching it on takes effect for the next focus.
    settings().customKeyboardEnabled().apply(true);
    // The focus has not moved since the switch, yet the system's "b" is already refused and the
    // text stays "a".
    typeKey(field, Qt::Key_B, QStringLiteral("b"));
    EXPECT_EQ(controller.text(), QStringLiteral("a"));
}

TEST_F(KeyboardScreenTest, WhileOnTheSystemsKeysOnlyMoveTheCaretAndTheKeyboardsEditsReachListenersOnly) {
    build();
    controller.setText(QStringLiteral("ahoj"));
    int typed = 0;
    int changes = 0;
    QObject::connect(field, &CustomKeyboardTextField::typed, [&] { ++typed; });
    QObject::connect(&controller, &TextEditingController::changed, [&] { ++changes; });
    field->setFocus();
    // The caret is set explicitly to the end, so the Left key below takes it from 4 to 3 and the
    // next letter goes in before the "j".
    field->setCursorPosition(4);
    typeKey(field, Qt::Key_X, QStringLiteral("x"));
    typeKey(field, Qt::Key_Backspace);
    EXPECT_EQ(field->text(), QStringLiteral("ahoj"));
    typeKey(field, Qt::Key_Left);
    EXPECT_EQ(field->cursorPosition(), 3);
    EXPECT_EQ(controller.value(), TextEditingValue::withCaret(QStringLiteral("ahoj"), 3));

    // Cleared because typing and caret moves above may already have raised the signal. The "q"
    // goes in at 3, giving "aho" + "q" + "j" with the caret at 4. At least one change is expected,
    // as the exact number is not part of the rule, while typed stays at 0 because it is kept for
    // the system's keys.
    changes = 0;
    tap(Kind::letter, QStringLiteral("q"));
    EXPECT_EQ(field->text(), QStringLiteral("ahoqj"));
    EXPECT_EQ(field->cursorPosition(), 4);
    EXPECT_GE(changes, 1);
    EXPECT_EQ(typed, 0);
}

TEST_F(KeyboardScreenTest, ReturnInASingleLineFieldSubmitsAndNeverAddsALineFeed) {
    prefs->setBool(QStringLiteral("custom_keyboard_enabled"), false);
    build();
    int submitted = 0;
    QObject::connect(field, &CustomKeyboardTextField::submitted, [&] { ++submitted; });
    field->setFocus();
    controller.setText(QStringLiteral("Eva"));
    // The event carries a carriage return as its text, as a real Return key does, so a field that
    // inserted event text blindly would be caught here.
    typeKey(field, Qt::Key_Return, QStringLiteral("\r"));
    EXPECT_EQ(submitted, 1);

    settings().customKeyboardEnabled().apply(true);
    // The keyboard is brought up by gaining focus, so a field that is already focused has to lose
    // it and take it again.
    field->clearFocus();
    field->setFocus();
    ASSERT_TRUE(keyboard->isShown());
    tap(Kind::enter);
    EXPECT_EQ(submitted, 2);
    EXPECT_EQ(controller.text(), QStringLiteral("Eva"));
    EXPECT_FALSE(controller.text().contains(QLatin1Char('\n')));
}

TEST_F(KeyboardScreenTest, AFieldGoneWhileFocusedLetsTheKeyboardSlideOut) {
    build();
    field->setFocus();
    ASSERT_TRUE(keyboard->isShown());
    // Deleting a child also removes it from root, so root will not delete it twice. The field
    // pointer dangles from here on and must not be used.
    delete field;
    EXPECT_EQ(target.controller(), nullptr);
    EXPECT_FALSE(keyboard->isShown());
}

TEST_F(KeyboardScreenTest, HoldingEOpensThePickerAboveTheKeyAndTheSlideInsertsAnAccent) {
    build();
    field->setFocus();
    CustomKeyboard *board = keyboard->keyboard();
    KeyboardKeyArea *keys = board->keyArea();
    const QRect eKey = keys->keyRects()[0][2];
    ASSERT_EQ(keys->rows()[0][2].label, QStringLiteral("e"));
    test::mousePress(keys, eKey.center());
    // Exactly the default hold delay, so the picker opens on this very step.
    timers.advance(350ms);
    ASSERT_NE(board->picker(), nullptr);
    // The picker's geometry is compared in the window's coordinates, so the key's corner is mapped
    // from the key area to root first.
    const QPoint keyInRoot = keys->mapTo(&root, eKey.topLeft());
    EXPECT_EQ(board->picker()->geometry().topLeft(), keyInRoot - QPoint(0, AccentPicker::kLift));
    EXPECT_EQ(board->picker()->geometry().size(), QSize(3 * 56, 58));
    // Cells are 56 wide and start at the key's left edge, so x = 60 falls into the second cell,
    // index 1. The release at the same point inserts that accent alone, with no plain "e" before
    // it.
    test::mouseMove(keys, eKey.topLeft() + QPoint(60, 10));
    EXPECT_EQ(board->model().pickerSelected(), 1);
    EXPECT_FALSE(test::saveScreenshot(&root, QStringLiteral("keyboard_accent_picker")).isEmpty());
    const QImage shot = root.grab().toImage();
    // The chosen cell in the primary blue, the first in the key colour.
    const QRect picker = board->picker()->geometry();
    EXPECT_EQ(shot.pixelColor(picker.left() + 56 + 10, picker.top() + 8).rgba(), 0xFF0D47A1u);
    EXPECT_EQ(shot.pixelColor(picker.left() + 10, picker.top() + 8).rgba(), 0xFF2C2C2Eu);
    test::mouseRelease(keys, eKey.topLeft() + QPoint(60, 10));
    EXPECT_EQ(controller.text(), QStringLiteral("é"));
    EXPECT_EQ(board->picker(), nullptr);
}

TEST_F(KeyboardScreenTest, BothLayoutsAndTheEmojiPageAreDrawnInTheKeyboardsColours) {
    build();
    field->setFocus();
    CustomKeyboard *board = keyboard->keyboard();
    const QImage czech = board->grab().toImage();
    EXPECT_FALSE(test::saveScreenshot(board, QStringLiteral("keyboard_czech")).isEmpty());
    // Background between the keys, a key's own colour inside it.
    EXPECT_EQ(czech.pixelColor(1, 1).rgba(), 0xFF1C1C1Eu);
    // The rectangle is in the key area's coordinates but is used on a picture of the whole board,
    // which works only while the key area sits at the board's top left. It is used again for the
    // English picture, so the first key must keep its place in both layouts.
    const QRect q = board->keyArea()->keyRects()[0][0];
    EXPECT_EQ(czech.pixelColor(q.left() + 4, q.top() + 4).rgba(), 0xFF2C2C2Eu);

    settings().customKeyboardLanguage().apply(CustomKeyboardLanguage::english);
    settings().customKeyboardKeyColor().apply(QColor::fromRgba(0xFFFFFFFF));
    // The board fetched earlier is still in use: language and colour reach the existing keyboard
    // without a new focus. Index 5 is the sixth key of q, w, e, r, t, y.
    EXPECT_EQ(board->keyArea()->rows()[0][5].label, QStringLiteral("y"));
    const QImage english = board->grab().toImage();
    EXPECT_FALSE(test::saveScreenshot(board, QStringLiteral("keyboard_english")).isEmpty());
    EXPECT_EQ(english.pixelColor(q.left() + 4, q.top() + 4).rgba(), 0xFFFFFFFFu);

    tap(Kind::shift);
    EXPECT_FALSE(test::saveScreenshot(board, QStringLiteral("keyboard_english_shift")).isEmpty());
    tap(Kind::mode);
    EXPECT_FALSE(test::saveScreenshot(board, QStringLiteral("keyboard_symbols")).isEmpty());
    tap(Kind::mode);

    KeyboardKeyArea *bottom = board->bottomRow();
    test::mousePress(bottom, keyCenter(bottom, Kind::comma));
    timers.advance(CustomKeyboardModel::kLongPress);
    test::mouseRelease(bottom, keyCenter(bottom, Kind::comma));
    ASSERT_TRUE(board->model().isEmojiPage());
    // Layout requests are posted, not handled at once. Delivering them here makes the overlay's
    // new height readable below without running the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    EXPECT_TRUE(board->emojiGrid()->isVisible());
    EXPECT_EQ(keyboard->overlay()->geometry().height(),
              CustomKeyboard::kEmojiPageHeight + KeyboardKeyArea::kRowHeight);
    test::click(board->categoryBar(), board->categoryBar()->buttonCenter(1));
    EXPECT_EQ(board->model().category(), EmojiCategory::animals);
    // Cells count from zero in the order of the category's list, so cell 8 is its ninth emoji. The
    // text must equal that emoji alone, which also shows that the shift, mode and long comma
    // presses inserted nothing.
    test::click(board->emojiGrid(), board->emojiGrid()->cellRect(8).center());
    EXPECT_EQ(controller.text(), EmojiCategory(EmojiCategory::animals).emojis().at(8));
    EXPECT_FALSE(test::saveScreenshot(board, QStringLiteral("keyboard_emoji")).isEmpty());
}

} // namespace
} // namespace velorin
