/*
 * Checks the chat list screen from the outside, by reading back phones, texts, buttons and
 * overlays. A test usually fills the store or swaps a provider first, then builds the shell at a
 * given width, and waits for the chat list where rows matter. After that it acts through the
 * widgets or through the same providers the screen listens to, such as the share state, the
 * storage health or the sync service. Notices, drawers and dialogs are looked up in the overlay
 * host of the root widget, while opened pages are read from the top of its navigator.
 */
#include "shell_fixture.h"

#include "composition/providers/ui_providers.h"
#include "core/utils/app_exception.h"
#include "core/utils/text_editing_controller.h"
#include "data/local/live_query.h"
#include "data/local/storage_health.h"
#include "data/repository/live_chat_list.h"
#include "data/services/custom_keyboard_target.h"
#include "data/services/media_outbox.h"
#include "infra/sync/chat_sync_service.h"
#include "infra/websocket/websocket_event_streams.h"
#include "infra/websocket/websocket_manager.h"
#include "l10n/app_strings.h"
#include "state/app_screen_state.h"
#include "state/share_notifier.h"
#include "support/fakes/fixed_locale.h"
#include "support/screenshot.h"
#include "support/wait_for.h"
#include "ui/ai/ai_page.h"
#include "ui/components/elided_label.h"
#include "ui/components/navigator.h"
#include "ui/components/overlay.h"
#include "ui/components/overlay_host.h"
#include "ui/main/chat_list/ai_shortcut_button.h"
#include "ui/main/chat_list/animated_contact_list.h"
#include "ui/main/chat_list/app_main_screen.h"

#include "data/repository/live_chat_list.h"
#include "ui/main/chat_list/main_screen_header.h"
#include "ui/main/chat_list/responsive_main_shell.h"
#include "ui/main/share/share_header.h"
#include "ui/sync/sync_screen.h"
#include "velorin_app.h"

#include <QAbstractButton>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

namespace velorin {
namespace {

using test::ShellTest;

// The digits 999 occur in this number but in none of the seeded names, which lets a search for
// them show that numbers are not searched.
const QString kJoanna = QStringLiteral("420999888777");
const QString kBob = QStringLiteral("420555666777");

// Gives the phones in display order. The screen has no contact list while a message stands in its
// place, so an empty result also covers that state.
QStringList listed(AppMainScreen *screen) {
    QStringList phones;
    if (!screen->contactList()) return phones;
    for (const SharedContact &c : screen->contactList()->contacts()) phones.append(c->phone);
    return phones;
}

// Keeps the host's order and does not look at isDismissed(), so a caller that must ignore closed
// overlays has to filter them itself.
QList<Overlay *> shownOf(OverlayHost *host, Overlay::Kind kind) {
    QList<Overlay *> found;
    for (Overlay *overlay : host->overlays())
        if (overlay->kind() == kind) found.append(overlay);
    return found;
}

// Searches the whole subtree, labels first and buttons after them, so the order is not the one on
// screen. Labels without text add empty strings, which matters when the result is compared as a
// whole and not with contains().
QStringList labelsIn(QWidget *widget) {
    QStringList texts;
    for (auto *label : widget->findChildren<QLabel *>()) texts.append(label->text());
    for (auto *button : widget->findChildren<QPushButton *>()) texts.append(button->text());
    return texts;
}

class MainScreenTest : public ShellTest {
protected:
    // Asks the shell on each call instead of keeping a pointer, because a test may call
    // showShell() more than once. The tests use it only after showShell().
    AppMainScreen *screen() const { return shell->mainScreen(); }

    // The user's own number is stored too, on purpose: three chats go in and two rows are
    // expected, Joanna before Bob.
    void seedThree() {
        seed({chat(kOwnPhone, QStringLiteral("Me"), 1), chat(kJoanna, QStringLiteral("Joanna"), 2),
              chat(kBob, QStringLiteral("Bob"), 3)});
    }

