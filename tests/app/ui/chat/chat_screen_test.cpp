/*
 * Tests the chat screen together with its list, header, composer, search, pinned bar, banners and
 * photo viewers. A typical test writes messages through the message DAO, opens a ChatScreen, and
 * waits until the list model has read them, because database results arrive while events are being
 * run. Typing and presence are published straight into the WebSocket event streams, and their
 * effect is checked without a wait. The index arithmetic rests on row 0 being the newest message,
 * or the typing row, and on scroll offset 0 being the newest end. The viewer tests build
 * ChatViewers over a fake media cache and need no ChatScreen.
 */
#include "composition/providers/ui_providers.h"
#include "core/utils/preferences.h"
#include "data/local/daos/message_dao.h"
#include "data/local/tables/message_table.h"
#include "data/repository/default_message_repository.h"
#include "data/repository/default_contact_repository.h"
#include "infra/desktop/notification_helper.h"
#include "infra/websocket/websocket_event_streams.h"
#include "infra/websocket/websocket_events.h"
#include "infra/websocket/websocket_manager.h"
#include "state/app_screen_state.h"
#include "support/pixel_colours.h"
#include "support/fakes/fake_media_cache.h"
#include "support/fakes/fake_platform.h"
#include "support/log_capture.h"
#include "support/long_texts.h"
#include "support/registry/registry_fixture.h"
#include "support/screenshot.h"
#include "support/wait_for.h"
#include "ui/chat/chat_screen.h"
#include "ui/chat/header/chat_header.h"
#include "ui/chat/header/chat_header_avatar.h"
#include "ui/chat/pinned/chat_top_pinned_bar.h"
#include "ui/chat/search/chat_search_bar.h"
#include "ui/chat/input/chat_input_bar.h"
#include "ui/chat/input/input_row.h"
#include "ui/chat/input/message_input_field.h"
#include "ui/chat/input/reply_banner.h"
#include "ui/chat/jump/message_jumper.h"
#include "core/utils/text_editing_controller.h"
#include "ui/chat/list/message_list_model.h"
#include "ui/chat/list/message_list_view.h"
#include "ui/chat/viewers/chat_viewers.h"
#include "ui/chat/viewers/image_bubble_pager.h"
#include "ui/chat/viewers/media_gallery_dialog.h"
#include "ui/chat/viewers/photo_entry.h"
#include "ui/components/navigator.h"
#include "ui/components/overlay_host.h"
#include "ui/main/chat_list/responsive_main_shell.h"
#include "velorin_app.h"

#include "ui/chat/banners/chat_scroll_to_bottom_fab.h"
#include "ui/chat/banners/key_change_banner.h"
#include "ui/chat/banners/offline_outbox_banner.h"
#include "ui/chat/list/message_row_painter.h"
#include "ui/chat/bubble/message_bubble.h"
#include "data/local/media_cache.h"
#include "data/local/sql_connection.h"
#include "data/services/url_image_loader.h"
#include "ui/components/busy_spinner.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <future>

namespace velorin {
namespace {

// The fixture writes this number into the preferences as the user's own phone, so a message stored
// with it as sender is an own message. The other numbers are peers.
const QString kOwnPhone = QStringLiteral("420111222333");
const QString kEva = QStringLiteral("420777123456");
const QString kBob = QStringLiteral("420555666777");
const QString kGroup = QStringLiteral("group_family");

// Builds a contact whose last message is from now. Tests give the same values to the contact
// repository and to ChatScreen::push, so the stored contact and the opened chat agree on phone,
// name and group flag. A local variable called `chat`, as in the viewer tests, hides this
// function.
Contact chat(const QString &phone, const QString &name, bool isGroup = false) {
    Contact contact;
    contact.phone = phone;
    contact.name = name;
    contact.isGroup = isGroup;
    contact.lastMessage = QStringLiteral("hi");
    contact.lastMessageTime = QDateTime::currentDateTime();
    return contact;
}

// Each test gets its own registry, database and root window, with Eva, Bob and the group stored as
// contacts but no messages. Tests add the messages they need before or after they open a screen.
class ChatScreenTest : public test::RegistryRootTest {
protected:
    // The own phone and name are written before makeRegistry(), so whatever reads them while the
    // registry or the root is being built already finds them. The contacts come last, because they
    // go through a repository that the registry provides.
    void SetUp() override {
        RegistryRootTest::SetUp();
        preferences->setString(QStringLiteral("phone"), kOwnPhone);
        preferences->setString(QStringLiteral("name"), QStringLiteral("Me"));
        makeRegistry();
        makeRoot();
        for (const auto &contact : {chat(kEva, QStringLiteral("Eva")), chat(kBob, QStringLiteral("Bob")),
                                    chat(kGroup, QStringLiteral("Family"), true)})
            test::waitFor(providers->contactRepository()->upsertContact(contact));
    }

    // Widgets closed with deleteLater() die only when their DeferredDelete event is delivered, and
    // no event loop runs here to do it. Sending those events by hand destroys them while the
    // fixture's providers still exist; the base class takes its part down after that.
    void TearDown() override {
        root.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        RegistryRootTest::TearDown();
    }

    // Puts the responsive shell in place of whatever the navigator holds. The width is a parameter
    // because the layout depends on it: at 1100 the tests find the selected chat in the shell's
    // own pane. Events are run once so that the shell has been laid out on return.
    ResponsiveMainShell *showShell(int width) {
        auto *shell = new ResponsiveMainShell(*providers, *root);
        root->navigator()->replaceAll(shell);
        root->resize(width, 700);
        root->show();
        QCoreApplication::processEvents();
        return shell;
    }

    // Eva's chat pushed onto a shown 700 × 700 window.
    ChatScreen *showEvasChat() {
        // Returns before the first page has been read, so a caller waits for the model's row count
        // or state before it looks at rows. The contact passed here equals the one SetUp stored.
        auto *screen = ChatScreen::push(*providers, *root, chat(kEva, QStringLiteral("Eva")));
        root->resize(700, 700);
        root->show();
        return screen;
    }

    // Writes a message into Eva's room, whoever the sender is, and returns once the insert is
    // done. A larger `secondsAgo` means an older message: with 20 for "a" and 10 for "b", b is
    // 10,000 ms newer and takes row 0. Unless `isRead` is set the message counts as unread, and
    // opening the chat will then mark it.
    void store(const QString &id, const QString &sender, const QString &text, int secondsAgo, bool isRead = false) {
        auto entry = MessageEntryCompanion::insert(id, kEva, sender, text,
                                                   QDateTime::currentMSecsSinceEpoch() - secondsAgo * 1000);
        entry.isRead = isRead;
        test::waitFor(database->messageDao().insertMessage(entry));
    }

    // A message of Eva's with photos and no text of its own.
    void storePhotos(const QString &id, const QString &urls, int secondsAgo) {
        auto entry = MessageEntryCompanion::insert(id, kEva, kEva, QString(),
                                                   QDateTime::currentMSecsSinceEpoch() - secondsAgo * 1000);
        entry.imageUrl = std::optional<QString>(urls);
        test::waitFor(database->messageDao().insertMessage(entry));
    }

    // The viewers of Eva's chat over the fake cache, for the screen `chat`.
    std::unique_ptr<ChatViewers> viewersOf(QObject *chat) {
        // The viewers get the fake cache of this fixture, not the one in the providers, so a test
        // decides photo by photo what is on the device. `chat` stands for the screen's lifetime,
        // and a plain QObject is enough for that. The overlays are the root's, which is where the
        // tests look for an opened viewer.
        MediaViewerServices services;
        services.mediaCache = mediaCache;
        services.overlays = root->overlays();
        services.typography = root->typography();
        return std::make_unique<ChatViewers>(providers->messageRepository(), kEva, false, chat, services,
                                             ChatViewers::FileOpening());
    }

    // A key in its `files` has the form "<message id>::<photo index>", such as "old::1", and means
    // that this photo is on the device. The fake also counts lookups of a single key and lookups
    // of many keys separately. Only viewers made by viewersOf() use it.
    std::shared_ptr<test::FakeMediaCache> mediaCache = std::make_shared<test::FakeMediaCache>();

    // Counts the recorded notification cancels of one room. The record grows through the whole
    // test, so a test that wants to see a new cancel compares with a count taken earlier.
    int cancelsOf(const QString &room) const {
        return int(localNotifications->calls.count(QStringLiteral("cancel %1").arg(NotificationHelper::roomHash(room))));
    }

