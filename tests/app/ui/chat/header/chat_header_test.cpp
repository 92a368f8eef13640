/*
 * Checks the header above a chat for a person and for a group: title, typing line, online dot,
 * call buttons, search controls and menu. The fixture builds the widget with callbacks that each
 * append a word to one list, calls. A test then passes in a state, taps child widgets found by
 * their object names and reads the list. Header buttons and menu entries write to the same list,
 * so it shows what was called and in which order. Which entries the menu offers is tested apart,
 * without a window.
 */
#include "l10n/app_localizations.h"
#include "support/fakes/fake_media_cache.h"
#include "support/overlay_fixture.h"
#include "support/screenshot.h"
#include "ui/chat/header/chat_header.h"
#include "ui/chat/header/chat_header_avatar.h"
#include "ui/chat/header/chat_header_overflow_menu.h"
#include "ui/components/overlay.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>
#include <gtest/gtest.h>

namespace velorin {
namespace {

using Kind = ChatHeaderMenuEntry::Kind;

// The chat ids of a person and of a group, which also serve as the title when a name is empty.
const QString kPhone = QStringLiteral("420777123456");
const QString kGroup = QStringLiteral("group_family");
const QString kPhotoUrl = QStringLiteral("https://server.example/api/uploads/eva.jpg");

// Every action the menu can have, each counting its calls under its kind.
ChatHeaderMenuActions allMenuActions(QList<QString> *calls) {
    // Each action keeps the pointer to the list and not a copy, so the list must outlive the
    // actions. The name can be held as a bare pointer because string literals last as long as the
    // program.
    auto note = [calls](const char *name) { return [calls, name] { calls->append(QString::fromUtf8(name)); }; };
    ChatHeaderMenuActions actions;
    actions.onShareLocation = note("location");
    actions.onMediaGallery = note("gallery");
    actions.onDocuments = note("documents");
    actions.onToggleSearch = note("search");
    actions.onSafetyNumber = note("safety");
    actions.onGroupSettings = note("settings");
    actions.onCreatePoll = note("poll");
    actions.onCreateEvent = note("event");
    actions.onGroupMembers = note("members");
    actions.onAddMember = note("add");
    actions.onLeaveGroup = note("leave");
    return actions;
}

// Keeps the order of the entries, so comparing the result checks their sequence and the places of
// the dividers too.
QList<Kind> kindsOf(const QList<ChatHeaderMenuEntry> &entries) {
    QList<Kind> kinds;
    for (const auto &entry : entries) kinds.append(entry.kind);
    return kinds;
}

// Holds the list that the callbacks fill. It is not emptied between taps, so each check sees
// everything called since the test began.
class ChatHeaderTest : public test::OverlayFixture {
protected:
    ChatHeaderTest() : test::OverlayFixture(QSize(700, 500)) {}

    // Each call adds another header to root at the same place and leaves the earlier ones there.
    // Tests may still use an older one, since tap sends its events straight to the widget.
    ChatHeader *header(ChatHeaderIdentity identity, AppLocalizations strings = AppLocalizationsEn()) {
        ChatHeaderServices services;
        services.mediaCache = cache;
        services.overlays = &host;
        services.typography = &typo();
        services.strings = std::move(strings);
        ChatHeaderActions actions;
        actions.onBack = [this] { calls.append(QStringLiteral("back")); };
        actions.onAudioCall = [this] { calls.append(QStringLiteral("audio")); };
        actions.onVideoCall = [this] { calls.append(QStringLiteral("video")); };
        actions.onPreviousResult = [this] { calls.append(QStringLiteral("previous")); };
        actions.onNextResult = [this] { calls.append(QStringLiteral("next")); };
        actions.onShowPhoto = [this](const QString &url) { calls.append(QStringLiteral("photo ") + url); };
        // The menu's actions write into the same list as the header's own, so a test can compare
        // one sequence for both.
        actions.menu = allMenuActions(&calls);
        auto *shown = new ChatHeader(std::move(services), std::move(identity), std::move(actions), &root);
        shown->setBackgroundColor(QColor(0x10, 0x20, 0x40));
        shown->setGeometry(0, 0, root.width(), ChatHeader::kHeight);
        shown->show();
        QCoreApplication::processEvents();
        return shown;
    }

