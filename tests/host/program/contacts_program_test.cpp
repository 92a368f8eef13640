#include "screen_text.h"
#include "signed_in_program.h"

#include "support/wait_for.h"

using namespace std::chrono_literals;

namespace velorin::host {
namespace {

const QString kGroup = QStringLiteral("Friday team");

class ContactsProgram : public SignedInProgram {
protected:
    // Adds a contact through the add button's menu, typing its name and number.
    void addContact(const QString &name, const QString &number, const QString &shot) {
        const auto dialog = openDialog(QStringLiteral("Add contact manually"), QStringLiteral("New contact"), shot);
        ASSERT_TRUE(dialog) << "no dialog for a new contact";
        // The name field has the focus; the number field is the next one.
        type(name);
        runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Tab")});
        type(number);
        saveScreenAs(shot);
        ASSERT_TRUE(clickPhraseUntil(QStringLiteral("Add"), shot + QStringLiteral("_add"),
                                     [&] { return closed(QStringLiteral("New contact"), shot + QStringLiteral("_closed")); },
                                     *dialog));
    }

    // Whether the list column shows `phrase` now.
    bool listShows(const QString &phrase, const QString &name) {
        const QRect window = windowArea();
        return shows(phrase, name, QRect(window.left(), window.top(), kListWidth, window.height()));
    }

    static constexpr int kListWidth = 440;
    static constexpr int kRowMargin = 16;
    static constexpr int kGreyIcon = 120;
};

TEST_F(ContactsProgram, TwoContactsAreAddedByHandAndAGroupCreatedWithThem) {
    if (checkedInVirtualDisplay()) return;
    ASSERT_NO_FATAL_FAILURE(signIn());
    const auto &petra = contacts()[0];
    const auto &marek = contacts()[1];

    ASSERT_NO_FATAL_FAILURE(openAddMenu(QStringLiteral("Add contact manually"), QStringLiteral("program_add_menu")));
    ASSERT_NO_FATAL_FAILURE(addContact(petra.name, petra.phone, QStringLiteral("program_add_contact")));
    EXPECT_TRUE(waitForScreen([&] { return listShows(petra.name, QStringLiteral("program_contact_added")); }))
        << "the new contact is not listed";

    // A group needs two members.
    ASSERT_NO_FATAL_FAILURE(openAddMenu(QStringLiteral("Add contact manually"), QStringLiteral("program_add_menu_again")));
    ASSERT_NO_FATAL_FAILURE(addContact(marek.name, marek.phone, QStringLiteral("program_add_second_contact")));
    ASSERT_TRUE(waitForScreen([&] { return listShows(marek.name, QStringLiteral("program_contacts_added")); }));

    ASSERT_NO_FATAL_FAILURE(openAddMenu(QStringLiteral("Create a group"), QStringLiteral("program_group_menu")));
    const auto dialog = openDialog(QStringLiteral("Create a group"), QStringLiteral("New group"), QStringLiteral("program_new_group"));
    ASSERT_TRUE(dialog) << "no dialog for a new group";
    type(kGroup);
    // A click on a candidate's name ticks it, as one on its box does.
    for (const auto *member : {&petra, &marek}) {
        const auto name = waitForPhrase(member->name, QStringLiteral("program_new_group_member"), *dialog);
        ASSERT_TRUE(name) << member->name.toStdString() << " is not offered";
        clickAt(name->center());
    }
    saveScreenAs(QStringLiteral("program_new_group"));
    ASSERT_TRUE(clickPhraseUntil(QStringLiteral("Create"), QStringLiteral("program_new_group_create"),
                                 [&] { return closed(QStringLiteral("New group"), QStringLiteral("program_new_group_closed")); },
                                 *dialog));
    ASSERT_TRUE(waitForScreen([&] { return listShows(kGroup, QStringLiteral("program_group_created")); }))
        << "the group the server created is not listed";
}

TEST_F(ContactsProgram, AChatIsArchivedFromItsRowAndRestoredFromTheArchivedPage) {
    if (checkedInVirtualDisplay()) return;
    ASSERT_NO_FATAL_FAILURE(signIn());
    ASSERT_TRUE(contactsWrite()) << "the contacts' messages were not confirmed";
    // Nothing has told the program the names of people who wrote first: a
    // tile is titled with the number then.
    const QString chat = contacts()[0].phone;
    ASSERT_TRUE(waitForScreen([&] { return listShows(chat, QStringLiteral("program_chat_to_archive")); }))
        << "the chat is not listed";

    // The row's menu (a right click on the desktop) archives the chat: it leaves the list.
    const auto row = waitForPhrase(chat, QStringLiteral("program_chat_menu_opener"));
    ASSERT_TRUE(row);
    runTool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(row->center().x()),
                                        QString::number(row->center().y()), QStringLiteral("click"), QStringLiteral("3")});
    ASSERT_TRUE(clickPhraseUntil(QStringLiteral("Archive"), QStringLiteral("program_chat_inline_menu"),
                                 [&] { return !listShows(chat, QStringLiteral("program_chat_archived")); }))
        << "the chat stayed in the list";

    // The archived page, opened from the drawer, lists it and restores it.
    ASSERT_NO_FATAL_FAILURE(openDrawer(QStringLiteral("program_archive_drawer")));
    // The drawer closes and the page, covering the window's other pane, lists the chat.
    ASSERT_TRUE(clickPhraseUntil(QStringLiteral("Archived"), QStringLiteral("program_archive_drawer_row"), [&] {
        return !shows(QStringLiteral("Vyber si konverzaci ze seznamu"), QStringLiteral("program_archived_page_opening"));
    })) << "the archived page did not open";
    ASSERT_TRUE(waitForScreen([&] { return shows(chat, QStringLiteral("program_archived_page")); }))
        << "the archived page does not list the chat (or the drawer stayed over it)";
    const auto archived = waitForPhrase(chat, QStringLiteral("program_archived_page"));
    ASSERT_TRUE(archived);
    // The grey unarchive button ends the row.
    const QRect window = windowArea();
    const auto unarchive = rightmostIcon(screenshotPath(QStringLiteral("program_archived_page")),
                                         QRect(window.left(), archived->top() - kRowMargin, window.width(),
                                               archived->height() + 2 * kRowMargin),
                                         kGreyIcon);
    ASSERT_TRUE(unarchive) << "no unarchive button in the row";
    clickAt(*unarchive);
    EXPECT_TRUE(waitForScreen(
        [&] { return shows(QStringLiteral("No archived conversations."), QStringLiteral("program_chat_unarchived")); }))
        << "the chat stayed on the archived page";

    // Back (Esc on the desktop) on the main screen, the chat is listed again.
    runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});
    EXPECT_TRUE(waitForScreen([&] { return listShows(chat, QStringLiteral("program_chat_restored")); }))
        << "the restored chat is not listed";
}

} // namespace
} // namespace velorin::host