    // The chat on top of the wide layout's pane, or null when the top is something other than a
    // ChatScreen.
    static ChatScreen *paneChat(ResponsiveMainShell *shell) {
        return qobject_cast<ChatScreen *>(shell->chatPane()->top());
    }
};

// In a one-to-one chat a photo message whose photos are all gone from this
// device is not in the list, and so not among the pages.
TEST_F(ChatScreenTest, ThePhotoPagerPagesOverThePhotosTheListShows) {
    // The three messages cover the three cases: "old" has one of its two photos on the device,
    // "evicted" has none, and "new" has its only one.
    storePhotos(QStringLiteral("old"), QStringLiteral("https://h/o0,https://h/o1"), 30);
    storePhotos(QStringLiteral("evicted"), QStringLiteral("https://h/e0"), 20);
    storePhotos(QStringLiteral("new"), QStringLiteral("https://h/n0"), 10);
    // Only photo 1 of "old" is present, yet both of its photos are expected as pages: one photo
    // left on the device keeps the whole message in the list.
    mediaCache->files.insert(QStringLiteral("old::1"), QStringLiteral("/cache/o1.jpg"));
    mediaCache->files.insert(QStringLiteral("new::0"), QStringLiteral("/cache/n0.jpg"));
    QObject chat;
    auto viewers = viewersOf(&chat);
    Message tapped;
    tapped.id = QStringLiteral("new");
    // Only the id of the tapped message is filled in, so the pager's entries have to come from the
    // store.
    test::waitFor(viewers->openPhoto(tapped, 0));
    auto *pager = root->overlays()->root()->findChild<ImageBubblePager *>();
    ASSERT_TRUE(pager);
    const QList<PhotoEntry> expected = {
        {QStringLiteral("old"), 0, QStringLiteral("https://h/o0")},
        {QStringLiteral("old"), 1, QStringLiteral("https://h/o1")},
        {QStringLiteral("new"), 0, QStringLiteral("https://h/n0")},
    };
    EXPECT_EQ(pager->photos(), expected);
    // Pages run from the oldest photo to the newest: old/0 is page 0, old/1 is page 1 and new/0 is
    // page 2. The tapped photo is therefore the last page, although its index within its own
    // message is 0.
    EXPECT_EQ(pager->currentPage(), 2);
}

// A one-to-one chat of many photos, some of them gone from this device: the
// pager opens on the tapped photo over every photo the list shows, without
// the UI thread looking for one file per photo (the cache is asked about
// many keys at once), and the whole chat is never read in one go.
TEST_F(ChatScreenTest, ThePagerOfAChatOfManyPhotosOpensOnTheTappedOneWithoutAFileLookupPerPhoto) {
    // Every third photo is missing from the cache, which leaves 411 of the 1234 out and 823 to
    // page over. That is far more than a handful of reads could cover if each photo needed its own
    // lookup.
    const int photos = 1234;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QList<MessageEntryCompanion> rows;
    QStringList ids;
    QList<PhotoEntry> shown;
    for (int i = 0; i < photos; ++i) {
        // The number is padded to four digits, as in "p0007", so the ids sort as text in the same
        // order as the messages' ages.
        const QString id = QStringLiteral("p%1").arg(i, 4, 10, QLatin1Char('0'));
        const QString url = QStringLiteral("https://h/%1").arg(id);
        // Oldest first, a second apart.
        auto entry = MessageEntryCompanion::insert(id, kEva, kEva, QString(), now - (photos - i) * 1000);
        entry.imageUrl = std::optional<QString>(url);
        rows.append(entry);
        ids.append(id);
        // The message has already been appended to `rows`, so it is stored in the chat. Skipping
        // here only leaves its photo out of the cache and out of the expected pages.
        if (i % 3 == 2) continue;
        mediaCache->files.insert(id + QStringLiteral("::0"), QStringLiteral("/cache/%1.jpg").arg(id));
        shown.append({id, 0, url});
    }
    test::waitFor(database->messageDao().insertMessages(rows));
    QObject chat;
    auto viewers = viewersOf(&chat);
    // The two ends and a place in between. The tapped photo must be one that is on the device,
    // meaning its number must not leave 2 when divided by 3: 0 leaves 0, 700 leaves 1 and 1233
    // leaves 0.
    const struct {
        const char *name;
        int tapped;
    } taps[] = {{"oldest", 0}, {"in the middle", 700}, {"newest", photos - 1}};
    for (const auto &tap : taps) {
        SCOPED_TRACE(tap.name);
        // Reset for each tap, so a single lookup is blamed on the tap that made it. The counter of
        // many-key lookups is left running, because its bound at the end covers all three openings
        // together.
        mediaCache->singleLookups = 0;
        Message tapped;
        tapped.id = ids[tap.tapped];
        test::waitFor(viewers->openPhoto(tapped, 0));
        auto *pager = root->overlays()->root()->findChild<ImageBubblePager *>();
        ASSERT_TRUE(pager);
        EXPECT_EQ(pager->photos(), shown);
        ASSERT_GE(pager->currentPage(), 0);
        // The page is checked through the message it shows. Its number differs from the tapped
        // index, since the missing photos before it take no page.
        EXPECT_EQ(pager->photos().value(pager->currentPage()).messageId, tapped.id);
        EXPECT_EQ(mediaCache->singleLookups, 0) << "files looked for one by one on the UI thread";
        // The closed pager has to be really gone before the next round, or findChild() could
        // return it instead of the new one. Running the events lets the closing finish, and the
        // DeferredDelete pass then destroys the widget.
        pager->onClose();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_FALSE(root->overlays()->root()->findChild<ImageBubblePager *>());
    }
    // 1234 / 100 is 12 in integers, so the three openings together must stay under 36 many-key
    // lookups. One lookup per photo would be over a thousand for each opening.
    EXPECT_LT(mediaCache->manyKeyLookups, 3 * (photos / 100)) << "the cache was asked once per read, not per photo";
}

// The media gallery opens on the newest page of the chat's photos and reads
// the older ones from the store behind it, each once, in the chat's order.
TEST_F(ChatScreenTest, TheMediaGalleryOpensOnItsNewestPageAndReadsTheRestBehindIt) {
    // Twelve photos more than the first page holds, so the gallery cannot be complete without
    // reading older ones. The size follows the constant and stays right when the page size
    // changes.
    const int photos = MediaGalleryDialog::kFirstPage + 12;
    QStringList newestFirst;
    for (int i = 0; i < photos; ++i) {
        // `i` is used as the age in seconds, so p0 is the newest. The expected list is therefore
        // built by appending, the other way round from the pager's pages.
        storePhotos(QStringLiteral("p%1").arg(i), QStringLiteral("https://h/p%1").arg(i), i);
        newestFirst << QStringLiteral("p%1").arg(i);
    }
    QObject chat;
    auto viewers = viewersOf(&chat);
    test::waitFor(viewers->openMediaGallery());
    auto *gallery = root->overlays()->root()->findChild<MediaGalleryDialog *>();
    ASSERT_TRUE(gallery);
    // The gallery is open before its older photos are in. Comparing the whole list once reading
    // has ended catches a photo that is missing, out of order or read twice.
    ASSERT_TRUE(test::waitUntil([&] { return !gallery->isReadingOlder(); }));
    QStringList shown;
    for (const MediaEntry &entry : gallery->entries()) shown << entry.messageId;
    EXPECT_EQ(shown, newestFirst);
}

// The viewers hold on to a chat that can go away while a query is still running. All three
// openings are started, the chat is destroyed, and only then are their results awaited, so each
// one ends with nobody left to show it to.
TEST_F(ChatScreenTest, APhotoQueryThatEndsAfterTheChatClosedOpensNothing) {
    storePhotos(QStringLiteral("new"), QStringLiteral("https://h/n0"), 10);
    mediaCache->files.insert(QStringLiteral("new::0"), QStringLiteral("/cache/n0.jpg"));
    auto chat = std::make_unique<QObject>();
    auto viewers = viewersOf(chat.get());
    Message tapped;
    tapped.id = QStringLiteral("new");
    // The three tasks are kept and not waited for here. Waiting would let them finish while the
    // chat still exists, and the case under test would never come up.
    auto photo = viewers->openPhoto(tapped, 0);
    auto gallery = viewers->openMediaGallery();
    auto documents = viewers->openDocuments();
    chat.reset();
    // Each task still has to complete after the chat is gone, not just stay silent; one that never
    // ended would fail in these waits. The empty overlay list afterwards shows that none of them
    // opened a viewer.
    test::waitFor(std::move(photo));
    test::waitFor(std::move(gallery));
    test::waitFor(std::move(documents));
    EXPECT_TRUE(root->overlays()->overlays().isEmpty());
}

// Two screens share the same marks of which chat is open. When the pane changes chats, the new
// screen sets the marks before the old one is destroyed, so the old one's end must not wipe out
// what the new one wrote.
TEST_F(ChatScreenTest, TheNewerChatOfThePaneKeepsBothMarksAfterTheOlderCloses) {
    auto *shell = showShell(1100);
    auto screen = providers->appScreenState();
    auto settings = providers->uiSettings();
    settings->selectedChatContact().set(chat(kEva, QStringLiteral("Eva")));
    // A QPointer turns null when its object is destroyed, which is how the test knows below that
    // Eva's screen is really gone and not merely hidden.
    QPointer<ChatScreen> first = paneChat(shell);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(screen->currentChatRoom(), kEva);
    EXPECT_EQ(screen->currentRoomId(), kEva);

    settings->selectedChatContact().set(chat(kBob, QStringLiteral("Bob")));
    // This destroys Eva's screen at a moment when Bob's already stands in the pane. The marks are
    // read after it, since an old screen that cleared them would do so at this point at the
    // latest.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(screen->currentChatRoom(), kBob);
    EXPECT_EQ(screen->kind(), AppScreenKind::chatDetail);
    EXPECT_EQ(screen->currentRoomId(), kBob);

    // Back closes the pane and releases the marks.
    paneChat(shell)->findChild<QToolButton *>(QStringLiteral("chatBack"))->click();
    // Here no newer chat has taken over, so the closing screen does release the marks: the room
    // becomes empty and the kind returns to the contact list.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(screen->currentChatRoom(), std::nullopt);
    EXPECT_EQ(screen->kind(), AppScreenKind::contactList);
}

// A message that arrives while the app is in the background stays unread although its chat is
// open. Coming back to the foreground has to mark it read and cancel the room's notification a
// second time.
TEST_F(ChatScreenTest, ReturningToTheForegroundMarksTheChatReadAgain) {
    store(QStringLiteral("a"), kEva, QStringLiteral("first"), 20);
    auto *screen = showEvasChat();
    QCoreApplication::processEvents();
    // Marking as read is started by the screen and finishes on the database, so the stored count
    // is asked again and again until it is 0.
    ASSERT_TRUE(test::waitUntil([&] { return test::waitFor(database->messageDao().getUnreadCountOnce(kEva)) == 0; }));
    // The opening itself has already cancelled the notification at least once. This count is the
    // base against which the second cancel is measured.
    const int cancels = cancelsOf(kEva);
    EXPECT_GE(cancels, 1);

    // The message is written straight through the DAO and is left unread. The count of 1 that
    // follows proves there is something to mark before the signal is sent.
    store(QStringLiteral("b"), kEva, QStringLiteral("while away"), 10);
    EXPECT_EQ(test::waitFor(database->messageDao().getUnreadCountOnce(kEva)), 1);
    // The signal is emitted by hand, which gives the screen the event of a return to the
    // foreground without the test having to take the focus away from the window first.
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    ASSERT_TRUE(test::waitUntil([&] { return test::waitFor(database->messageDao().getUnreadCountOnce(kEva)) == 0; }));
    EXPECT_TRUE(test::waitUntil([&] { return cancelsOf(kEva) > cancels; }));
    EXPECT_EQ(providers->appScreenState()->currentChatRoom(), kEva);
    EXPECT_NE(screen, nullptr);
}

// For a person the typing phone is compared by its digits alone, so "+420 777 123 456" counts as
// 420777123456. For a group the room in the update decides, and the phone only tells who is
// typing.
TEST_F(ChatScreenTest, TypingCountsByDigitsForAPersonAndByRoomForAGroup) {
    store(QStringLiteral("a"), kEva, QStringLiteral("older"), 20, true);
    store(QStringLiteral("b"), kOwnPhone, QStringLiteral("newest"), 10, true);
    auto *screen = showEvasChat();
    auto *model = screen->listModel();
    ASSERT_TRUE(test::waitUntil([&] { return model->rowCount() == 2; }));
    // A persistent index follows its row only if the model announces insertions and removals as
    // such. It goes from 0 to 1 when the typing row is put in front and back to 0 when that row
    // leaves; a model reset would invalidate it.
    const QPersistentModelIndex newest = model->index(0);
    auto *events = providers->webSocketManager()->events();

    events->publishTyping(TypingUpdate{true, QStringLiteral("+420 777 123 456"), std::nullopt});
    EXPECT_TRUE(screen->isPeerTyping());
    EXPECT_EQ(screen->typingPhone(), QStringLiteral("+420 777 123 456"));
    EXPECT_TRUE(model->isTypingRow(0));
    // The typing row takes row 0 and shifts every message by one, so code that turns a row into a
    // message has to allow for it.
    EXPECT_EQ(model->messageAt(1)->id, QStringLiteral("b"));
    EXPECT_EQ(newest.row(), 1);
    EXPECT_EQ(screen->listView()->rowOfKey(QStringLiteral("typing_bubble")), 0);
    screen->listView()->layoutNow();
    EXPECT_TRUE(test::saveScreenshot(root.get(), QStringLiteral("chat_typing")).size() > 0);

    // Someone else's typing is not this chat's.
    events->publishTyping(TypingUpdate{false, kBob, std::nullopt});
    EXPECT_TRUE(screen->isPeerTyping());
    // The end of typing comes with the phone written differently from its start, and it still ends
    // it. Comparing the raw strings would leave the typing row standing.
    events->publishTyping(TypingUpdate{false, QStringLiteral("420777123456"), std::nullopt});
    EXPECT_FALSE(screen->isPeerTyping());
    EXPECT_EQ(screen->typingPhone(), std::nullopt);
    EXPECT_EQ(newest.row(), 0);

    auto *group = ChatScreen::push(*providers, *root, chat(kGroup, QStringLiteral("Family"), true));
    // Eva typing without a room is about her own chat with the user. Only the next update, which
    // names the group, may count in the group's screen.
    events->publishTyping(TypingUpdate{true, kEva, std::nullopt});
    EXPECT_FALSE(group->isPeerTyping());
    events->publishTyping(TypingUpdate{true, kEva, kGroup});
    EXPECT_TRUE(group->isPeerTyping());
    EXPECT_EQ(group->typingPhone(), kEva);
}

// Presence has no room of its own, just a phone, so a status for another number must leave this
// chat's peer offline.
TEST_F(ChatScreenTest, PresenceCountsByTheDigitsOfTheRoom) {
    auto *screen = ChatScreen::push(*providers, *root, chat(kEva, QStringLiteral("Eva")));
    auto *events = providers->webSocketManager()->events();
    events->publishUserStatus(UserStatusUpdate{true, kBob});
    EXPECT_FALSE(screen->isPeerOnline());
    events->publishUserStatus(UserStatusUpdate{true, kEva});
    EXPECT_TRUE(screen->isPeerOnline());
}

// The safety number belongs to one person, so a group never shows the key change banner. Both
// screens are opened side by side to compare them under the same conditions.
TEST_F(ChatScreenTest, OnlyAPersonIsAskedAboutAKeyChange) {
    auto *person = ChatScreen::push(*providers, *root, chat(kEva, QStringLiteral("Eva")));
    auto *group = ChatScreen::push(*providers, *root, chat(kGroup, QStringLiteral("Family"), true));
    // Never verified: the question answers yes.
    EXPECT_TRUE(test::waitUntil([&] { return person->showsKeyChangeBanner(); }));
    // The person's banner has already appeared by now. One more run of events gives the group's
    // screen its turn too, so that a wrong banner would have had the chance to show.
    QCoreApplication::processEvents();
    EXPECT_FALSE(group->showsKeyChangeBanner());
    // isVisibleTo() asks whether the banner would be seen if its screen were shown. That leaves
    // out whether the window is shown and which screen lies on top; isVisible() would depend on
    // both.
    EXPECT_TRUE(person->keyChangeBanner()->isVisibleTo(person));
    EXPECT_FALSE(group->keyChangeBanner()->isVisibleTo(group));
    EXPECT_EQ(person->keyChangeBanner()->text(),
              QStringLiteral("The safety number changed. Tap to check you are still talking to the same person."));
}

// The composer has one target at a time: starting a reply drops an edit, and starting an edit
// drops a reply. The second half compares sending with and without a reply target, because only a
// reply scrolls the list.
TEST_F(ChatScreenTest, ReplyAndEditExcludeEachOtherAndASentReplyReturnsToTheNewest) {
    for (int i = 0; i < 40; ++i) store(QStringLiteral("m%1").arg(i, 2, 10, QLatin1Char('0')), kEva, QStringLiteral("line %1").arg(i), 400 - i, true);
    auto *screen = showEvasChat();
    auto *model = screen->listModel();
    ASSERT_TRUE(test::waitUntil([&] { return model->rowCount() == 40; }));
    // Copied by value, because the row numbers and the model's storage change with the sends
    // below. Row 5 of the 40 messages, counted from the newest, is "m34".
    const Message target = *model->messageAt(5);
    screen->startEdit(target);
    screen->startReply(target);
    EXPECT_FALSE(screen->editingMessage().has_value());
    ASSERT_TRUE(screen->replyingTo().has_value());
    screen->startEdit(target);
    EXPECT_FALSE(screen->replyingTo().has_value());
    screen->cancelEdit();

    auto *view = screen->listView();
    // Away from offset 0, the newest end. Without this the later check for a return to 0 would
    // hold even if nothing had scrolled.
    view->jumpTo(300);
    // A plain send leaves the list where it stands.
    screen->send(QStringLiteral("plain"));
    ASSERT_TRUE(test::waitUntil([&] { return model->messageAt(0)->text == QStringLiteral("plain"); }));
    EXPECT_GT(view->offset(), 0);
    screen->startReply(target);
    screen->send(QStringLiteral("answer"));
    // The reply target is gone as soon as send() returns, before the message shows up, so a second
    // send right after it would not quote the same message again.
    EXPECT_FALSE(screen->replyingTo().has_value());
    ASSERT_TRUE(test::waitUntil([&] { return model->messageAt(0)->text == QStringLiteral("answer"); }));
    EXPECT_EQ(model->messageAt(0)->replyToId, target.id);
    // The return to the newest end is waited for and not expected at once, unlike the cleared
    // target above.
    EXPECT_TRUE(test::waitUntil([&] { return view->offset() == 0; }));
}

// Scrolled up so far that the newest messages are no longer read, a reply
// still brings the list back to the newest end, where it stands on screen;
// a plain send leaves the list where it is.
TEST_F(ChatScreenTest, AReplySentFromFarUpInALongChatComesBackToTheNewestEnd) {
    // More messages than the model keeps at one time. Paging up to the oldest therefore makes it
    // let go of the newest, the state this test needs; with a chat that fits the window,
    // hasNewer() would stay false.
    constexpr int kMessages = MessageListModel::kMaxWindow + 2 * MessageListModel::kPageSize;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QList<MessageEntryCompanion> entries;
    for (int i = 0; i < kMessages; ++i) {
        auto entry = MessageEntryCompanion::insert(QStringLiteral("far%1").arg(i), kEva, kEva,
                                                   QStringLiteral("line %1").arg(i), now - qint64(kMessages - i) * 1000);
        entry.isRead = true;
        entries.append(entry);
    }
    test::waitFor(database->messageDao().insertMessages(entries));
    auto *screen = showEvasChat();
    auto *model = screen->listModel();
    auto *view = screen->listView();
    ASSERT_TRUE(test::waitUntil([&] { return model->rowCount() > 0; }));
    view->jumpTo(view->maxScrollExtent());
    // Each turn lays the list out again, so that the pages read meanwhile take effect. The wait
    // ends when three things hold together: the newest messages are no longer in the window, no
    // page is being read, and the oldest message "far0" is there.
    ASSERT_TRUE(test::waitUntil([&] {
        view->layoutNow();
        return model->hasNewer() && !model->isLoadingPage() && model->rowOfId(QStringLiteral("far0")) >= 0;
    })) << "the oldest page was not read";
    // The offset is compared exactly after the plain send. The new message belongs to the newest
    // end, which is not in the window now, so nothing on screen has a reason to move.
    const double farUp = view->offset();

    screen->send(QStringLiteral("plain"));
    view->layoutNow();
    EXPECT_EQ(view->offset(), farUp) << "a plain send moved the list";
    screen->startReply(*model->messageAt(model->rowOfId(QStringLiteral("far0"))));
    screen->send(QStringLiteral("answer"));
    // Offset 0 alone is not enough, since in a window without the newest messages it would be the
    // end of the wrong page. The check also asks that row 0 is the answer and that its rectangle
    // meets the viewport, so the row is laid out where the user can see it.
    const auto answerOnScreen = [&] {
        view->layoutNow();
        const Message *newest = model->messageAt(0);
        if (view->offset() != 0 || !newest || newest->text != QStringLiteral("answer")) return false;
        const auto rect = view->rowRect(0);
        return rect && view->viewport()->rect().intersects(*rect);
    };
    EXPECT_TRUE(test::waitUntil(answerOnScreen)) << "the reply is not on screen; offset " << view->offset();
    EXPECT_EQ(model->messageAt(0)->replyToId, std::optional<QString>(QStringLiteral("far0")));
    // The plain message sent from far up comes second. It was not lost while the window stood
    // elsewhere, and the two sends kept their order.
    EXPECT_EQ(model->messageAt(1)->text, QStringLiteral("plain"));
}

// Enter shows the pending bubble before the database has stored it: the
// store is held here until the row has been painted.
TEST_F(ChatScreenTest, ASentMessageIsPaintedBeforeItsStoreReturnsAndIsOneRowAfter) {
    store(QStringLiteral("q1"), kEva, QStringLiteral("question"), 60, true);
    auto *screen = showEvasChat();
    auto *model = screen->listModel();
    ASSERT_TRUE(test::waitUntil([&] { return model->rowCount() == 1; }));

    // The gate holds a job on the database until the test opens it. Whatever send() asks of the
    // database waits behind that job, so each check before set_value() sees the state in which
    // nothing has been stored yet.
    std::promise<void> gate;
    auto held = database->run([released = gate.get_future().share()](SqlConnection &) {
        released.wait();
        return 0;
    });
    screen->send(QStringLiteral("fresh"));
    // No events are run between send() and this check: the pending row has to be in the model when
    // send() returns.
    ASSERT_EQ(model->rowCount(), 2) << "no row before the store returned";
    // A copy, because the id is needed after the store has returned and the row may have been
    // replaced by the stored one.
    const Message shown = *model->messageAt(0);
    EXPECT_EQ(shown.text, QStringLiteral("fresh"));
    EXPECT_EQ(shown.status, MessageStatus::pending);
    screen->listView()->layoutNow();
    ASSERT_TRUE(screen->listView()->rowRect(0).has_value()) << "the pending row is not laid out on screen";
    // The row painter is asked as well as the model, so the text is known to reach the bubble that
    // gets drawn and not just the list of messages.
    EXPECT_EQ(screen->rowPainter()->bubbleFor(0).message().text, QStringLiteral("fresh"));

    gate.set_value();
    test::waitFor(std::move(held));
    // The row stops being unstored once the store has answered. Settling the database after it
    // lets later notices of the same insert arrive too, and those are what could add the message a
    // second time.
    ASSERT_TRUE(test::waitUntil([&] { return !model->isUnstored(shown.id); }));
    test::settleDatabase(*database);
    const auto row = test::waitFor(database->messageDao().getMessageById(shown.id));
    ASSERT_TRUE(row.has_value()) << "the message was not stored";
    EXPECT_EQ(row->messageText, QStringLiteral("fresh"));
    // Two rows as before: the stored message has taken the place of the pending one under the same
    // id.
    EXPECT_EQ(model->rowCount(), 2) << "the stored message came as a second row";
    EXPECT_EQ(model->rowOfId(shown.id), 0);
}

// A store that fails leaves the bubble failed with its text, through later
// changes of the chat; its retry stores it, as one row.
TEST_F(ChatScreenTest, AMessageTheStoreRefusesStaysFailedWithItsTextAndItsRetryStoresIt) {
    store(QStringLiteral("q1"), kEva, QStringLiteral("question"), 60, true);
    auto *screen = showEvasChat();
    auto *model = screen->listModel();
    ASSERT_TRUE(test::waitUntil([&] { return model->rowCount() == 1; }));
    // The trigger makes the insert of this one text fail and lets other messages through, so "q2"
    // can still be stored below. RAISE(ABORT) undoes the statement and reports an error to the
    // caller. A TEMP trigger exists only on the connection that created it, and it leaves the
    // database file's own schema alone.
    test::waitFor(database->run([](SqlConnection &connection) {
        connection.executeScript(QStringLiteral("CREATE TEMP TRIGGER refuse BEFORE INSERT ON messages "
                                                "WHEN NEW.text = 'kept' BEGIN SELECT RAISE(ABORT, 'disk full'); END;"));
    }));

    screen->send(QStringLiteral("kept"));
    ASSERT_TRUE(test::waitUntil([&] { return model->messageAt(0)->status == MessageStatus::failed; }));
    // Another insert makes the list read the chat again. The failed message is not in the
    // database, so it would vanish here if the model showed just what it had read.
    store(QStringLiteral("q2"), kEva, QStringLiteral("still there?"), 30, true);
    ASSERT_TRUE(test::waitUntil([&] { return model->rowOfId(QStringLiteral("q2")) >= 0; }));
    test::settleDatabase(*database);
    // From the newest: "kept", then "q2" from 30 seconds ago, then "q1" from 60 seconds ago. The
    // failed message keeps the place its time gives it.
    ASSERT_EQ(model->rowCount(), 3);
    const Message failed = *model->messageAt(0);
    EXPECT_EQ(failed.text, QStringLiteral("kept"));
    EXPECT_EQ(failed.status, MessageStatus::failed);

    // The cause of the failure has to be removed before the retry, or the retry would be refused
    // like the first attempt.
    test::waitFor(database->run([](SqlConnection &connection) {
        connection.executeScript(QStringLiteral("DROP TRIGGER refuse;"));
    }));
    auto *view = screen->listView();
    view->layoutNow();
    const auto rowRect = view->rowRect(0);
    ASSERT_TRUE(rowRect.has_value());
    // The painter's bubble is laid out here with the row's width in order to learn where its retry
    // area lies. That area is measured from the bubble's own corner, so the click below adds the
    // row's top left to reach viewport coordinates.
    MessageBubble bubble = screen->rowPainter()->bubbleFor(0);
    bubble.layout(rowRect->width());
    ASSERT_FALSE(bubble.retryRect().isEmpty()) << "a failed bubble offers no retry";
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rowRect->topLeft() + bubble.retryRect().center());
    ASSERT_TRUE(test::waitUntil([&] { return !model->isUnstored(failed.id); }));
    test::settleDatabase(*database);
    const auto row = test::waitFor(database->messageDao().getMessageById(failed.id));
    ASSERT_TRUE(row.has_value()) << "the retry stored nothing";
    EXPECT_EQ(row->messageText, QStringLiteral("kept"));
    // The retry stores the message under its old id, so it remains one row and stays the newest.
    EXPECT_EQ(model->rowCount(), 3);
    EXPECT_EQ(model->rowOfId(failed.id), 0);
}

// The reply target lives in the screen and the composer only mirrors it. The test goes both ways:
// the screen sets the target and the banner appears, then sending or closing the banner clears the
// target in the screen.
TEST_F(ChatScreenTest, TheComposerUnderTheListFollowsTheReplyTargetAndSendsThroughTheScreen) {
    store(QStringLiteral("q1"), kEva, QStringLiteral("question"), 60, true);
    auto *screen = showEvasChat();
    auto *model = screen->listModel();
    ASSERT_TRUE(test::waitUntil([&] { return model->rowCount() == 1; }));
    auto *bar = screen->findChild<ChatInputBar *>(QStringLiteral("chatInputBar"));
    ASSERT_NE(bar, nullptr);
    EXPECT_GT(bar->geometry().top(), screen->listView()->geometry().top()) << "the composer sits under the list";
    // The draft is read asynchronously. Waiting for it means the text set below is not competing
    // with a draft that is still on its way.
    ASSERT_TRUE(test::waitUntil([&] { return bar->isDraftLoaded(); }));

    const Message question = *model->messageAt(0);
    screen->startReply(question);
    EXPECT_TRUE(bar->replyBanner()->isVisible());
    // The spaces around the text are dropped on sending: the message is expected as "answer".
    bar->controller()->setText(QStringLiteral("  answer  "));
    bar->submit();
    EXPECT_FALSE(screen->replyingTo().has_value()) << "sending takes the reply target";
    EXPECT_FALSE(bar->replyBanner()->isVisible());
    ASSERT_TRUE(test::waitUntil([&] { return model->rowCount() == 2; }));
    EXPECT_EQ(model->messageAt(0)->text, QStringLiteral("answer"));
    EXPECT_EQ(model->messageAt(0)->replyToId, question.id);

    // The target was taken by the send, so it is set again to try the other way out, the banner's
    // close button.
    screen->startReply(question);
    ASSERT_TRUE(bar->replyBanner()->isVisible());
    bar->replyBanner()->closeButton()->click();
    EXPECT_FALSE(screen->replyingTo().has_value()) << "closing the banner drops the screen's target";
}

// A chat without messages shows a line of text where the rows would be, and in the wide layout the
// list is inset from its sides. Somebody typing counts as content and hides the text.
TEST_F(ChatScreenTest, EmptyChatSaysSoAndTheWideLayoutInsetsTheRows) {
    auto *shell = showShell(1100);
    providers->uiSettings()->selectedChatContact().set(chat(kBob, QStringLiteral("Bob")));
    auto *screen = paneChat(shell);
    ASSERT_NE(screen, nullptr);
    // The row count is 0 before the first read and after it, so it cannot tell when an empty chat
    // has loaded. The state can.
    ASSERT_TRUE(test::waitUntil([&] { return screen->listModel()->state() == MessageListModel::State::ready; }));
    auto *text = screen->findChild<QLabel *>(QStringLiteral("chatStateText"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), QStringLiteral("No messages yet. Send the first one!"));
    EXPECT_TRUE(text->isVisible());
    EXPECT_EQ(screen->listView()->horizontalInset(), MessageListView::kWideInset);
    providers->webSocketManager()->events()->publishTyping(TypingUpdate{true, kBob, std::nullopt});
    EXPECT_FALSE(text->isVisible());
    EXPECT_FALSE(test::saveScreenshot(root.get(), QStringLiteral("chat_wide_empty_typing")).isEmpty());
}

// The header shows typing, presence and the position in the search. Of the four messages, s4, s3
// and s1 contain "abc" when case is ignored, and the matches are numbered in that order, newest
// first.
TEST_F(ChatScreenTest, TheHeaderFollowsThePeerAndTheSearchStepsThroughItsMatches) {
    store(QStringLiteral("s1"), kEva, QStringLiteral("abc one"), 40, true);
    store(QStringLiteral("s2"), kEva, QStringLiteral("nothing"), 30, true);
    store(QStringLiteral("s3"), kOwnPhone, QStringLiteral("ABC two"), 20, true);
    store(QStringLiteral("s4"), kEva, QStringLiteral("x abc three"), 10, true);
    auto *screen = showEvasChat();
    ASSERT_TRUE(test::waitUntil([&] { return screen->listModel()->rowCount() == 4; }));
    auto *header = screen->header();
    EXPECT_EQ(header->title(), QStringLiteral("Eva"));
    auto *events = providers->webSocketManager()->events();
    events->publishUserStatus(UserStatusUpdate{true, kEva});
    events->publishTyping(TypingUpdate{true, kEva, std::nullopt});
    EXPECT_EQ(header->typingText(), QStringLiteral("typing…"));
    EXPECT_TRUE(header->avatar()->showsOnlineDot());
    EXPECT_FALSE(test::saveScreenshot(root.get(), QStringLiteral("chat_header_in_screen")).isEmpty());
    events->publishTyping(TypingUpdate{false, kEva, std::nullopt});

    screen->toggleSearch();
    auto *bar = screen->findChild<ChatSearchBar *>(QStringLiteral("chatSearchBar"));
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isVisible());
    screen->searchController()->setText(QStringLiteral("abc"));
    ASSERT_TRUE(test::waitUntil([&] { return screen->search().results().size() == 3; }));
    // The position is shown counting from one, while the search's own index starts at 0, as the
    // check after closing shows.
    EXPECT_EQ(header->counterText(), QStringLiteral("1/3"));
    EXPECT_EQ(screen->rowPainter()->searchMatchId(), std::optional<QString>(QStringLiteral("s4")))
        << "the newest match is marked in the list";
    screen->nextResult();
    EXPECT_EQ(header->counterText(), QStringLiteral("2/3"));
    EXPECT_EQ(screen->search().currentId(), QStringLiteral("s3")) << "next goes to the older match";
    EXPECT_EQ(screen->rowPainter()->searchMatchId(), std::optional<QString>(QStringLiteral("s3")));
    EXPECT_FALSE(test::saveScreenshot(root.get(), QStringLiteral("chat_search")).isEmpty());
    // Two steps back from 2/3: the first reaches 1/3, and the second goes past the newest match
    // and wraps round to the oldest, 3/3.
    screen->previousResult();
    screen->previousResult();
    EXPECT_EQ(header->counterText(), QStringLiteral("3/3"));