    // No photo is an empty optional, which is not the same as an address that is an empty string.
    // The last field marks a group.
    static ChatHeaderIdentity person(const QString &name, std::optional<QString> photoUrl = std::nullopt) {
        return {name, kPhone, std::move(photoUrl), false};
    }
    static ChatHeaderIdentity group(const QString &name) { return {name, kGroup, std::nullopt, true}; }

    // A press and release at the widget's middle, as a mouse gives them.
    static void tap(QWidget *widget) {
        // The widget must not be null: a child that findChild did not find would crash here and
        // not fail a check.
        const QPointF at = QRectF(widget->rect()).center();
        const QPointF global = widget->mapToGlobal(at);
        QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(widget, &press);
        // On release the left button is the one that changed, but no button is held any longer,
        // hence NoButton for the state.
        QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(widget, &release);
        QCoreApplication::processEvents();
    }

    // The test and the header's services share ownership of this cache, a fake that stands in for
    // the real one.
    std::shared_ptr<test::FakeMediaCache> cache = std::make_shared<test::FakeMediaCache>();
    QList<QString> calls;
};

// An empty name falls back to the id, for a person and for a group alike.
TEST_F(ChatHeaderTest, AnEmptyNameShowsTheChatsId) {
    EXPECT_EQ(header(person(QStringLiteral("Eva")))->title(), QStringLiteral("Eva"));
    EXPECT_EQ(header(person(QString()))->title(), kPhone);
    EXPECT_EQ(header(group(QString()))->title(), kGroup);
}

TEST_F(ChatHeaderTest, TypingShowsItsLineInTheUiLanguage) {
    auto *english = header(person(QStringLiteral("Eva")));
    // Before any state is set nobody is typing, and the text is empty.
    EXPECT_EQ(english->typingText(), QString());
    english->setState({.isTyping = true});
    EXPECT_EQ(english->typingText(), QStringLiteral("typing…"));
    EXPECT_TRUE(english->findChild<QLabel *>(QStringLiteral("chatTyping"))->isVisible());
    auto *czech = header(person(QStringLiteral("Eva")), AppLocalizationsCs());
    czech->setState({.isTyping = true});
    // The two languages end differently: English with the single ellipsis character, Czech with
    // three full stops. The comparison is exact, so they must not be swapped.
    EXPECT_EQ(czech->typingText(), QStringLiteral("píše..."));
}

TEST_F(ChatHeaderTest, AGroupNeverShowsTheOnlineDotNorCallButtons) {
    auto *eva = header(person(QStringLiteral("Eva")));
    EXPECT_FALSE(eva->avatar()->showsOnlineDot());
    // The dot follows the state: it was off before this call, so the check below cannot pass by
    // default.
    eva->setState({.isOnline = true});
    EXPECT_TRUE(eva->avatar()->showsOnlineDot());
    EXPECT_NE(eva->findChild<QToolButton *>(QStringLiteral("chatVoiceCall")), nullptr);
    tap(eva->findChild<QToolButton *>(QStringLiteral("chatVideoCall")));
    EXPECT_EQ(calls, QList<QString>{QStringLiteral("video")});
    test::saveScreenshot(eva, QStringLiteral("chat_header_person_online"));

    auto *family = header(group(QStringLiteral("Family")));
    // The group is told that it is online, so the missing dot comes from its being a group and not
    // from the state.
    family->setState({.isOnline = true, .isTyping = true});
    EXPECT_FALSE(family->avatar()->showsOnlineDot());
    // A group's call buttons are not hidden but never created, so the lookup by name returns null.
    EXPECT_EQ(family->findChild<QToolButton *>(QStringLiteral("chatVoiceCall")), nullptr);
    EXPECT_EQ(family->findChild<QToolButton *>(QStringLiteral("chatVideoCall")), nullptr);
    EXPECT_NE(family->findChild<QToolButton *>(QStringLiteral("chatMenuButton")), nullptr);
    test::saveScreenshot(family, QStringLiteral("chat_header_group_typing"));
}

TEST_F(ChatHeaderTest, SearchingShowsTheCounterAndEnablesStepsOnlyWithMatches) {
    auto *shown = header(person(QStringLiteral("Eva")));
    auto *previous = shown->findChild<QToolButton *>(QStringLiteral("chatSearchPrevious"));
    auto *next = shown->findChild<QToolButton *>(QStringLiteral("chatSearchNext"));
    auto *counter = shown->findChild<QLabel *>(QStringLiteral("chatSearchCounter"));
    auto *menu = shown->findChild<QToolButton *>(QStringLiteral("chatMenuButton"));
    // Children can be found while hidden, so one set of pointers serves the test before and during
    // the search.
    EXPECT_FALSE(previous->isVisible());
    EXPECT_TRUE(menu->isVisible());

    // A search without matches: the counter stays hidden and empty, and both step buttons are
    // disabled, as there is nothing to step to.
    shown->setState({.isSearching = true});
    EXPECT_FALSE(menu->isVisible()) << "the call buttons and the menu give way to the search";
    EXPECT_FALSE(counter->isVisible());
    EXPECT_EQ(shown->counterText(), QString());
    EXPECT_FALSE(previous->isEnabled());
    EXPECT_FALSE(next->isEnabled());

    // Fields not named here take their defaults, so isSearching is given again. The index counts
    // from 0 and the display from 1: index 1 of 3 reads 2/3.
    shown->setState({.isSearching = true, .searchResultCount = 3, .searchResultIndex = 1});
    EXPECT_EQ(shown->counterText(), QStringLiteral("2/3"));
    EXPECT_TRUE(counter->isVisible());
    EXPECT_EQ(counter->text(), QStringLiteral("2/3"));
    // With matches the steps are enabled, so these taps reach their callbacks; before, both
    // buttons were disabled.
    tap(previous);
    tap(next);
    // Closing the search has no action of its own. It calls the menu's onToggleSearch, which is
    // why the list gets the word for search.
    tap(shown->findChild<QToolButton *>(QStringLiteral("chatSearchClose")));
    EXPECT_EQ(calls, (QList<QString>{QStringLiteral("previous"), QStringLiteral("next"), QStringLiteral("search")}));
    test::saveScreenshot(shown, QStringLiteral("chat_header_search"));
}

TEST_F(ChatHeaderTest, TheAvatarShowsAPhotoLargeOnlyWhenThereIsOne) {
    tap(header(person(QStringLiteral("Eva")))->avatar());
    EXPECT_TRUE(calls.isEmpty()) << "no photo: the tap opens nothing";
    // Here the optional holds a value, but an empty one. A check for the optional alone would take
    // it for a photo and call the action.
    tap(header(person(QStringLiteral("Eva"), QString()))->avatar());
    EXPECT_TRUE(calls.isEmpty()) << "an empty address is no photo";
    tap(header(person(QStringLiteral("Eva"), kPhotoUrl))->avatar());
    // The list holds a single entry, so neither of the two taps before it called anything, and the
    // action received the address unchanged.
    EXPECT_EQ(calls, QList<QString>{QStringLiteral("photo ") + kPhotoUrl});
}

TEST_F(ChatHeaderTest, BackCallsItsAction) {
    tap(header(person(QStringLiteral("Eva")))->findChild<QToolButton *>(QStringLiteral("chatBack")));
    EXPECT_EQ(calls, QList<QString>{QStringLiteral("back")});
}

// The entries follow from the kind of chat and the actions given, so no header or window is
// needed. All actions are set at first, so what is absent from a list is left out because of the
// kind of chat.
TEST(ChatHeaderMenuTest, APersonHasFiveEntriesAndAGroupItsOwnList) {
    QList<QString> calls;
    const auto actions = allMenuActions(&calls);
    // A person gets none of the group's entries, although their actions are set.
    EXPECT_EQ(kindsOf(ChatHeaderOverflowMenu::entries(false, actions)),
              (QList<Kind>{Kind::shareLocation, Kind::mediaGallery, Kind::documents, Kind::search,
                           Kind::safetyNumber}));
    // A group has no safety number. One divider opens its own section and a second sets leaving
    // apart from the rest.
    EXPECT_EQ(kindsOf(ChatHeaderOverflowMenu::entries(true, actions)),
              (QList<Kind>{Kind::shareLocation, Kind::mediaGallery, Kind::documents, Kind::search, Kind::divider,
                           Kind::groupSettings, Kind::createPoll, Kind::createEvent, Kind::groupMembers,
                           Kind::addMember, Kind::divider, Kind::leaveGroup}));

    // Entries whose action this chat or build lacks are left out, the leave's divider with it.
    ChatHeaderMenuActions few;
    few.onToggleSearch = actions.onToggleSearch;
    few.onGroupMembers = actions.onGroupMembers;
    few.onSafetyNumber = actions.onSafetyNumber;
    // The action for the members is set but does not show for a person.
    EXPECT_EQ(kindsOf(ChatHeaderOverflowMenu::entries(false, few)), (QList<Kind>{Kind::search, Kind::safetyNumber}));
    // The safety number does not show for a group. The first divider stays because the members
    // follow it, while the second goes together with the missing leave entry.
    EXPECT_EQ(kindsOf(ChatHeaderOverflowMenu::entries(true, few)),
              (QList<Kind>{Kind::search, Kind::divider, Kind::groupMembers}));
}

TEST_F(ChatHeaderTest, AnEntryClosesTheSheetAndThenActs) {
    auto *shown = header(group(QStringLiteral("Family")));
    tap(shown->findChild<QToolButton *>(QStringLiteral("chatMenuButton")));
    // Exactly one overlay must be open, as the next line takes the first one for the menu's sheet.
    ASSERT_EQ(host.overlays().size(), 1);
    Overlay *sheet = host.overlays().constFirst();
    EXPECT_EQ(sheet->kind(), Overlay::Kind::bottomSheet);
    QStringList texts;
    QPushButton *leave = nullptr;
    // All rows share one object name, so they are told apart by their text. Dividers are not among
    // them: the group's twelve entries give ten rows.
    for (auto *row : sheet->content()->findChildren<QPushButton *>(QStringLiteral("chatMenuEntry"))) {
        texts.append(row->text());
        if (row->text() == QStringLiteral("Leave the group")) leave = row;
    }
    EXPECT_EQ(texts, (QStringList{QStringLiteral("Share location"), QStringLiteral("Media gallery"),
                                  QStringLiteral("Documents"), QStringLiteral("Search in messages"),
                                  QStringLiteral("Group settings"), QStringLiteral("Create a poll"),
                                  QStringLiteral("Create event"), QStringLiteral("Group members"),
                                  QStringLiteral("Add member"), QStringLiteral("Leave the group")}));
    test::saveScreenshot(&root, QStringLiteral("chat_header_group_menu"));
    ASSERT_NE(leave, nullptr);
    // No events are run between this click and the checks, so the sheet has to be dismissed and
    // the action called within the click itself.
    leave->click();
    EXPECT_TRUE(sheet->isDismissed());
    EXPECT_EQ(calls, QList<QString>{QStringLiteral("leave")});
}

} // namespace
} // namespace velorin
