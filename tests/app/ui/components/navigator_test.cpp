/*
 * Drives a stack of pages through pushes, pops and replacements, and checks which page is in view,
 * what each call returns and when leaving pages die. The fixture shows the navigator before a test
 * pushes anything and records each topChanged in tops, so a test can compare the announcements
 * with the calls it made. Pages are handed over on push and not deleted by the tests. A leaving
 * page outlives the call that removes it, so its end is checked only after runDeferredDeletes.
 */
#include "ui/components/navigator.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QPushButton>
#include <gtest/gtest.h>

namespace velorin {
namespace {

// deleteLater only posts an event, and the tests run no event loop that would deliver it. The null
// receiver means the pending deletions of all objects in this thread.
void runDeferredDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

class NavigatorTest : public ::testing::Test {
protected:
    NavigatorTest() {
        // Connected before any push, so the first page's announcement is recorded too.
        QObject::connect(&navigator, &Navigator::topChanged, [this](QWidget *top) { tops.append(top); });
        navigator.resize(400, 300);
        // A child widget counts as visible only when its ancestors are shown, so without this
        // every isVisible check on a page would be false.
        navigator.show();
    }

    QWidget *page(const QString &name) {
        auto *widget = new QWidget;
        widget->setObjectName(name);
        return widget;
    }

    Navigator navigator;
    QList<QWidget *> tops;
};

TEST_F(NavigatorTest, TheTopPageIsShownAndEveryChangeOfItAnnounced) {
    QWidget *first = page(QStringLiteral("first"));
    QWidget *second = page(QStringLiteral("second"));
    navigator.push(first);
    navigator.push(second);
    EXPECT_EQ(navigator.top(), second);
    EXPECT_EQ(navigator.depth(), 2);
    EXPECT_TRUE(second->isVisible());
    EXPECT_FALSE(first->isVisible());

    // The raw pointer would dangle after the deletion, while the QPointer turns null. It is still
    // dereferenced after pop, which holds because the page lives until the deferred delete runs.
    QPointer<QWidget> popped = second;
    EXPECT_TRUE(navigator.pop());
    EXPECT_EQ(navigator.top(), first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_FALSE(popped->isVisible());
    runDeferredDeletes();
    EXPECT_TRUE(popped.isNull());
    // Two pushes and one pop give three entries; neither hiding nor deleting a page adds another.
    EXPECT_EQ(tops, (QList<QWidget *>{first, second, first}));
}

TEST_F(NavigatorTest, TheFirstPageCannotBePopped) {
    EXPECT_FALSE(navigator.pop());
    QWidget *first = page(QStringLiteral("first"));
    navigator.push(first);
    EXPECT_FALSE(navigator.pop());
    EXPECT_EQ(navigator.top(), first);
    // Only the push is announced. The refused pops, on an empty stack and on a single page, leave
    // no entry.
    EXPECT_EQ(tops.size(), 1);
}

TEST_F(NavigatorTest, PopUntilFirstAndReplaceAllDeleteTheLeavingPages) {
    QWidget *first = page(QStringLiteral("first"));
    navigator.push(first);
    QPointer<QWidget> second = page(QStringLiteral("second"));
    QPointer<QWidget> third = page(QStringLiteral("third"));
    navigator.push(second);
    navigator.push(third);
    navigator.popUntilFirst();
    EXPECT_EQ(navigator.depth(), 1);
    EXPECT_EQ(navigator.top(), first);
    EXPECT_EQ(tops.last(), first);
    runDeferredDeletes();
    EXPECT_TRUE(second.isNull());
    EXPECT_TRUE(third.isNull());

    QPointer<QWidget> oldFirst = first;
    QWidget *fresh = page(QStringLiteral("fresh"));
    navigator.replaceAll(fresh);
    EXPECT_EQ(navigator.depth(), 1);
    EXPECT_EQ(navigator.top(), fresh);
    // The fresh page has become the first one, so it is as fixed as the page it replaced.
    EXPECT_FALSE(navigator.pop());
    runDeferredDeletes();
    EXPECT_TRUE(oldFirst.isNull());
}

TEST_F(NavigatorTest, AHeldFirstPageShowsOverThePagesAboveItUntilLetGo) {
    QWidget *first = page(QStringLiteral("first"));
    QWidget *second = page(QStringLiteral("second"));
    navigator.push(first);
    navigator.push(second);
    navigator.holdFirstPage(true);
    EXPECT_TRUE(first->isVisible());
    EXPECT_FALSE(second->isVisible());
    // Holding changes what is in view, not the stack: top and depth go on describing the pages as
    // if nothing were held.
    EXPECT_EQ(navigator.top(), second);

    // A page pushed meanwhile joins the stack out of view; one popped
    // leaves the first page in view.
    QWidget *third = page(QStringLiteral("third"));
    navigator.push(third);
    EXPECT_FALSE(third->isVisible());
    EXPECT_TRUE(first->isVisible());
    // This takes the third page off and makes the second one top again, yet the hold keeps that
    // page hidden.
    EXPECT_TRUE(navigator.pop());
    EXPECT_TRUE(first->isVisible());
    EXPECT_FALSE(second->isVisible());

    navigator.holdFirstPage(false);
    EXPECT_TRUE(second->isVisible());
    EXPECT_FALSE(first->isVisible());
    EXPECT_EQ(navigator.depth(), 2);
}

// The app lock lets go of the first page as its view goes, also when that
// is because the whole navigator goes.
TEST(NavigatorTeardown, APageGoingWithItsNavigatorMayStillLetGoOfTheFirstPage) {
    auto navigator = std::make_unique<Navigator>();
    auto *first = new QWidget;
    navigator->push(first);
    navigator->push(new QWidget);
    navigator->holdFirstPage(true);
    // Only a navigator still whole may be called: once its own destructor
    // has run, what is left of it is a plain widget deleting its children.
    bool calledWhole = false;
    // A child's destroyed signal comes while the navigator is being torn down. Once ~Navigator has
    // finished, qobject_cast sees a plain widget and gives null, so the flag stays false, as it
    // does if the slot is not called at all.
    QObject::connect(first, &QObject::destroyed, navigator.get(), [held = navigator.get(), &calledWhole] {
        calledWhole = qobject_cast<Navigator *>(held) != nullptr;
        if (calledWhole) held->holdFirstPage(false);
    });
    navigator.reset();
    EXPECT_TRUE(calledWhole);
}

TEST_F(NavigatorTest, APageMayPopItselfFromItsOwnSlot) {
    navigator.push(page(QStringLiteral("first")));
    auto *closing = new QPushButton(QStringLiteral("Back"));
    navigator.push(closing);
    EXPECT_EQ(Navigator::of(closing), &navigator);
    // The pop happens inside the button's own click, so deleting the page at once would return
    // into a destroyed object. The depth falls immediately and the deletion waits.
    QObject::connect(closing, &QPushButton::clicked, closing, [closing] { Navigator::of(closing)->pop(); });
    QPointer<QWidget> guard = closing;
    closing->click();
    EXPECT_EQ(navigator.depth(), 1);
    runDeferredDeletes();
    EXPECT_TRUE(guard.isNull());
    EXPECT_EQ(Navigator::of(navigator.top()), &navigator);
    QWidget outside;
    EXPECT_EQ(Navigator::of(&outside), nullptr);
}

} // namespace
} // namespace velorin