    // Closing the search clears all of its state: the text, the matches, the position, the counter
    // and the mark in the list. A mark left behind would keep one message highlighted with no
    // search open.
    screen->toggleSearch();
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(screen->searchController()->text(), QString());
    EXPECT_TRUE(screen->search().results().isEmpty());
    EXPECT_EQ(screen->search().index(), 0);
    EXPECT_EQ(header->counterText(), QString());
    EXPECT_EQ(screen->rowPainter()->searchMatchId(), std::nullopt);
}

// A peer sends a megabyte, which is pinned and answered with a quote, in a
// chat named with a megabyte: opening the chat, painting it, searching past
// the bubble's cut and replying to it never hold the UI thread longer than
// the bound at once.
TEST_F(ChatScreenTest, AMegabyteLongMessageAndNameNeverHoldTheUiThreadLongerThanTheBound) {
    auto messages = providers->messageRepository();
    // Each long text gets a peer of its own, so the rounds share no chat. The round number indexes
    // this list, so there must be at least as many peers as long texts.
    const QStringList peers{QStringLiteral("420777000001"), QStringLiteral("420777000002"), QStringLiteral("420777000003")};
    for (int round = 0; round < test::longTexts().size(); ++round) {
        const auto &[name, text] = test::longTexts().at(round);
        SCOPED_TRACE(name);
        const QString peer = peers.at(round);
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        const QString longId = QStringLiteral("long_") + peer;
        // The searched word stands at the very end, behind the whole long text, so finding it
        // means reading past the part that the bubble shows.
        auto message = MessageEntryCompanion::insert(longId, peer, peer, text + QStringLiteral(" konec"), now - 20'000);
        auto reply = MessageEntryCompanion::insert(QStringLiteral("reply_") + peer, peer, kOwnPhone,
                                                   QStringLiteral("Yes, that"), now - 10'000);
        reply.replyToId = std::optional<QString>(longId);
        message.isRead = reply.isRead = true;
        // Both messages are stored and the long one is pinned before the measuring starts, so this
        // preparation does not count as time the UI thread was held.
        test::waitFor(database->messageDao().insertMessages({message, reply}));
        test::waitFor(messages->togglePin(longId, peer, true));

        test::UiThreadHolds holds;
        auto *screen = ChatScreen::push(*providers, *root, chat(peer, text));
        root->resize(700, 700);
        root->show();
        // Both conditions are needed: the rows and the pinned bar are filled by separate reads,
        // and the measurement has to include the long text in the bar.
        ASSERT_TRUE(test::waitUntil([&] { return screen->listModel()->rowCount() == 2 && screen->pinnedBar()->isVisible(); }));
        screen->listView()->layoutNow();
        // Grabbing the window paints it at once, so the cost of drawing the long name, bubble,
        // quote and pinned text falls inside the measured time.
        root->grab();
        EXPECT_LT(holds.longestMs(), test::kUiThreadBoundMs) << "opening the chat";
        screen->toggleSearch();
        screen->searchController()->setText(QStringLiteral("konec"));
        ASSERT_TRUE(test::waitUntil([&] { return screen->search().results() == QStringList{longId}; }));
        screen->listView()->layoutNow();
        root->grab();
        screen->toggleSearch();
        // Row 1 is the long message; the short reply that quotes it is ten seconds newer and
        // stands in row 0.
        screen->startReply(*screen->listModel()->messageAt(1));
        ASSERT_TRUE(screen->replyingTo().has_value());
        EXPECT_EQ(screen->replyingTo()->id, longId);
        root->grab();
        EXPECT_LT(holds.longestMs(), test::kUiThreadBoundMs) << "searching and replying";
        EXPECT_FALSE(test::saveScreenshot(root.get(), QStringLiteral("chat_megabyte_message_%1").arg(round)).isEmpty());
        // The screen is taken down completely before the next round, so that its timers and
        // painting do not run into the next measurement.
        root->navigator()->pop();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Enter in the search field is the header's next step: the older match,
// built once but off screen, comes to the middle of the list.
// Three matches, so that a step to the next one and a step to the previous
// one land on different matches.
TEST_F(ChatScreenTest, EnterInTheSearchFieldStepsToTheNextMatchAndBringsItIntoView) {
    // A larger number is a newer message, so the matches are e29, e14 and e02 from the newest.
    // Number 14 lands in row 15 of 30, close enough to have been built and too far up to be seen.
    constexpr int kMessages = 30;
    constexpr int kMiddleMatch = 14;
    constexpr int kOldestMatch = 2;
    for (int i = 0; i < kMessages; ++i) {
        const QString text = i == kOldestMatch       ? QStringLiteral("lunch long ago")
                             : i == kMiddleMatch     ? QStringLiteral("lunch at one")
                             : i == kMessages - 1 ? QStringLiteral("lunch again")
                                                  : QStringLiteral("line %1").arg(i);
        store(QStringLiteral("e%1").arg(i, 2, 10, QLatin1Char('0')), kEva, text, 600 - i, true);
    }
    auto *screen = showEvasChat();
    auto *view = screen->listView();
    ASSERT_TRUE(test::waitUntil([&] { return screen->listModel()->rowCount() == kMessages; }));
    view->layoutNow();
    const QString middle = QStringLiteral("e%1").arg(kMiddleMatch);
    const QString oldest = QStringLiteral("e%1").arg(kOldestMatch, 2, 10, QLatin1Char('0'));
    const QString middleKey = MessageListModel::kRowKeyPrefix + middle;
    // The middle match has to be built and off screen at the same time, and both are asserted
    // before the search. If a change of row height or of window size broke either one, the test
    // would no longer cover its case.
    ASSERT_TRUE(view->isBuilt(middleKey)) << "the middle match's row was never built";
    // Asks for the whole row inside the viewport and not just a part of it. A row that is not laid
    // out has no rectangle and counts as not on screen.
    const auto onScreen = [&](const QString &key) {
        const auto rect = view->rowRect(view->rowOfKey(key));
        return rect && view->viewport()->rect().contains(*rect);
    };
    ASSERT_FALSE(onScreen(middleKey)) << "the middle match is on screen from the start";

    screen->toggleSearch();
    auto *field = screen->findChild<ChatSearchBar *>(QStringLiteral("chatSearchBar"));
    ASSERT_NE(field, nullptr);
    screen->searchController()->setText(QStringLiteral("lunch"));
    ASSERT_TRUE(test::waitUntil([&] { return screen->search().results().size() == 3; }));
    EXPECT_EQ(screen->header()->counterText(), QStringLiteral("1/3"));

    // The key goes to the search bar itself, so the path from the key to the header's step is
    // tested along with the step.
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(screen->header()->counterText(), QStringLiteral("2/3")) << "Enter did not step to the next match";
    // The counter changes at once, but the scroll takes time. The highlight is set when the jump
    // arrives, so it is the sign that the position can be checked.
    ASSERT_TRUE(test::waitUntil([&] { return screen->jumper()->highlighted() == std::optional<QString>(middle); }))
        << "the jump to the middle match never ended";
    view->layoutNow();
    EXPECT_TRUE(onScreen(middleKey)) << "the middle match is not in view at offset " << view->offset();
    EXPECT_FALSE(test::saveScreenshot(root.get(), QStringLiteral("chat_search_enter")).isEmpty());

    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(screen->header()->counterText(), QStringLiteral("3/3"));
    ASSERT_TRUE(test::waitUntil([&] { return screen->jumper()->highlighted() == std::optional<QString>(oldest); }))
        << "the jump to the oldest match never ended";
    view->layoutNow();
    EXPECT_TRUE(onScreen(MessageListModel::kRowKeyPrefix + oldest)) << "the oldest match is not in view";
    // A step from the last of three matches goes round to the first, so the counter returns to
    // 1/3.
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(screen->header()->counterText(), QStringLiteral("1/3")) << "the step does not wrap to the newest";
}

// The text font has black-and-white outlines of the smileys of its own: the
// emoji of a message and of the composer come from the colour font.
TEST_F(ChatScreenTest, EmojiInABubbleAndInTheComposerAreDrawnInColour) {
    store(QStringLiteral("c1"), kEva, QStringLiteral("Lunch 😁 today"), 60, true);
    auto *screen = showEvasChat();
    auto *view = screen->listView();
    ASSERT_TRUE(test::waitUntil([&] { return screen->listModel()->rowCount() == 1; }));
    view->layoutNow();
    const auto row = view->rowRect(0);
    ASSERT_TRUE(row.has_value());
    // Counts the yellow pixels inside the row. An outline drawn in the text colour gives next to
    // none, so a count above 40 tells that the colour font drew the emoji.
    const int inBubble = test::emojiYellowPixels(view->viewport()->grab().toImage(), *row);
    EXPECT_GT(inBubble, 40) << "the bubble's emoji has " << inBubble << " yellow pixels";

    auto *bar = screen->findChild<ChatInputBar *>(QStringLiteral("chatInputBar"));
    ASSERT_NE(bar, nullptr);
    // The composer draws its text by another path than the bubble does, so its field is grabbed
    // and counted separately.
    bar->controller()->setText(QStringLiteral("See 😁"));
    QWidget *field = bar->inputRow()->field();
    const int inField = test::emojiYellowPixels(field->grab().toImage(), field->rect());
    EXPECT_GT(inField, 40) << "the composer's emoji has " << inField << " yellow pixels";
    EXPECT_FALSE(test::saveScreenshot(root.get(), QStringLiteral("chat_emoji_colour")).isEmpty());
}

// A chat longer than one page of the texts the search reads: the newest
// matches show first, the older join behind them without moving the current
// one, and in the end every match of the chat is there, newest first.
TEST_F(ChatScreenTest, ASearchOfAChatLongerThanAPageOfTextsFindsEveryMatchNewestFirst) {
    // Two full pages and ten messages more, so the search needs a third read. Every second message
    // matches, which makes half a page plus five matches beyond the first half page.
    constexpr int kMessages = MessageDao::kSearchPageRows * 2 + 10;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QList<MessageEntryCompanion> entries;
    QStringList newestFirst;
    for (int i = 0; i < kMessages; ++i) {
        const bool match = i % 2 == 0;
        const QString id = QStringLiteral("m%1").arg(i);
        auto entry = MessageEntryCompanion::insert(id, kEva, kEva, match ? QStringLiteral("Lunch %1").arg(i) : QStringLiteral("no"),
                                                   now - qint64(kMessages - i) * 1000);
        entry.isRead = true;
        entries.append(entry);
        // Messages are made from the oldest to the newest, so prepending leaves the expected ids
        // newest first.
        if (match) newestFirst.prepend(id);
    }
    test::waitFor(database->messageDao().insertMessages(entries));
    auto *screen = showEvasChat();
    ASSERT_TRUE(test::waitUntil([&] { return screen->listModel()->rowCount() > 0; }));

    screen->toggleSearch();
    screen->searchController()->setText(QStringLiteral("lunch"));
    ASSERT_TRUE(test::waitUntil([&] { return !screen->search().results().isEmpty(); }));
    // The step is taken as soon as the first matches are there, so the current match is the second
    // newest and no longer the default. Matches that join later must not disturb it.
    screen->nextResult();
    const auto current = screen->search().currentId();
    ASSERT_TRUE(test::waitUntil([&] { return screen->search().results().size() == newestFirst.size(); }))
        << screen->search().results().size() << " of " << newestFirst.size() << " matches";
    EXPECT_EQ(screen->search().results(), newestFirst);
    // The older matches are added behind the current one, so its id and its position stay the same
    // and only the total in "2/…" grows.
    EXPECT_EQ(screen->search().currentId(), current) << "the older matches moved the current one";
    EXPECT_EQ(screen->header()->counterText(), QStringLiteral("2/%1").arg(newestFirst.size()));
}

// The limit is exclusive: at an offset of exactly 400 the button stays hidden, and at 401 it
// shows. Pressing it scrolls back to offset 0, where it hides again.
TEST_F(ChatScreenTest, TheNewestButtonShowsBeyond400PixelsAndTakesTheListBack) {
    for (int i = 0; i < 60; ++i)
        store(QStringLiteral("f%1").arg(i, 2, 10, QLatin1Char('0')), kEva, QStringLiteral("line %1").arg(i), 600 - i, true);
    auto *screen = showEvasChat();
    ASSERT_TRUE(test::waitUntil([&] { return screen->listModel()->rowCount() == 60; }));
    auto *fab = screen->scrollToBottomFab();
    EXPECT_FALSE(fab->isVisible());
    screen->listView()->jumpTo(400);
    EXPECT_FALSE(fab->isVisible()) << "400 px away is not yet far";
    screen->listView()->jumpTo(401);
    EXPECT_TRUE(fab->isVisible());
    // The body: all of the screen under the header, the composer included.
    const QRect body = screen->rect().adjusted(0, screen->header()->geometry().bottom() + 1, 0, 0);
    // The button's parent must be the screen, because the checks below compare its geometry with a
    // rectangle in the screen's own coordinates.
    ASSERT_EQ(fab->parentWidget(), screen);
    EXPECT_EQ(fab->geometry().right(), body.right() - ChatScrollToBottomFab::kRight);
    EXPECT_EQ(fab->geometry().bottom(), body.bottom() - ChatScrollToBottomFab::kBottom);
    EXPECT_FALSE(test::saveScreenshot(root.get(), QStringLiteral("chat_scroll_to_newest")).isEmpty());
    fab->onPressed();
    ASSERT_TRUE(test::waitUntil([&] { return screen->listView()->offset() == 0; }));
    EXPECT_FALSE(fab->isVisible());
}

// The newest page holds 60 messages; a reply may quote any of the chat's.
TEST_F(ChatScreenTest, AReplyToAnOldMessageShowsItsQuoteOnTheFirstPaint) {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QList<MessageEntryCompanion> entries;
    for (int i = 0; i < 600; ++i) {
        // The ages run from 1000 seconds for "old0" down to 401 for "old599", and the reply is one
        // second old. The order is thus fixed, with the reply newest.
        auto entry = MessageEntryCompanion::insert(QStringLiteral("old%1").arg(i), kEva, kEva,
                                                   QStringLiteral("line %1").arg(i), now - (1000 - i) * 1000);
        entry.isRead = true;
        entries.append(entry);
    }
    // With the reply newest, "old100" is the 500th-newest of the others.
    auto reply = MessageEntryCompanion::insert(QStringLiteral("reply"), kEva, kOwnPhone, QStringLiteral("yes, that"),
                                               now - 1000);
    reply.isRead = true;
    reply.replyToId = std::optional<QString>(QStringLiteral("old100"));
    entries.append(reply);
    test::waitFor(database->messageDao().insertMessages(entries));

    auto *screen = showEvasChat();
    auto *model = screen->listModel();
    ASSERT_TRUE(test::waitUntil([&] { return model->rowCount() > 0; }));
    ASSERT_EQ(model->messageAt(0)->id, QStringLiteral("reply"));
    // The bubble is taken as soon as there are rows, without waiting for the quote. The quoted
    // message lies outside the page that was read, so its text has to arrive together with that
    // page.
    const MessageBubble bubble = screen->rowPainter()->bubbleFor(0);
    ASSERT_TRUE(bubble.replied().has_value()) << "the quote reads as gone";
    EXPECT_EQ(bubble.replied()->text, QStringLiteral("line 100"));
    screen->listView()->layoutNow();
    EXPECT_FALSE(test::saveScreenshot(root.get(), QStringLiteral("chat_quote_of_an_old_message")).isEmpty());
}

// While the first page is being read the list shows an indicator, and not the text for an empty
// chat, because nobody knows yet whether the chat is empty.
TEST_F(ChatScreenTest, TheListShowsACentredIndicatorUntilTheFirstPageIsRead) {
    store(QStringLiteral("a"), kEva, QStringLiteral("hello"), 20, true);
    // The database answers nothing until the test lets it.
    std::promise<void> gate;
    std::shared_future<void> released = gate.get_future().share();
    // The job occupies the database until the gate opens, so the first page cannot arrive early
    // and the loading state lasts as long as the checks need.
    auto held = database->run([released](SqlConnection &) {
        released.wait();
        return 0;
    });
    auto *screen = showEvasChat();
    QCoreApplication::processEvents();
    auto *indicator = screen->loadingIndicator();
    auto *text = screen->findChild<QLabel *>(QStringLiteral("chatStateText"));
    EXPECT_TRUE(indicator->isVisible());
    EXPECT_FALSE(text->isVisible());
    const QRect viewport = screen->listView()->viewport()->rect();
    // One pixel is allowed because centring in whole pixels rounds when the two sizes differ by an
    // odd number.
    EXPECT_LE((indicator->geometry().center() - viewport.center()).manhattanLength(), 1) << "not centred";
    EXPECT_FALSE(test::saveScreenshot(root.get(), QStringLiteral("chat_first_page_loading")).isEmpty());

    gate.set_value();
    test::waitFor(std::move(held));
    ASSERT_TRUE(test::waitUntil([&] { return screen->listModel()->rowCount() == 1; }));
    EXPECT_FALSE(indicator->isVisible());
}

// The typing row shows the picture of the person who types: the partner in a one-to-one chat, the
// member in a group. Each photo is one plain colour, so counting pixels of that colour tells whose
// photo was drawn, or that none was.
TEST_F(ChatScreenTest, TheTypingRowShowsThePhotoOfWhoTypes) {
    const auto photo = [&](const QString &name, QColor colour) {
        // The picture is put into the cache under the key the image loader uses for this address,
        // so it can be shown with no server answering for it. The process id in the temporary
        // file's name keeps two test processes from writing the same file.
        const QString url = endpoint.restBase() + QStringLiteral("/files/") + name + QStringLiteral(".png");
        const QString file = QDir(QDir::tempPath()).filePath(QStringLiteral("velorin_typing_%1_%2.png")
                                                                 .arg(name)
                                                                 .arg(QCoreApplication::applicationPid()));
        QImage image(120, 80, QImage::Format_RGB32);
        image.fill(colour);
        EXPECT_TRUE(image.save(file));
        EXPECT_TRUE(test::waitFor(providers->mediaCache()->cacheLocalFile(QStringLiteral("img"),
                                                                          UrlImageLoader::cacheKey(url), file)));
        QFile::remove(file);
        return url;
    };
    Contact eva = chat(kEva, QStringLiteral("Eva"));
    eva.photoUrl = photo(QStringLiteral("eva"), Qt::red);
    Contact bob = chat(kBob, QStringLiteral("Bob"));
    bob.photoUrl = photo(QStringLiteral("bob"), Qt::blue);
    test::waitFor(providers->contactRepository()->upsertContact(eva));
    test::waitFor(providers->contactRepository()->upsertContact(bob));
    // The repository has stored the contact by now, but the lookup by phone learns of it a little
    // later. The group's case needs Bob's photo to be known there before he starts typing.
    ASSERT_TRUE(test::waitUntil([&] {
        const auto known = providers->contactByPhone(kBob).get();
        return known && known->photoUrl;
    }));
    auto *events = providers->webSocketManager()->events();
    // How much of the typing row is painted in a colour.
    const auto share = [](ChatScreen *screen, QRgb colour) {
        auto *view = screen->listView();
        view->layoutNow();
        const auto row = view->rowRect(0);
        if (!row) return 0;
        const QImage shown = view->viewport()->grab().toImage();
        int count = 0;
        // Only the left 60 pixels of the row are counted, the part where the photo stands. Row
        // coordinates serve as image coordinates here, which agrees at a device pixel ratio of 1.
        // The bounds check covers a row that reaches past the grabbed image.
        for (int y = row->top(); y <= row->bottom(); ++y)
            for (int x = row->left(); x < row->left() + 60; ++x)
                if (shown.rect().contains(x, y) && shown.pixel(x, y) == colour) ++count;
        return count;
    };

    struct Case {
        const char *what;
        Contact chat;
        TypingUpdate typing;
        // The colour expected in the row, or empty when the person who types has no known photo
        // and none may be drawn.
        std::optional<QRgb> photo;
    };
    const Case cases[] = {
        {"the partner", eva, TypingUpdate{true, kEva, std::nullopt}, qRgb(255, 0, 0)},
        {"a member", chat(kGroup, QStringLiteral("Family"), true), TypingUpdate{true, kBob, kGroup}, qRgb(0, 0, 255)},
        {"a member unknown here", chat(kGroup, QStringLiteral("Family"), true),
         TypingUpdate{true, QStringLiteral("420999888777"), kGroup}, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto *screen = ChatScreen::push(*providers, *root, c.chat);
        root->resize(700, 700);
        root->show();
        // The screen is ready before typing is published, so the typing row joins a list that has
        // been read and its place in row 0 can be checked at once.
        ASSERT_TRUE(test::waitUntil([&] { return screen->listModel()->state() == MessageListModel::State::ready; }));
        events->publishTyping(c.typing);
        ASSERT_TRUE(screen->listModel()->isTypingRow(0));
        if (c.photo) {
            ASSERT_TRUE(test::waitUntil([&] { return screen->rowPainter()->typingShowsPhoto(); }));
            EXPECT_GT(share(screen, *c.photo), 300) << "the photo is not in the row";
        } else {
            // With no photo expected there is no event to wait for. The events are run once, so
            // that a photo wrongly asked for could turn up, and then neither colour may be found.
            QCoreApplication::processEvents();
            EXPECT_FALSE(screen->rowPainter()->typingShowsPhoto());
            EXPECT_EQ(share(screen, qRgb(255, 0, 0)) + share(screen, qRgb(0, 0, 255)), 0);
        }
        EXPECT_FALSE(test::saveScreenshot(root.get(), QStringLiteral("chat_typing_photo_%1").arg(&c - cases)).isEmpty());
        // Typing is ended before the screen closes. The second and third cases use the same group,
        // so Bob must not still count as typing when the third one opens.
        events->publishTyping(TypingUpdate{false, c.typing.phone, c.typing.roomId});
        root->navigator()->pop();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The count appears in brackets from two waiting tasks on. For 0 and 1 the text is the same and
// has no number. The function is static, so no window or fixture is needed.
TEST(OfflineOutboxBannerTest, CountsThisChatsTasksFromTwoOn) {
    const AppLocalizations en = AppLocalizationsEn();
    const AppLocalizations cs = AppLocalizationsCs();
    EXPECT_EQ(OfflineOutboxBanner::textFor(0, en), QStringLiteral("Waiting for a connection, it will send by itself."));
    EXPECT_EQ(OfflineOutboxBanner::textFor(1, en), QStringLiteral("Waiting for a connection, it will send by itself."));
    EXPECT_EQ(OfflineOutboxBanner::textFor(5, en),
              QStringLiteral("Waiting for a connection (5), it will send by itself."));
    EXPECT_EQ(OfflineOutboxBanner::textFor(2, cs), QStringLiteral("Čeká na připojení (2), odešle se automaticky."));
}

// Among several pinned messages the newest one is shown and the others are counted: with p1 and p2
// pinned the bar shows p2 and "+1". Unpinning p2 brings up p1 and clears the count.
TEST_F(ChatScreenTest, ThePinnedBarShowsTheNewestPinnedAndJumpsToIt) {
    store(QStringLiteral("p1"), kEva, QStringLiteral("first pinned"), 40, true);
    store(QStringLiteral("p2"), kEva, QStringLiteral("second pinned"), 30, true);
    store(QStringLiteral("n"), kEva, QStringLiteral("plain"), 20, true);
    auto *screen = showEvasChat();
    ASSERT_TRUE(test::waitUntil([&] { return screen->listModel()->rowCount() == 3; }));
    auto *pinned = screen->pinnedBar();
    EXPECT_FALSE(pinned->isVisible());
    auto *list = screen->listView();
    QCoreApplication::processEvents();
    // Taken after the events have run, so that this is the settled layout. The bar's arrival is
    // later judged against this rectangle.
    const QRect listBefore = list->geometry();
    auto messages = providers->messageRepository();
    test::waitFor(messages->togglePin(QStringLiteral("p1"), kEva, true));
    test::waitFor(messages->togglePin(QStringLiteral("p2"), kEva, true));
    // The text "+1" appears only once both pins have arrived, so waiting for it avoids checking
    // the state between the two.
    ASSERT_TRUE(test::waitUntil([&] { return pinned->moreText() == QStringLiteral("+1"); }));
    EXPECT_EQ(pinned->shownText(), QStringLiteral("Pinned message: second pinned"));
    EXPECT_TRUE(pinned->isVisible());
    QCoreApplication::processEvents();
    // It lies over the list's top edge, full width, and moves nothing; the
    // list keeps its rows clear of it.
    EXPECT_EQ(list->geometry(), listBefore) << "the bar pushed the list";
    EXPECT_EQ(pinned->geometry().topLeft(), list->geometry().topLeft());
    EXPECT_EQ(pinned->width(), list->width());
    EXPECT_GT(pinned->height(), 0);
    // The list itself does not shrink. It keeps a space as tall as the bar at its top, so that
    // rows can be scrolled clear of it.
    EXPECT_EQ(list->topInset(), pinned->height());
    EXPECT_FALSE(test::saveScreenshot(root.get(), QStringLiteral("chat_pinned_in_screen")).isEmpty());
    // The search bar moves the list down, and the bar with it.
    screen->toggleSearch();
    QCoreApplication::processEvents();
    EXPECT_GT(list->geometry().top(), listBefore.top());
    EXPECT_EQ(pinned->geometry().top(), list->geometry().top());
    screen->toggleSearch();

    pinned->onUnpin(QStringLiteral("p2"));
    ASSERT_TRUE(test::waitUntil([&] { return pinned->shownText() == QStringLiteral("Pinned message: first pinned"); }));
    EXPECT_EQ(pinned->moreText(), QString());
    // With no pinned message left the bar goes, and the room kept for it too.
    pinned->onUnpin(QStringLiteral("p1"));
    ASSERT_TRUE(test::waitUntil([&] { return pinned->isHidden(); }));
    EXPECT_EQ(list->topInset(), 0);
}

// The bar lies over the list: the chat's first message, scrolled to the top,
// and the message a tap on the bar jumps to both stand whole below it. The
// jump's target is nearly as tall as the list, so centred in the whole list
// it would start under the bar.
TEST_F(ChatScreenTest, UnderThePinnedBarTheFirstMessageAndAJumpsTargetStandWhole) {
    // Eight lines make one tall row, and as the oldest message it ends up at the very top of the
    // list. The 40 newer lines put it off screen when the chat opens.
    QStringList lines;
    for (int line = 1; line <= 8; ++line) lines << QStringLiteral("plan line %1").arg(line);
    store(QStringLiteral("plan"), kEva, lines.join(QLatin1Char('\n')), 900, true);
    for (int i = 0; i < 40; ++i)
        store(QStringLiteral("f%1").arg(i, 2, 10, QLatin1Char('0')), kEva, QStringLiteral("line %1").arg(i), 800 - i, true);
    auto *screen = showEvasChat();
    ASSERT_TRUE(test::waitUntil([&] { return screen->listModel()->rowCount() == 41; }));
    test::waitFor(providers->messageRepository()->togglePin(QStringLiteral("plan"), kEva, true));
    auto *pinned = screen->pinnedBar();
    ASSERT_TRUE(test::waitUntil([&] { return pinned->isVisible(); }));
    auto *list = screen->listView();
    auto *viewport = list->viewport();
    // A row's place on the screen, and the part of the list under the bar.
    const auto shownAt = [&](const QString &id) -> std::optional<QRect> {
        // Rows are measured in the viewport and the bar in the screen. Both are brought into
        // screen coordinates here, because comparing them directly would be off by the viewport's
        // position.
        const auto rect = list->rowRect(screen->listModel()->rowOfId(id));
        if (!rect) return std::nullopt;
        return QRect(viewport->mapTo(screen, rect->topLeft()), rect->size());
    };
    const auto underBar = [&] {
        // Cuts the strip under the bar off the visible list. With the viewport's top at 60 and the
        // bar covering 60 to 99, the cut is 99 + 1 - 60 = 40 pixels; the 1 is there because
        // QRect::bottom() is the last pixel inside.
        const QRect shown(viewport->mapTo(screen, QPoint(0, 0)), viewport->size());
        return shown.adjusted(0, pinned->geometry().bottom() + 1 - shown.top(), 0, 0);
    };

    // Rows measured on the way up make the extent grow: up until it stays.
    for (double extent = -1; extent != list->maxScrollExtent();) {
        // The starting value of -1 differs from any real extent, so the list jumps at least once.
        // The loop ends when a jump leaves the extent as it was, which means no row above still
        // had to be measured.
        extent = list->maxScrollExtent();
        list->jumpTo(extent);
    }
    QCoreApplication::processEvents();
    const auto first = shownAt(QStringLiteral("plan"));
    ASSERT_TRUE(first);
    EXPECT_TRUE(underBar().contains(*first)) << "the first message at the top: " << first->y() << " under the bar ending at "
                                            << pinned->geometry().bottom();
    EXPECT_FALSE(test::saveScreenshot(root.get(), QStringLiteral("chat_pinned_first_message")).isEmpty());
    // The newest button stands at its corner of the body, whatever lies over the list.
    const QRect body = screen->rect().adjusted(0, screen->header()->geometry().bottom() + 1, 0, 0);
    auto *fab = screen->scrollToBottomFab();
    ASSERT_TRUE(fab->isVisible());
    EXPECT_EQ(fab->geometry().right(), body.right() - ChatScrollToBottomFab::kRight);
    EXPECT_EQ(fab->geometry().bottom(), body.bottom() - ChatScrollToBottomFab::kBottom);

    // The list as tall as the message, the bar and 10 pixels more.
    const int rowHeight = first->height();
    // Back at the newest end, so that the tall message is far off screen again and the jump has to
    // travel to it.
    list->jumpTo(0);
    // The window changes by the wanted viewport height minus the current one, since the header and
    // the composer keep their heights. With a window of 700, a viewport of 560 and a wanted 250,
    // the new height is 700 + 250 - 560 = 390.
    root->resize(700, root->height() + rowHeight + pinned->height() + 10 - viewport->height());
    QCoreApplication::processEvents();
    // This height is what makes the case sharp. With a bar of 40 pixels, a row centred in the
    // whole list would start at (40 + 10) / 2 = 25, under the bar; centred in the free part it
    // starts at 45.
    ASSERT_EQ(viewport->height(), rowHeight + pinned->height() + 10);
    // The target must not be built when the jump begins, so the jump cannot simply use a known
    // position.
    ASSERT_FALSE(list->isBuilt(MessageListModel::kRowKeyPrefix + QStringLiteral("plan")));

    test::click(pinned, pinned->rect().center());
    // Waiting first for the highlight to come and then for it to go tells a finished jump from one
    // that has not begun.
    ASSERT_TRUE(test::waitUntil([&] { return screen->jumper()->highlighted() == QStringLiteral("plan"); }));
    // The highlight goes well after the scroll has ended.
    ASSERT_TRUE(test::waitUntil([&] { return !screen->jumper()->highlighted(); }));
    const auto target = shownAt(QStringLiteral("plan"));
    ASSERT_TRUE(target);
    EXPECT_TRUE(underBar().contains(*target)) << "the jump's target starts at " << target->y()
                                             << ", under the bar ending at " << pinned->geometry().bottom();
    EXPECT_FALSE(test::saveScreenshot(root.get(), QStringLiteral("chat_pinned_jumped")).isEmpty());
}

// The moving background repaints the list many times a second: a repaint
// draws the bubbles it has, and builds a row's bubble again only once its
// message or what bubbles are built with changed. Each build of a poll's
// bubble writes one debug line.
TEST_F(ChatScreenTest, RepaintsKeepTheRowsBubblesUntilWhatTheyShowChanges) {
    // The start of the log line written when this poll's bubble is built. Counting the lines that
    // contain it counts the builds.
    const QString building = QStringLiteral("[Velorin Poll] Building messageId=lunch");
    PollData poll;
    poll.question = QStringLiteral("Lunch?");
    poll.options = {PollOption{QStringLiteral("a"), QStringLiteral("Pizza"), {}},
                    PollOption{QStringLiteral("b"), QStringLiteral("Sushi"), {}}};
    auto entry = MessageEntryCompanion::insert(QStringLiteral("lunch"), kEva, kEva, QStringLiteral("[Poll] Lunch?"),
                                               QDateTime::currentMSecsSinceEpoch() - 1000);
    entry.isRead = true;
    entry.pollData = std::optional<PollData>(poll);
    test::waitFor(database->messageDao().insertMessage(entry));
    auto *screen = showEvasChat();
    ASSERT_TRUE(test::waitUntil([&] { return screen->listModel()->rowCount() == 1; }));
    auto *viewport = screen->listView()->viewport();
    // repaint() paints before it returns, unlike update(), which may merge several requests into
    // one. This first paint builds the bubble before the log is captured, so the count below
    // starts from a bubble that already exists.
    viewport->repaint();

    test::LogCapture log;
    for (int frame = 0; frame < 5; ++frame) viewport->repaint();
    EXPECT_EQ(log.count(building), 0) << "a repaint built the bubble again";

    // The vote changes the message: the bubble is built again and shows it.
    poll.options[0].votes = {kBob};
    test::waitFor(database->messageDao().updatePollData(QStringLiteral("lunch"), poll));
    // The vote goes through the database, so the model learns of it later. Painting before that
    // would just show the old bubble again.
    ASSERT_TRUE(test::waitUntil([&] {
        const Message *shown = screen->listModel()->messageAt(0);
        return shown && shown->pollData && !shown->pollData->options.at(0).votes.isEmpty();
    }));
    viewport->repaint();
    // The vote count in the line shows that the bubble was built from the changed message and not
    // merely built once more.
    EXPECT_TRUE(log.contains(building + QStringLiteral(" totalVotes=1")));
    log.clear();
    for (int frame = 0; frame < 5; ++frame) viewport->repaint();
    EXPECT_EQ(log.count(building), 0) << "a repaint after the vote built the bubble again";

    // What bubbles are built with: the text's size and the bubbles' colour.
    const std::vector<std::pair<const char *, std::function<void()>>> changes{
        {"the text scale", [&] { providers->uiSettings()->fontScale().apply(1.3); }},
        {"the colour of others' bubbles", [&] { providers->uiSettings()->otherBubbleColor().apply(QColor(0x33, 0x66, 0x99)); }},
    };
    for (const auto &[what, change] : changes) {
        // The log is emptied before each change, so that a build can be put down to that change.
        // At least one build is asked for and not exactly one, because a change of settings may
        // lead to more than one paint.
        log.clear();
        change();
        viewport->repaint();
        EXPECT_GE(log.count(building), 1) << "a change of " << what << " did not build the bubble again";
    }
}

} // namespace
} // namespace velorin
