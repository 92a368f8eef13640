/*
 * Checks the holder of the active text controller and its field: which calls raise the changed
 * signal, and when the pair counts as a target. The fixture counts the signals in one running
 * total, so the order of calls inside a test decides the numbers it expects. The controller
 * pointer and the focus are checked apart, because the pointer stays set after the focus has moved
 * away.
 */
#include "core/utils/text_editing_controller.h"
#include "data/services/custom_keyboard_target.h"

#include <QApplication>
#include <QLineEdit>
#include <gtest/gtest.h>

namespace velorin {
namespace {

class CustomKeyboardTargetTest : public ::testing::Test {
protected:
    CustomKeyboardTargetTest() {
        QObject::connect(&target, &CustomKeyboardTarget::changed, [this] { ++notified; });
    }

    CustomKeyboardTarget target;
    TextEditingController first;
    TextEditingController second;
    QLineEdit firstField;
    QLineEdit secondField;
    int notified = 0;
};

TEST_F(CustomKeyboardTargetTest, SettingTheSameTargetTwiceNotifiesOnce) {
    target.setActive(&first, &firstField);
    target.setActive(&first, &firstField);
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(target.controller(), &first);
    // Another field on the same controller is a change.
    target.setActive(&first, &secondField);
    EXPECT_EQ(notified, 2);
}

TEST_F(CustomKeyboardTargetTest, ClearingAnotherControllerLeavesTheTargetAndTellsNobody) {
    target.setActive(&first, &firstField);
    target.clearIfActive(&second);
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(target.controller(), &first);
    target.clearIfActive(&first);
    EXPECT_EQ(notified, 2);
    EXPECT_EQ(target.controller(), nullptr);
    // Already empty: clearing finds nothing to clear.
    target.clearIfActive(&first);
    target.clearIfActive(nullptr);
    EXPECT_EQ(notified, 2);
}

TEST_F(CustomKeyboardTargetTest, ForceClearNotifiesEvenWhenEmpty) {
    target.forceClear();
    EXPECT_EQ(notified, 1);
    target.setActive(&first, &firstField);
    target.forceClear();
    // The clear of the empty target, setActive and the second clear each count one.
    EXPECT_EQ(notified, 3);
    EXPECT_EQ(target.controller(), nullptr);
}

TEST_F(CustomKeyboardTargetTest, HasTargetOnlyWhileTheFieldHoldsTheFocus) {
    QWidget window;
    auto *field = new QLineEdit(&window);
    auto *other = new QLineEdit(&window);
    window.show();
    // Qt gives a widget the keyboard focus only while its window is active, so the window is shown
    // and activated before setFocus.
    QApplication::setActiveWindow(&window);
    field->setFocus();
    target.setActive(&first, field);
    EXPECT_TRUE(target.hasTarget());
    // The field lost the focus without telling the target.
    other->setFocus();
    EXPECT_FALSE(target.hasTarget());
    EXPECT_EQ(target.controller(), &first);
    // A field that is gone is no target either.
    field->setFocus();
    // Deleting the child also takes it out of window, which therefore does not delete it again.
    delete field;
    EXPECT_FALSE(target.hasTarget());
}

} // namespace
} // namespace velorin
