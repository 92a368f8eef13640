/*
 * Follows the message action sheet from opening to closing: the rows it shows, the moment a row's
 * callback runs, and the way the favourites bar and the emoji picker share taps. A test opens the
 * sheet with showMessageActionSheet, works on the overlay the host lists last, and waits for the
 * returned task once the sheet is to close. Favourites are put into the preferences before opening
 * and read back from them after a change.
 */
#include "core/utils/preferences.h"
#include "support/screenshot.h"
#include "support/temp_dir.h"
#include "support/wait_for.h"
#include "ui/components/category_bar.h"
#include "ui/components/emoji_grid.h"
#include "ui/components/message_action_sheet.h"
#include "ui/components/overlay_host.h"
#include "ui/components/reactions_popup.h"

#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

namespace velorin {
namespace {

using namespace std::chrono_literals;

const QString kThumbsUp = QString::fromUtf8("\xF0\x9F\x91\x8D");

class MessageActionSheetTest : public test::TempDirTest {
protected:
    MessageActionSheetTest() {
        test::applyDarkTheme(root);
        root.resize(800, 720);
        root.show();
    }

    // Null once the last overlay is gone, which is how a callback can tell that the sheet has
    // closed. The helpers below use the result unchecked, so they may be called only while a sheet
    // is open.
    Overlay *sheet() const { return host.overlays().isEmpty() ? nullptr : host.overlays().last(); }

    QStringList rowTexts() const {
        QStringList texts;
        // Three spaces divide a row's text; section(..., 1) keeps all that follows the first such
        // gap, the label alone. The list keeps the order in which the rows are found, so the
        // comparison checks their order as well.
        for (QPushButton *row : sheet()->findChildren<QPushButton *>(QStringLiteral("sheetRow")))
            texts.append(row->text().section(QStringLiteral("   "), 1));
        return texts;
    }

    // Compares the end of the text, since the label is not its beginning. The first match wins,
    // and null means no such row.
    QPushButton *row(const QString &text) const {
        for (QPushButton *row : sheet()->findChildren<QPushButton *>(QStringLiteral("sheetRow")))
            if (row->text().endsWith(text)) return row;
        return nullptr;
    }

    ReactionsPopup *popup() const { return sheet()->findChild<ReactionsPopup *>(); }