    // Sets the text on the controller without key events. Callers open the search with
    // toggleSearch() first, since a closed search does not filter.
    void search(const QString &query) { screen()->searchController()->setText(query); }
};

// Walks one screen through open, hit, miss, close and reopen, so each step starts from the state
// the last one left.
TEST_F(MainScreenTest, ListsEveryChatButTheOwnNumberAndSearchesNames) {
    seedThree();
    showShell(700);
    ASSERT_TRUE(waitForChatList());
    EXPECT_EQ(listed(screen()), (QStringList{kJoanna, kBob}));
    EXPECT_EQ(providers->appScreenState()->kind(), AppScreenKind::contactList);

    screen()->toggleSearch();
    // The query matches inside a name, not just at its start: "ann" begins at the third letter of
    // "Joanna", and "Bob" does not contain it.
    search(QStringLiteral("ann"));
    EXPECT_EQ(listed(screen()), QStringList{kJoanna});
    // Joanna's number contains 999 but no name does. With no hit the contact list is gone
    // altogether, not merely empty, and the message takes over.
    search(QStringLiteral("999"));
    EXPECT_EQ(screen()->contactList(), nullptr);
    EXPECT_EQ(screen()->listText(), QStringLiteral("No contact found"));

    // Closing forgets the query; the list is whole again.
    screen()->toggleSearch();
    EXPECT_TRUE(screen()->searchController()->text().isEmpty());
    EXPECT_EQ(listed(screen()), (QStringList{kJoanna, kBob}));
    // Opens the search once more to show that the old query does not come back with the field.
    screen()->toggleSearch();
    EXPECT_TRUE(screen()->searchController()->text().isEmpty());
}

TEST_F(MainScreenTest, ClosingTheSearchReleasesTheOnScreenKeyboard) {
    showShell(700);
    screen()->toggleSearch();
    auto target = providers->customKeyboardTarget();
    // Makes the search field the keyboard's target, as if the user were typing in it. If closing
    // left it set, the on-screen keyboard would still point at a field that is no longer open.
    target->setActive(screen()->searchController(), screen());
    screen()->toggleSearch();
    EXPECT_EQ(target->controller(), nullptr);
}

// Nothing is seeded, so the wait ends with an empty list and the screen shows its invitation next
// to the plain add button.
TEST_F(MainScreenTest, AnEmptyStoreInvitesTheUserToAddAContact) {
    showShell(700);
    ASSERT_TRUE(waitForChatList());
    EXPECT_EQ(screen()->listText(),
              QStringLiteral("No conversations yet.\nAdd a contact with the button in the bottom right and write to them."));
    EXPECT_EQ(screen()->floatingButton()->objectName(), QStringLiteral("plainAddButton"));
    EXPECT_EQ(screen()->floatingButton()->size(), QSize(64, 64));
}

TEST_F(MainScreenTest, ShareModeOffersSendingOnlyToChosenChats) {
    seedThree();
    seed({chat(QStringLiteral("420444"), QStringLiteral("Dana"), 4)});
    showShell(700);
    ASSERT_TRUE(waitForChatList());
    auto share = providers->share();
    // One character over what the header shows whole: 51 letters are cut to 47 plus three dots, 50
    // in total.
    share->setText(QString(51, QLatin1Char('x')));
    // Only the number of files is read here. Nothing is sent in this test, so the paths need not
    // exist.
    share->setFiles({QStringLiteral("/tmp/a.jpg"), QStringLiteral("/tmp/b.pdf")});

    auto *header = screen()->findChild<ShareHeader *>();
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(screen()->findChild<MainScreenHeader *>(), nullptr);
    // In share mode the floating button is the send button, and it is absent as long as no chat is
    // chosen.
    EXPECT_EQ(screen()->floatingButton(), nullptr);
    EXPECT_EQ(header->subtitles(), (QStringList{QStringLiteral("Sharing 2 files"),
                                                QStringLiteral("Sharing text: ") + QString(47, QLatin1Char('x')) +
                                                    QStringLiteral("...")}));
    ASSERT_NE(header->selectAllButton(), nullptr);
    EXPECT_EQ(header->selectAllButton()->text(), QStringLiteral("Select all"));

    // The search hides Bob; select all still takes him.
    screen()->toggleSearch();
    // Leaves only Joanna in the list, while three chats can be shared with.
    search(QStringLiteral("joa"));
    header->selectAllButton()->click();
    EXPECT_EQ(share->state().get().selectedIds, (QSet<QString>{kJoanna, kBob, QStringLiteral("420444")}));
    EXPECT_EQ(header->selectAllButton()->text(), QStringLiteral("Deselect all"));
    ASSERT_NE(screen()->floatingButton(), nullptr);
    // The count comes from the selection and not from the visible rows: three chosen, one shown.
    EXPECT_EQ(qobject_cast<QPushButton *>(screen()->floatingButton())->text(), QStringLiteral("Send (3)"));

    // The same button now clears the selection, and the send button goes with it.
    header->selectAllButton()->click();
    EXPECT_TRUE(share->state().get().selectedIds.isEmpty());
    EXPECT_EQ(screen()->floatingButton(), nullptr);

    // Closing the share brings the main header back.
    auto *close = header->findChild<QAbstractButton *>(QStringLiteral("shareClose"));
    ASSERT_NE(close, nullptr);
    close->click();
    EXPECT_FALSE(share->state().get().isSharing);
    EXPECT_NE(screen()->findChild<MainScreenHeader *>(), nullptr);
    EXPECT_EQ(screen()->floatingButton()->objectName(), QStringLiteral("plainAddButton"));
}

TEST_F(MainScreenTest, SendingAShareHandsTheTextAndTheFilesOverForEachChosenChat) {
    seedThree();
    showShell(700);
    ASSERT_TRUE(waitForChatList());
    QStringList files;
    for (const char *name : {"a.JPG", "b.mov", "notes.pdf"}) {
        // Sending needs real files. Each QFile closes at the end of its round, which puts the ten
        // bytes on disk before the send reads the size. The upper-case ending of the picture
        // checks that letter case does not decide the kind of file.
        QFile file(tempPath(QString::fromUtf8(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("0123456789");
        files.append(file.fileName());
    }
    auto share = providers->share();
    share->setText(QStringLiteral("look at these"));
    share->setFiles(files);
    // Chosen in the opposite order to the list, Bob first. The later checks look at each chat by
    // its phone and do not depend on the order.
    share->toggleSelection(kBob);
    share->toggleSelection(kJoanna);
    test::saveScreenshot(root.get(), QStringLiteral("main_screen_share_mode"));
    auto *send = qobject_cast<QPushButton *>(screen()->floatingButton());
    ASSERT_NE(send, nullptr);
    EXPECT_EQ(send->text(), QStringLiteral("Send (2)"));
    send->click();

    // Checked right after the click, without waiting: the share ends at once, while the outbox
    // still has work to do.
    EXPECT_FALSE(share->state().get().isSharing);
    const QList<Overlay *> notices = shownOf(root->overlays(), Overlay::Kind::snackbar);
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(labelsIn(notices.front()).contains(QStringLiteral("Sent!")));

    auto outbox = providers->mediaOutbox();
    // Two chats with two tasks each make four: the picture and the video travel together in one
    // task, the document in its own. Waiting for the draining to stop as well keeps the entries
    // from changing while they are read.
    ASSERT_TRUE(test::waitUntil([&] { return outbox->items().size() == 4 && !outbox->isDraining(); }));
    for (const QString &chat : {kJoanna, kBob}) {
        const QList<MediaOutboxEntry> tasks = outbox->forContact(chat);
        ASSERT_EQ(tasks.size(), 2) << chat.toStdString();
        int media = 0;
        int documents = 0;
        for (const MediaOutboxEntry &task : tasks) {
            EXPECT_EQ(task.myPhone, kOwnPhone);
            // A file name marks a document task. A media task has none and carries picture and
            // video paths instead.
            if (task.fileName) {
                ++documents;
                EXPECT_EQ(*task.fileName, QStringLiteral("notes.pdf"));
                EXPECT_EQ(task.fileSizeBytes, 10);
                // A document task may have no picture paths or an empty set of them, but the
                // shared picture must not turn up in it.
                EXPECT_FALSE(task.imagePaths.has_value() && !task.imagePaths->isEmpty() &&
                             task.imagePaths->contains(QStringLiteral("a.JPG")));
            } else {
                ++media;
                // Both optionals must be set before the next lines dereference them, so this has
                // to stop the test and not just record a failure.
                ASSERT_TRUE(task.imagePaths && task.videoPaths);
                EXPECT_TRUE(task.imagePaths->contains(QStringLiteral("a.JPG")));
                EXPECT_TRUE(task.videoPaths->contains(QStringLiteral("b.mov")));
            }
        }
        EXPECT_EQ(media, 1);
        EXPECT_EQ(documents, 1);

        // The text does not go through the outbox, which is why it is missing from the four tasks.
        // It is looked for among the chat's messages.
        auto messages = providers->messagesStream(chat);
        QStringList texts;
        messages->listen(root.get(), [&](const QList<Message> &list) {
            // Each delivery brings the full list, so the old texts are dropped first and the
            // result mirrors the latest one.
            texts.clear();
            for (const Message &m : list) texts.append(m.text);
        });
        EXPECT_TRUE(test::waitUntil([&] { return texts.contains(QStringLiteral("look at these")); }))
            << chat.toStdString();
    }
}

TEST_F(MainScreenTest, AChatListThatCannotBeReadIsSaidSo) {
    // Has to come before showShell(), so that the screen meets the failing builder when it first
    // asks for the chats. There is no wait for the list, as none will come; the exception's own
    // message ends the shown text.
    providers->entries.contactsStream.overrideBuilder(
        []() -> std::shared_ptr<LiveChatList> { throw AppException(QStringLiteral("store locked")); });
    showShell(700);
    EXPECT_EQ(screen()->listText(), QStringLiteral("Could not load contacts: store locked"));
}

TEST_F(MainScreenTest, TheTitleIsCutWithAnEllipsisWhenTheHeaderIsNarrow) {
    showShell(700);
    auto *title = screen()->findChild<ElidedLabel *>(QStringLiteral("mainScreenTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("Velorin"));
    // Room for three letters and two pixels cannot hold the seven of the full title. text() then
    // gives the cut form, while fullText() keeps the whole.
    title->resize(title->fontMetrics().horizontalAdvance(QStringLiteral("Vel")) + 2, title->height());
    EXPECT_TRUE(title->text().endsWith(QStringLiteral("…")));
    EXPECT_EQ(title->fullText(), QStringLiteral("Velorin"));
}

// Files opened with the program as it starts: the share comes before the
// chats are read, and the header offers them once they are, and follows them.
TEST_F(MainScreenTest, AShareMadeBeforeTheChatsAreReadOffersThemOnceTheyAre) {
    seedThree();
    auto share = providers->share();
    // Set before the shell exists, so the header is built with a share already running and no
    // chats known yet.
    share->setFiles({QStringLiteral("/tmp/a.jpg")});
    showShell(700);
    ASSERT_TRUE(waitForChatList());
    auto *header = screen()->findChild<ShareHeader *>();
    ASSERT_NE(header, nullptr);
    ASSERT_NE(header->selectAllButton(), nullptr);
    EXPECT_EQ(header->selectAllButton()->text(), QStringLiteral("Select all"));

    header->selectAllButton()->click();
    EXPECT_EQ(header->selectAllButton()->text(), QStringLiteral("Deselect all"));
    // The new chat is not in the selection, so "all" no longer holds and the label flips back. The
    // change arrives through the live list, hence the wait.
    seed({chat(QStringLiteral("420444"), QStringLiteral("Dana"), 4)});
    EXPECT_TRUE(test::waitUntil([&] { return header->selectAllButton()->text() == QStringLiteral("Select all"); }));
}

TEST_F(MainScreenTest, ShareModeWithNoChatToOfferSaysSo) {
    showShell(700);
    ASSERT_TRUE(waitForChatList());
    providers->share()->setText(QStringLiteral("hi"));
    // An empty store has a different message in share mode than outside it, and with nothing to
    // choose there is no select-all button either.
    EXPECT_EQ(screen()->listText(),
              QStringLiteral("No contacts found to share with.\nTry a different search or add contacts."));
    EXPECT_EQ(screen()->findChild<ShareHeader *>()->selectAllButton(), nullptr);
}

TEST_F(MainScreenTest, TheAiControlsFollowTheUsersCapability) {
    showShell(700);
    auto *header = screen()->findChild<MainScreenHeader *>();
    ASSERT_NE(header, nullptr);
    EXPECT_FALSE(header->hasAiControls());
    // Publishing on the event streams stands in for a server message, so no connection is needed.
    // The checks follow without a wait because the screen reacts within the call.
    auto *events = providers->webSocketManager()->events();
    events->publishAiCapability(true);
    EXPECT_TRUE(screen()->isAiAvailable());
    EXPECT_TRUE(header->hasAiControls());
    auto *shortcut = header->findChild<AiShortcutButton *>();
    ASSERT_NE(shortcut, nullptr);
    shortcut->click();
    EXPECT_NE(qobject_cast<AiPage *>(root->navigator()->top()), nullptr);
    // Takes the AI page off again before the capability is withdrawn, so the header is checked
    // with the main screen on top.
    root->navigator()->pop();
    events->publishAiCapability(false);
    EXPECT_FALSE(header->hasAiControls());
}

TEST_F(MainScreenTest, TheSettingsDrawerIsA400PxColumnWhenWideAndThreeQuartersWhenNarrow) {
    // Three quarters of 700 is 525. At 1000 the same share would be 750, so the expected 400 shows
    // that the fixed width took over.
    for (auto [width, drawer] : {std::pair{1000, 400}, std::pair{700, 525}}) {
        showShell(width);
        screen()->openSettingsDrawer();
        const QList<Overlay *> drawers = shownOf(root->overlays(), Overlay::Kind::drawer);
        ASSERT_EQ(drawers.size(), 1) << width;
        EXPECT_EQ(drawers.front()->frame()->width(), drawer) << width;
        drawers.front()->dismiss();
    }
}

// A sync service over the registry's parts whose manual start gives up at once.
TEST_F(MainScreenTest, MessagesThatCouldNotBeSavedAreToldUntilTheyAreStoredAfterAll) {
    showShell(700);
    // Lets work queued while the shell was built run before the first failure is reported.
    QCoreApplication::processEvents();
    auto health = providers->storageHealth();
    // Dismissed notices are skipped because the host may still list them for a while after they
    // close.
    const auto shownTexts = [&] {
        QStringList texts;
        for (Overlay *notice : shownOf(root->overlays(), Overlay::Kind::snackbar))
            if (!notice->isDismissed())
                for (const QString &text : labelsIn(notice))
                    if (!text.isEmpty()) texts += text; // the icon is a label without text
        return texts;
    };
    const struct {
        StorageHealth::Problem problem;
        QLocale::Language language;
        const char *text;
        const char *screenshot;
    } cases[] = {
        {StorageHealth::Problem::diskFull, QLocale::English,
         "Messages could not be saved: there is no space left on the disk.", "storage_notice_disk_full_en"},
        {StorageHealth::Problem::writeFailed, QLocale::English,
         "Messages could not be saved: writing to the disk failed.", "storage_notice_write_failed_en"},
        {StorageHealth::Problem::diskFull, QLocale::Czech, "Zprávy se nepodařilo uložit: na disku není místo.",
         "storage_notice_disk_full_cs"},
        {StorageHealth::Problem::writeFailed, QLocale::Czech, "Zprávy se nepodařilo uložit: zápis na disk selhal.",
         "storage_notice_write_failed_cs"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.screenshot);
        // The language changes while the shell is already up, and before the failure, so the
        // notice has to be worded in the language of the moment.
        locale->set(QLocale(c.language));
        health->reportFailure(c.problem);
        ASSERT_TRUE(test::waitUntil([&] { return shownTexts().contains(QString::fromUtf8(c.text)); }));
        // Compares the whole list, so a notice left over from the previous case would fail here
        // even though the wait above was satisfied.
        EXPECT_EQ(shownTexts(), QStringList{QString::fromUtf8(c.text)}) << "one notice at a time";
        test::saveScreenshot(root.get(), QString::fromLatin1(c.screenshot));
        // A successful write takes the notice down. Waiting until it has gone gives the next case
        // an empty start.
        health->reportSuccess();
        ASSERT_TRUE(test::waitUntil([&] { return shownTexts().isEmpty(); }));
    }
}

class MainScreenSyncTest : public MainScreenTest {
protected:
    // The override goes after the base set-up, which it builds on, and before a test calls
    // showShell(), so the screen listens to this service and not the default one.
    void SetUp() override {
        MainScreenTest::SetUp();
        sync = overrideChatSync(std::chrono::milliseconds(1));
    }

    // The service the shell uses, kept so that tests can start it or emit its signals themselves.
    std::shared_ptr<ChatSyncService> sync;
};

TEST_F(MainScreenSyncTest, AFailedSyncIsToldOnceWithADetailActionThatOpensTheSyncScreen) {
    showShell(700);
    QCoreApplication::processEvents();
    test::waitFor(sync->triggerManualSync());
    // The end of the manual start and the error state are awaited separately, so the test does not
    // assume that they come together.
    ASSERT_TRUE(test::waitUntil([&] { return sync->state() == SyncState::error; }));
    const QList<Overlay *> notices = shownOf(root->overlays(), Overlay::Kind::snackbar);
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(labelsIn(notices.front()).contains(QStringLiteral("Sync failed. Check that both devices are online.")));
    auto *detail = notices.front()->findChild<QPushButton *>();
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->text(), QStringLiteral("Detail"));
    // It stays until the user acts.
    EXPECT_FALSE(notices.front()->isDismissed());
    detail->click();
    auto *page = qobject_cast<SyncScreen *>(root->navigator()->top());
    ASSERT_NE(page, nullptr);
    // The page explains the failure in more words than the notice, so the two texts are checked
    // separately.
    EXPECT_EQ(page->stateLabel(), QStringLiteral("The other device is not responding. Check that it is online and running."));
}

TEST_F(MainScreenSyncTest, ALostPeerIsExplainedInADialog) {
    showShell(700);
    QCoreApplication::processEvents();
    // Emitted by the test itself, so no peer is needed. The dialog must be there as soon as the
    // emit returns.
    Q_EMIT sync->peerDisconnected();
    const QList<Overlay *> dialogs = shownOf(root->overlays(), Overlay::Kind::dialog);
    ASSERT_EQ(dialogs.size(), 1);
    const QStringList texts = labelsIn(dialogs.front());
    EXPECT_TRUE(texts.contains(QStringLiteral("Sync interrupted")));
    EXPECT_TRUE(texts.contains(QStringLiteral("OK")));
    dialogs.front()->findChild<QPushButton *>()->click();
    // No wait here either: the click has to take the dialog off the host's list at once.
    EXPECT_TRUE(shownOf(root->overlays(), Overlay::Kind::dialog).isEmpty());
}

} // namespace
} // namespace velorin
