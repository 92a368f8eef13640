/*
 * Checks that typing on the on-screen keyboard leaves the focus in the text field, and that a
 * press elsewhere takes both focus and keyboard away. The field and the keyboard overlay are built
 * on one root window and share one target; what is tapped is read back from the field's
 * controller. Timers are moved by hand, so a long press needs no waiting.
 */
#include "core/utils/text_editing_controller.h"
#include "data/services/custom_keyboard_target.h"
#include "support/manual_timers.h"
#include "support/ui_fixture.h"
#include "ui/components/custom_keyboard.h"
#include "ui/components/custom_keyboard_model.h"
#include "ui/components/custom_keyboard_overlay.h"
#include "ui/components/custom_keyboard_text_field.h"
#include "ui/components/emoji_grid.h"
#include "ui/components/keyboard_key_area.h"
#include "ui/components/overlay_host.h"

#include <QApplication>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace velorin {
namespace {

using namespace std::chrono_literals;
using Kind = KeyboardKey::Kind;

// Presses go through the window system here, as a user's do, so Qt's own
// focus-on-click rules run: the root takes the focus on a click like the
// program's root, which wants it for Esc.
class KeyboardFocusTest : public test::UiFixture {
protected:
    void SetUp() override {
        test::UiFixture::SetUp();
        // Switched on before the field and the overlay are built.
        prefs->setBool(QStringLiteral("custom_keyboard_enabled"), true);
        root.resize(800, 600);
        // Qt looks from the clicked widget up through its parents for one that takes focus on a
        // click. With this policy a key that lets the click through would hand the focus to the
        // root, which is the failure the test is after.
        root.setFocusPolicy(Qt::StrongFocus);
        auto *column = new QVBoxLayout(&root);
        field = new CustomKeyboardTextField(&controller, settings(), target, &root);
        column->addWidget(field);
        column->addStretch(1);
        overlays = new OverlayHost(&root);
        overlay = new CustomKeyboardOverlay(settings(), target, *overlays, AppLocalizationsEn(), &root);
        // With no slide the keyboard stands in its final place at once, so the key positions read
        // for a tap are right.
        overlay->setSlideDuration(0ms);
        overlay->setTimerSource(timers.source());
        root.show();
        // hasFocus() is true only in the active window, and the clicks need a window that is on
        // screen.
        QApplication::setActiveWindow(&root);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&root));
    }

    // The widget must lie inside the root: the point is translated to the root's coordinates, and
    // Qt then finds the widget under it.
    void clickThroughTheWindow(QWidget *widget, QPoint at) {
        QTest::mouseClick(root.windowHandle(), Qt::LeftButton, Qt::NoModifier, widget->mapTo(&root, at));
    }

    // rows and rects run in parallel: rects[r][k] is the place of the key rows[r][k]. Both are
    // read anew for each tap.
    void tapLetter(const QString &letter) {
        KeyboardKeyArea *area = overlay->keyboard()->keyArea();
        const auto rows = area->rows();
        const auto rects = area->keyRects();
        for (qsizetype r = 0; r < rows.size(); ++r)
            for (qsizetype k = 0; k < rows[r].size(); ++k)
                if (rows[r][k].kind == Kind::letter && rows[r][k].label == letter) {
                    clickThroughTheWindow(area, rects[r][k].center());
                    return;
                }
        ADD_FAILURE() << "no key " << letter.toStdString();
    }

    test::ManualTimers timers;
    CustomKeyboardTarget target;
    TextEditingController controller;
    // Declared after the timers, the target and the controller, so it goes first and takes the
    // widgets that use them along.
    QWidget root;
    CustomKeyboardTextField *field = nullptr;
    OverlayHost *overlays = nullptr;
    CustomKeyboardOverlay *overlay = nullptr;
};

TEST_F(KeyboardFocusTest, AWordTypedOnTheKeyboardStaysInTheFocusedField) {
    clickThroughTheWindow(field, field->rect().center());
    ASSERT_TRUE(field->hasFocus());
    ASSERT_TRUE(overlay->isShown());
    for (const QString &letter : {QStringLiteral("a"), QStringLiteral("h"), QStringLiteral("o"), QStringLiteral("j")}) {
        SCOPED_TRACE(letter.toStdString());
        tapLetter(letter);
        EXPECT_TRUE(field->hasFocus());
        EXPECT_TRUE(overlay->isShown());
    }
    EXPECT_EQ(controller.text(), QStringLiteral("ahoj"));
    EXPECT_EQ(field->text(), QStringLiteral("ahoj"));

    // The emoji page scrolls in areas of its own; a tap there keeps the focus too.
    CustomKeyboard *keyboard = overlay->keyboard();
    keyboard->model().commaDown();
    // The long press has to fall due while the comma is still held, so the time moves on before
    // commaUp.
    timers.advance(CustomKeyboardModel::kLongPress);
    keyboard->model().commaUp();
    ASSERT_TRUE(keyboard->model().isEmojiPage());
    auto *grid = keyboard->findChild<EmojiGrid *>();
    ASSERT_NE(grid, nullptr);
    clickThroughTheWindow(grid, QPoint(8, 8));
    EXPECT_TRUE(field->hasFocus());
    // "ahoj" has four units; anything longer shows that the tap put an emoji in, whichever one
    // lies at that point.
    EXPECT_GT(controller.text().size(), 4);

    // A press outside the group still takes the focus and the keyboard away.
    clickThroughTheWindow(&root, QPoint(400, 200));
    EXPECT_FALSE(field->hasFocus());
    EXPECT_FALSE(overlay->isShown());
}

} // namespace
} // namespace velorin