    // Both delays are an hour, far longer than a test, so neither runs out while the values are
    // read back from the object.
    std::shared_ptr<Preferences> prefs = std::make_shared<Preferences>(
        tempPath(QStringLiteral("shared_preferences.json")), Preferences::Timing{.saveWindow = 1h, .retryDelay = 1h});
    QWidget root;
    // Declared after the root, so it is destroyed first and leaves the root's children by itself;
    // the other way round, the root would try to delete a member.
    OverlayHost host{&root};
    QStringList calls;
};

TEST_F(MessageActionSheetTest, RowsAppearAsTheCallerAllows) {
    auto noop = [] {};
    // An optional row appears when its callback is set, except for editing, which canEdit alone
    // decides. isPinned only chooses between the wordings "Pin" and "Unpin".
    const struct {
        const char *name;
        MessageActionSheetOptions options;
        QStringList rows;
    } cases[] = {
        {"nothing optional", {}, {QStringLiteral("Reply")}},
        {"everything, pinned",
         {.canEdit = true,
          .isPinned = true,
          .onAddToCalendar = noop,
          .onDeleteForEveryone = noop,
          .onSavePhoto = noop,
          .onTogglePin = noop},
         {QStringLiteral("Reply"), QStringLiteral("Delete for everyone"), QStringLiteral("Edit message"),
          QStringLiteral("Save photo to gallery"), QStringLiteral("Add to calendar"), QStringLiteral("Unpin the message")}},
        {"edit and pin", {.canEdit = true, .onTogglePin = noop},
         {QStringLiteral("Reply"), QStringLiteral("Edit message"), QStringLiteral("Pin the message")}},
    };
    for (const auto &c : cases) {
        auto task = showMessageActionSheet(&host, c.options, prefs, AppLocalizationsEn());
        EXPECT_EQ(rowTexts(), c.rows) << c.name;
        // Closed and waited for within the loop, so that the next case finds its own sheet as the
        // last overlay.
        sheet()->dismiss();
        test::waitFor(std::move(task));
    }
}

TEST_F(MessageActionSheetTest, ARowClosesTheSheetThenRunsItsCallback) {
    MessageActionSheetOptions options{.canEdit = true, .onEdit = [this] {
                                          // Records whether an overlay is still there at the
                                          // moment of the call; checking after the click could not
                                          // tell the order.
                                          calls.append(sheet() ? QStringLiteral("edit, sheet open")
                                                               : QStringLiteral("edit, sheet closed"));
                                      }};
    auto task = showMessageActionSheet(&host, std::move(options), prefs, AppLocalizationsCs());
    ASSERT_NE(row(QStringLiteral("Upravit zprávu")), nullptr);
    row(QStringLiteral("Upravit zprávu"))->click();
    // The callback need not have run when click() returns, so the task is finished before calls is
    // read.
    test::waitFor(std::move(task));
    EXPECT_EQ(calls, QStringList{QStringLiteral("edit, sheet closed")});
}

TEST_F(MessageActionSheetTest, AFavouriteSendsWithThePickerClosedAndOnlySelectsWithItOpen) {
    MessageActionSheetOptions options{.onReact = [this](const QString &emoji) { calls.append(emoji); }};
    prefs->setString(QStringLiteral("reactions_fav_emojis"), kThumbsUp);
    auto task = showMessageActionSheet(&host, std::move(options), prefs, AppLocalizationsEn());
    ReactionsPopup *reactions = popup();
    FavoritesBar *bar = reactions->favoritesBar();
    EXPECT_EQ(reactions->model().favorites(), QStringList{kThumbsUp});

    // With a single favourite, slot 0 holds it and slot 1 is the button that opens and closes the
    // picker.
    test::click(bar, bar->slotRect(1).center());
    ASSERT_TRUE(reactions->picker()->isVisible());
    EXPECT_EQ(reactions->hint()->text(), QStringLiteral("Tap to send, or pick an emoji from the bar to change it"));
    // With the picker open this tap only marks the favourite to be replaced: nothing is sent and
    // the hint moves on to the second step.
    test::click(bar, bar->slotRect(0).center());
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_EQ(reactions->hint()->text(), QStringLiteral("Now pick the new emoji that replaces the old one"));
    // Qt posts layout changes as events. Sending them now puts the opened picker in place before
    // the picture and the clicks that depend on its geometry.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    EXPECT_FALSE(test::saveScreenshot(&root, QStringLiteral("action_sheet_picker")).isEmpty());
    test::click(reactions->categoryBar(), reactions->categoryBar()->buttonCenter(2));
    // Read after the category has changed, from the same cell that is clicked next, so the test
    // does not depend on which emoji is there.
    const QString pizza = reactions->grid()->emojis().at(10);
    test::click(reactions->grid(), reactions->grid()->cellRect(10).center());
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_EQ(prefs->getString(QStringLiteral("reactions_fav_emojis")), pizza);

    // Closed again, the favourite sends and the sheet goes.
    test::click(bar, bar->slotRect(1).center());
    test::click(bar, bar->slotRect(0).center());
    // One entry in all: neither marking the favourite nor replacing it sent anything, and what
    // went out is the new emoji.
    EXPECT_EQ(calls, QStringList{pizza});
    test::waitFor(std::move(task));
    EXPECT_EQ(sheet(), nullptr);
}

TEST_F(MessageActionSheetTest, TheSheetIsDrawnOnItsDarkPanel) {
    auto noop = [] {};
    MessageActionSheetOptions options{
        .canEdit = true, .onDeleteForEveryone = noop, .onSavePhoto = noop, .onTogglePin = noop};
    auto task = showMessageActionSheet(&host, std::move(options), prefs, AppLocalizationsCs());
    // Without this the sheet could be pictured and measured before its rows are laid out.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    EXPECT_FALSE(test::saveScreenshot(&root, QStringLiteral("action_sheet")).isEmpty());
    const QImage shot = root.grab().toImage();
    // The frame's geometry is relative to its parent; it can be used on the root's picture as long
    // as the sheet starts at the root's top left corner.
    const QRect frame = sheet()->frame()->geometry();
    EXPECT_EQ(shot.pixelColor(frame.left() + 4, frame.bottom() - 2).rgba(), 0xFF1C1C1Eu);
    // The sheet sits flush on the lower edge, with no gap beneath it.
    EXPECT_EQ(frame.bottom(), root.rect().bottom());
    sheet()->dismiss();
    test::waitFor(std::move(task));
}

} // namespace
} // namespace velorin
