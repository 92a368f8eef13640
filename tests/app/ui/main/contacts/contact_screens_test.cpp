/*
 * Drives the contact dialogs, the inline menu, the pickers and the archived and blocked pages
 * through real widgets, and checks what ends up in the repository, the preferences and the pending
 * actions. A test usually stores contacts, opens a surface, reaches its widgets by object name or
 * button text in the topmost overlay, clicks, and reads the result back through the repository.
 * Writes finish on the event loop, so a check for a change waits until it shows, while a check
 * that nothing changed first lets the queued events run. The phone number is the key that ties a
 * stored contact, the menu's expanded state and the later reads together.
 */
#include "composition/providers/ui_providers.h"
#include "core/utils/async.h"
#include "core/utils/text_editing_controller.h"
#include "data/local/app_database.h"
#include "data/local/daos/pending_actions_dao.h"
#include "data/local/tables/pending_action_table.h"
#include "data/repository/default_contact_repository.h"
#include "support/fakes/manual_clock.h"
#include "support/long_texts.h"
#include "support/registry/registry_fixture.h"
#include "support/screenshot.h"
#include "support/wait_for.h"
#include "ui/components/custom_keyboard_text_field.h"
#include "ui/components/navigator.h"
#include "ui/components/overlay_host.h"
#include "ui/main/contacts/add_contact_flow.h"
#include "ui/main/contacts/archived_contacts_screen.h"
#include "ui/main/contacts/blocked_contacts_screen.h"
#include "ui/main/contacts/category_manager.h"
#include "ui/main/contacts/category_picker.h"
#include "ui/main/contacts/contact_inline_menu.h"
#include "ui/main/contacts/contact_list_page.h"
#include "ui/main/contacts/mute_picker.h"
#include "ui/main/contacts/tap_row.h"
#include "velorin_app.h"

#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <gtest/gtest.h>

namespace velorin {
namespace {

// The fixed moment the tests count from. Message times and mute ends are offsets of it, so no
// expected value depends on the real clock.
const QDateTime kTen(QDate(2026, 5, 4), QTime(10, 0));

// Shared fixture: builds the app root once per test and offers short ways to the topmost overlay
// and to the contact store.
class ContactScreensTest : public test::RegistryRootTest {
protected:
    // The order matters: the registry and the root have to exist before the root is sized and
    // shown, and the context is taken from both, so it comes last.
    void SetUp() override {
        RegistryRootTest::SetUp();
        makeRegistry();
        makeRoot();
        root->resize(480, 820);
        root->show();
        context = ContactUiContext::of(*providers, *root);
    }

    // Gives the content of the overlay opened last, or null when none is open. The answer changes
    // as dialogs open and close, so a pointer kept from an earlier call may belong to an overlay
    // that is no longer on top.
    QWidget *top() const {
        const auto shown = root->overlays()->overlays();
        return shown.isEmpty() ? nullptr : shown.last()->content();
    }
    // The top overlay's button whose text ends with `text`.
    QPushButton *button(const QString &text) const {
        // Needs an open overlay, since top() is dereferenced without a check. Matching the end of
        // the text lets a button carry something in front of its label, and hidden buttons are
        // passed over.
        for (auto *candidate : top()->findChildren<QPushButton *>())
            if (candidate->isVisible() && candidate->text().endsWith(text)) return candidate;
        // Null doubles as the answer "no such button", which the mute picker test relies on to
        // prove that a row is absent.
        return nullptr;
    }
    DefaultContactRepository &contacts() { return *providers->contactRepository(); }
    // Reads the repository anew on each call and blocks until the answer is there, so it can be
    // polled inside a wait. It is empty when no contact has that phone.
    std::optional<Contact> stored(const QString &phone) { return test::waitFor(contacts().getContact(phone)); }
    // Returns only once the write is done, so a screen opened afterwards finds the contact.
    void store(const Contact &contact) { test::waitFor(contacts().upsertContact(contact)); }

    ContactUiContext context;
};

// A contact with just the fields the lists need. An empty name is allowed and makes the lists fall
// back to the phone; tests set flags such as archived or blocked on the returned copy.
Contact person(const QString &phone, const QString &name) {
    Contact contact;
    contact.phone = phone;
    contact.name = name;
    contact.lastMessageTime = kTen;
    return contact;
}

TEST_F(ContactScreensTest, TheAddMenuLeadsToTheAddContactDialogWhichStoresTheNormalisedNumber) {
    AddContactFlow::showAddOptions(*providers, *root);
    ASSERT_TRUE(button(QStringLiteral("Add contact manually")));
    ASSERT_TRUE(button(QStringLiteral("Create a group")));
    ASSERT_TRUE(button(QStringLiteral("Manage categories")));
    EXPECT_FALSE(test::saveScreenshot(root.get(), QStringLiteral("contacts_add_menu")).isEmpty());

    button(QStringLiteral("Add contact manually"))->click();
    // The menu is itself an overlay, so a non-null top() is not enough: the object name tells when
    // the dialog has taken the menu's place.
    ASSERT_TRUE(test::processEventsUntil([&] { return top() && top()->objectName() == "addContactDialog"; }));
    QWidget *dialog = top();
    auto *name = dialog->findChild<CustomKeyboardTextField *>(QStringLiteral("nameField"));
    auto *phone = dialog->findChild<CustomKeyboardTextField *>(QStringLiteral("phoneField"));
    // The spaces around the name are deliberate: the stored name is expected to be trimmed to
    // "Jana".
    name->controller()->setText(QStringLiteral(" Jana "));
    // The number is stored without its prefix and spaces: "+420 777 123 456" becomes "777123456".
    phone->controller()->setText(QStringLiteral("+420 777 123 456"));
    EXPECT_EQ(dialog->findChild<QLabel *>(QStringLiteral("categorySubtitle"))->text(), QStringLiteral("No category"));
    EXPECT_FALSE(test::saveScreenshot(root.get(), QStringLiteral("contacts_add_contact_dialog")).isEmpty());

    button(QStringLiteral("Add"))->click();
    ASSERT_TRUE(test::waitUntil([&] { return stored(QStringLiteral("777123456")).has_value(); }));
    EXPECT_EQ(stored(QStringLiteral("777123456"))->name, QStringLiteral("Jana"));
    // Rules out a second contact under the number with its prefix, which the check of the short
    // form alone would not notice.
    EXPECT_FALSE(stored(QStringLiteral("420777123456")).has_value());
}

TEST_F(ContactScreensTest, ACancelledAddContactDialogStoresNothing) {
    // The task is kept rather than detached, so the test can wait for the whole flow to end after
    // Cancel. Reading the store earlier could miss a write that was still to come.
    auto flow = AddContactFlow::showAddContactDialog(context);
    top()->findChild<CustomKeyboardTextField *>(QStringLiteral("nameField"))->controller()->setText(QStringLiteral("Jana"));
    top()->findChild<CustomKeyboardTextField *>(QStringLiteral("phoneField"))->controller()->setText(QStringLiteral("777123456"));
    button(QStringLiteral("Cancel"))->click();
    test::waitFor(std::move(flow));
    EXPECT_FALSE(stored(QStringLiteral("777123456")).has_value());
}

// Of the four stored contacts only two may be offered: the group and the archived contact must be
// left out of the candidates.
TEST_F(ContactScreensTest, CreateNeedsTwoTickedPersonsAndANameAndWaitsOfflineSayingSo) {
    store(person(QStringLiteral("420111"), QStringLiteral("Jana")));
    Contact older = person(QStringLiteral("420222"), QString());
    // One minute older than Jana, which fixes the expected order: Jana at 10:00 comes before
    // 420222 at 9:59.
    older.lastMessageTime = kTen.addSecs(-60);
    store(older);
    Contact group = person(QStringLiteral("group_1"), QStringLiteral("Chata"));
    group.isGroup = true;
    store(group);
    Contact archived = person(QStringLiteral("420333"), QStringLiteral("Archiv"));
    archived.isArchived = true;
    store(archived);

    detach(AddContactFlow::showCreateGroupDialog(context), "[test]");
    ASSERT_TRUE(test::waitUntil([&] { return top() && top()->objectName() == "createGroupDialog"; }));
    auto *list = top()->findChild<QListWidget *>(QStringLiteral("candidates"));
    QStringList titles;
    for (int i = 0; i < list->count(); ++i) titles.append(list->item(i)->text());
    // The second title is the phone, because that contact was stored with an empty name.
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Jana"), QStringLiteral("420222")}));
    auto *create = top()->findChild<QPushButton *>(QStringLiteral("createButton"));
    auto *name = top()->findChild<CustomKeyboardTextField *>(QStringLiteral("groupNameField"));
    EXPECT_FALSE(create->isEnabled());
    // A click anywhere on a row ticks it, its name included, and a second one unticks it.
    auto clickRow = [&](int row, int x) {
        // A negative x means the middle of the row; otherwise x counts pixels from its left edge,
        // so 12 hits near the start of the row and -1 hits its centre.
        const QRect rect = list->visualItemRect(list->item(row));
        test::click(list->viewport(), QPoint(x < 0 ? rect.center().x() : rect.left() + x, rect.center().y()));
    };
    clickRow(1, -1);
    EXPECT_EQ(list->item(1)->checkState(), Qt::Checked);
    clickRow(1, 12);
    EXPECT_EQ(list->item(1)->checkState(), Qt::Unchecked);
    // Ticks row 1 again before row 0 is touched. This makes the order of ticking the reverse of
    // the order in the list, which the queued members are checked against below.
    clickRow(1, -1);
    name->controller()->setText(QStringLiteral("Výlet"));
    // There is a name now but only one person is ticked, so the button has to stay off until the
    // second tick.
    EXPECT_FALSE(create->isEnabled());
    clickRow(0, -1);
    EXPECT_TRUE(create->isEnabled());
    // Two persons stay ticked while the name is only spaces, which shows that the button judges
    // the trimmed name.
    name->controller()->setText(QStringLiteral("   "));
    EXPECT_FALSE(create->isEnabled());
    name->controller()->setText(QStringLiteral(" Výlet "));
    EXPECT_FALSE(test::saveScreenshot(root.get(), QStringLiteral("contacts_create_group_dialog")).isEmpty());

    create->click();
    // After the click the top overlay may still be the dialog, so the wait goes on until it is a
    // snackbar. Checking top() first also keeps last() from being called on an empty list.
    ASSERT_TRUE(test::waitUntil([&] {
        return top() && top()->findChild<QLabel *>() &&
               root->overlays()->overlays().last()->kind() == Overlay::Kind::snackbar;
    }));
    QStringList texts;
    for (auto *label : top()->findChildren<QLabel *>()) texts.append(label->text());
    EXPECT_TRUE(texts.contains(QStringLiteral("Will be sent when you are online.")));
    const auto queued = test::waitFor(database->pendingActionsDao().getAllPendingActions());
    // Stops the test here when nothing was queued, as the lines below index the first entry.
    ASSERT_EQ(queued.size(), 1);
    EXPECT_EQ(queued[0].actionType, QStringLiteral("create-group"));
    // The members in the order they were ticked.
    EXPECT_EQ(queued[0].actionData, QStringLiteral("{\"name\":\"Výlet\",\"members\":[\"420222\",\"420111\"]}"));
}

// The menu sits in a page of its own here, not in an overlay, so its buttons are looked up on the
// menu itself instead of through button().
TEST_F(ContactScreensTest, TheInlineMenuListsItsEntriesAndArchivesAtOnce) {
    Contact jana = person(QStringLiteral("420111"), QStringLiteral("Jana"));
    jana.category = QStringLiteral("Rodina");
    store(jana);
    // Marks the contact as the expanded one. Without a value set beforehand, the later check that
    // archiving clears it would prove nothing.
    providers->uiSettings()->expandedContactPhone().set(jana.phone);
    auto *menu = new ContactInlineMenu(*providers, *root, jana);
    auto page = test::darkRootWith(menu, QSize(420, 560));
    page->show();
    QStringList labels;
    for (auto *entry : menu->findChildren<QPushButton *>(QStringLiteral("inlineMenuButton"))) labels.append(entry->text());
    EXPECT_EQ(labels, (QStringList{QStringLiteral("Edit the contact"), QStringLiteral("Delete the conversation"),
                                   QStringLiteral("Delete the contact"), QStringLiteral("Block the contact"),
                                   QStringLiteral("Change category"), QStringLiteral("Clear the category"),
                                   QStringLiteral("Mute notifications"), QStringLiteral("Archive"),
                                   QStringLiteral("Cancel")}));
    EXPECT_FALSE(test::saveScreenshot(page.get(), QStringLiteral("contacts_inline_menu")).isEmpty());

    // Index 7 counts from zero in the list checked above, where it is "Archive". A new entry ahead
    // of it shifts this index.
    menu->findChildren<QPushButton *>(QStringLiteral("inlineMenuButton"))[7]->click();
    // Checked without a wait: the menu has to collapse within the click, while the archived flag
    // may reach the store later.
    EXPECT_EQ(providers->uiSettings()->expandedContactPhone().get(), std::nullopt);
    ASSERT_TRUE(test::waitUntil([&] { return stored(jana.phone)->isArchived; }));
}

TEST_F(ContactScreensTest, ARenameOfSpacesKeepsTheMenuOpenAndATrimmedNameIsStoredAsSetByHand) {
    Contact jana = person(QStringLiteral("420111"), QStringLiteral("Jana"));
    store(jana);
    providers->uiSettings()->expandedContactPhone().set(jana.phone);
    auto *menu = new ContactInlineMenu(*providers, *root, jana, root.get());
    // Opens the dialog, types the text and saves. A failed ASSERT leaves only this lambda, not the
    // test. The field is expected to start with "Jana" both times, so the rename to spaces must
    // not have changed what the menu offers.
    auto rename = [&](const QString &text) {
        menu->trigger(ContactMenuAction::editName);
        ASSERT_EQ(top()->objectName(), QStringLiteral("editNameDialog"));
        auto *field = top()->findChild<CustomKeyboardTextField *>(QStringLiteral("nameField"));
        EXPECT_EQ(field->controller()->text(), QStringLiteral("Jana"));
        field->controller()->setText(text);
        top()->findChild<QPushButton *>(QStringLiteral("saveName"))->click();
    };
    // Once the dialog's end has run on, a write would be ahead of the read
    // below.
    rename(QStringLiteral("   "));
    ASSERT_TRUE(test::waitForQueuedEvents());
    EXPECT_EQ(stored(jana.phone)->name, QStringLiteral("Jana"));
    // The phone is still the expanded one, so a rejected name leaves the menu open for another
    // try.
    EXPECT_EQ(providers->uiSettings()->expandedContactPhone().get(), jana.phone);

    rename(QStringLiteral("  Jana Nová "));
    ASSERT_TRUE(test::waitUntil([&] { return stored(jana.phone)->name == QStringLiteral("Jana Nová"); }));
    // The flag is read only after the new name has arrived, so it belongs to the same saved state.
    EXPECT_TRUE(stored(jana.phone)->isManualName);
    ASSERT_TRUE(test::waitUntil([&] { return !providers->uiSettings()->expandedContactPhone().get().has_value(); }));
}

// A name another party chose can be a megabyte: the rename field shows a
// bounded start of it, and Save without a change keeps the name whole.
TEST_F(ContactScreensTest, AMegabyteLongNameOpensForRenamingWithinTheBoundAndStaysWholeWhenSavedUnchanged) {
    // A fixed size, the same as in the archived page's test with long names, so both paint an area
    // of equal size.
    root->resize(800, 600);
    root->show();
    for (const auto &[name, text] : test::longTexts()) {
        SCOPED_TRACE(name);
        // Each round builds the contact anew under the same phone, so the flag set by the previous
        // round's save is not carried over in this object.
        Contact contact = person(QStringLiteral("420111"), text);
        store(contact);
        auto *menu = new ContactInlineMenu(*providers, *root, contact, root.get());
        // Opening the dialog and painting it are passed as two steps, and the slowest one is held
        // against the bound. The grab renders the widgets at once, so the cost of painting falls
        // inside the measurement.
        const double ms = test::longestThreadCpuMsOf({
            [&] { menu->trigger(ContactMenuAction::editName); },
            [&] { root->grab(); },
        });
        EXPECT_LT(ms, test::kUiThreadBoundMs);
        ASSERT_EQ(top()->objectName(), QStringLiteral("editNameDialog"));
        auto *field = top()->findChild<CustomKeyboardTextField *>(QStringLiteral("nameField"));
        // The last character is left out of the comparison, so the field may end in one character
        // that is not part of the name. Everything before it has to be a true start of the name.
        EXPECT_TRUE(text.startsWith(field->controller()->text().chopped(1)));
        top()->findChild<QPushButton *>(QStringLiteral("saveName"))->click();
        // The flag turning true is the sign that the save has landed. The name itself cannot serve
        // as that sign, because it is expected to stay as it was apart from outer spaces.
        ASSERT_TRUE(test::waitUntil([&] { return stored(contact.phone)->isManualName; }));
        EXPECT_EQ(stored(contact.phone)->name, text.trimmed());
    }
}

TEST_F(ContactScreensTest, MutingTakesTheEndFromTheOpeningAndADismissedPickerWritesNothing) {
    Contact jana = person(QStringLiteral("420111"), QStringLiteral("Jana"));
    // The mute ends at 10:10, ten minutes after the clock's start, so the contact counts as muted
    // when the menu opens.
    jana.mutedUntil = kTen.addSecs(600);
    store(jana);
    providers->uiSettings()->expandedContactPhone().set(jana.phone);
    auto clock = std::make_shared<test::ManualClock>(kTen.toMSecsSinceEpoch());
    auto *menu = new ContactInlineMenu(*providers, *root, jana, root.get());
    menu->setClock(clock);
    // This contact has no category, so the entry for clearing one is absent and the mute entry
    // stands at index 5. In the menu test above, with a category, it stands at 6.
    EXPECT_EQ(menu->entries()[5].label, QStringLiteral("Change the mute"));

    menu->trigger(ContactMenuAction::mute);
    ASSERT_TRUE(top() && top()->objectName() == "mutePicker");
    EXPECT_TRUE(button(QStringLiteral("Unmute")));
    root->back();
    // Gives a wrongly started write the chance to run, so that the unchanged mute end below means
    // something.
    ASSERT_TRUE(test::waitForQueuedEvents());
    EXPECT_EQ(stored(jana.phone)->mutedUntil, kTen.addSecs(600));
    EXPECT_EQ(providers->uiSettings()->expandedContactPhone().get(), jana.phone);

    menu->trigger(ContactMenuAction::mute);
    EXPECT_FALSE(test::saveScreenshot(root.get(), QStringLiteral("contacts_mute_picker")).isEmpty());
    // Five minutes pass while the picker is open. The hour still counts from the opening at 10:00,
    // so the end is 11:00 and not 11:05.
    clock->advance(5 * 60 * 1000);
    button(QStringLiteral("1 hour"))->click();
    ASSERT_TRUE(test::waitUntil([&] { return stored(jana.phone)->mutedUntil == kTen.addSecs(3600); }));
    EXPECT_EQ(providers->uiSettings()->expandedContactPhone().get(), std::nullopt);
}

TEST_F(ContactScreensTest, AnUnmutedChatHasNoUnmuteRowAndUnmuteAnswersNoEnd) {
    // Opens the picker directly, without a menu or a contact, so its answer can be checked on its
    // own with kTen as the current time.
    auto open = [&](bool muted) {
        auto task = showMutePicker(root->overlays(), root->typography(), AppLocalizationsEn(), kTen, muted);
        return task;
    };
    auto unmuted = open(false);
    EXPECT_FALSE(button(QStringLiteral("Unmute")));
    button(QStringLiteral("Indefinitely"))->click();
    const auto forever = test::waitFor(std::move(unmuted));
    ASSERT_TRUE(forever.has_value());
    // Muting without an end is stored as a special value, since an empty end already means not
    // muted.
    EXPECT_EQ(forever->until, Contact::indefiniteMuteSentinel());

    auto muted = open(true);
    button(QStringLiteral("Unmute"))->click();
    const auto unmute = test::waitFor(std::move(muted));
    ASSERT_TRUE(unmute.has_value());
    // There are two levels of optional: the answer itself is present, and the end inside it is
    // empty. A caller must not take this for a picker that gave no answer.
    EXPECT_EQ(unmute->until, std::nullopt);
}

TEST_F(ContactScreensTest, ThePickerStoresANewNameWithItsColourOnEnterAndAKnownNameOnlySelects) {
    providers->uiSettings()->knownCategories().apply({QStringLiteral("Práce")});
    auto picking = showCategoryPicker(context, std::nullopt);
    auto *field = top()->findChild<CustomKeyboardTextField *>(QStringLiteral("newCategoryField"));
    field->controller()->setText(QStringLiteral(" Rodina "));
    auto circles = top()->findChildren<QPushButton *>(QStringLiteral("paletteCircle"));
    // Guards the indexing below, here and in the later palettes that take a circle by its
    // position.
    ASSERT_EQ(circles.size(), 8);
    circles[0]->click();
    // The second click replaces the first choice: two circles are clicked, yet one colour entry is
    // stored for the category.
    circles[2]->click();
    EXPECT_FALSE(test::saveScreenshot(root.get(), QStringLiteral("contacts_category_picker")).isEmpty());
    // Submitting the field stands for the Enter key and takes the same path as adding: it stores
    // the trimmed name and ends the picker with it.
    field->controller()->submit();
    const auto choice = test::waitFor(std::move(picking));
    ASSERT_TRUE(choice.has_value());
    EXPECT_EQ(choice->name, QStringLiteral("Rodina"));
    EXPECT_EQ(preferences->getStringList(QStringLiteral("contact_categories")),
              (QStringList{QStringLiteral("Práce"), QStringLiteral("Rodina")}));
    EXPECT_EQ(preferences->getStringList(QStringLiteral("contact_category_colors")),
              QStringList{QStringLiteral("Rodina::4291176488")});

    // The selected circle tapped again leaves no colour; a known name selects.
    auto again = showCategoryPicker(context, QStringLiteral("Rodina"));
    top()->findChild<CustomKeyboardTextField *>(QStringLiteral("newCategoryField"))->controller()->setText(QStringLiteral("Práce"));
    auto palette = top()->findChildren<QPushButton *>(QStringLiteral("paletteCircle"));
    // A colour chosen together with a known name is dropped. "Práce" is only selected, and the
    // colour list below still holds the single entry for "Rodina".
    palette[3]->click();
    top()->findChild<QPushButton *>(QStringLiteral("addCategory"))->click();
    EXPECT_EQ(test::waitFor(std::move(again))->name, QStringLiteral("Práce"));
    EXPECT_EQ(preferences->getStringList(QStringLiteral("contact_category_colors")),
              QStringList{QStringLiteral("Rodina::4291176488")});

    auto none = showCategoryPicker(context, QStringLiteral("Rodina"));
    const auto rows = top()->findChildren<TapRow *>(QStringLiteral("categoryRow"));
    // The row without a category comes first, then the known ones in the order they were added:
    // "Práce" at 1 and "Rodina" at 2. The tick is on row 2 because "Rodina" was passed as the
    // current category.
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0]->findChild<QLabel *>(QStringLiteral("categoryName"))->text(), QStringLiteral("No category"));
    EXPECT_FALSE(rows[0]->findChild<QLabel *>(QStringLiteral("tick")));
    EXPECT_TRUE(rows[2]->findChild<QLabel *>(QStringLiteral("tick")));
    rows[0]->click();
    const auto cleared = test::waitFor(std::move(none));
    ASSERT_TRUE(cleared.has_value());
    // A choice with no name means clear the category, whereas a dismissed picker, checked below,
    // gives no choice at all. Mixing the two up would wipe a category on a plain back.
    EXPECT_EQ(cleared->name, std::nullopt);

    auto dismissed = showCategoryPicker(context, std::nullopt);
    root->back();
    EXPECT_FALSE(test::waitFor(std::move(dismissed)).has_value());
}

TEST_F(ContactScreensTest, TheManagerAddsRecoloursAndDeletesCategories) {
    detach(showManageCategoriesDialog(context, providers->contactRepository()), "[test]");
    // The cast is unchecked and there is no wait before it, so the sheet has to be the overlay's
    // content as soon as the call above returns.
    auto *manager = static_cast<CategoryManagerSheet *>(top());
    EXPECT_TRUE(manager->findChild<QLabel *>(QStringLiteral("noCategories")));
    auto *field = manager->findChild<CustomKeyboardTextField *>(QStringLiteral("newCategoryField"));
    for (const char *name : {"Rodina", "Práce", "Škola"}) {
        field->controller()->setText(QString::fromUtf8(name));
        manager->addCategory();
        // An emptied field is the sign that the name was accepted. The duplicate below leaves its
        // text in place and the count at 3.
        EXPECT_EQ(field->controller()->text(), QString());
    }
    field->controller()->setText(QStringLiteral("Rodina"));
    manager->addCategory();
    EXPECT_EQ(field->controller()->text(), QStringLiteral("Rodina"));
    EXPECT_EQ(providers->uiSettings()->knownCategories().get().size(), 3);

    // Index 1 is "Práce", the second name added. The buttons are looked up again for each click
    // instead of being kept.
    manager->findChildren<QPushButton *>(QStringLiteral("categoryColour"))[1]->click();
    ASSERT_EQ(top()->objectName(), QStringLiteral("colourDialog"));
    EXPECT_FALSE(test::saveScreenshot(root.get(), QStringLiteral("contacts_colour_dialog")).isEmpty());
    top()->findChildren<QPushButton *>(QStringLiteral("paletteCircle"))[4]->click();
    EXPECT_TRUE(test::waitUntil([&] {
        return providers->uiSettings()->categoryColors().get().value(QStringLiteral("Práce")) == qint64(0xFF6A1B9A);
    }));
    manager->findChildren<QPushButton *>(QStringLiteral("categoryColour"))[1]->click();
    // Closes just the colour dialog; the manager under it stays open and is used further on. The
    // colour set before must survive this dismissal.
    root->back();
    ASSERT_TRUE(test::waitForQueuedEvents());
    EXPECT_EQ(providers->uiSettings()->categoryColors().get().value(QStringLiteral("Práce")), qint64(0xFF6A1B9A));
    EXPECT_FALSE(test::saveScreenshot(root.get(), QStringLiteral("contacts_category_manager")).isEmpty());

    Contact jana = person(QStringLiteral("420111"), QStringLiteral("Jana"));
    jana.category = QStringLiteral("Práce");
    store(jana);
    manager->findChildren<QPushButton *>(QStringLiteral("deleteCategory"))[1]->click();
    ASSERT_EQ(top()->objectName(), QStringLiteral("deleteCategoryDialog"));
    button(QStringLiteral("Delete"))->click();
    // Deleting a category also takes it off the contacts that carry it. The known names and the
    // colours are read straight after this wait, so they have to be updated by the time the
    // contact is.
    ASSERT_TRUE(test::waitUntil([&] { return !stored(jana.phone)->category.has_value(); }));
    EXPECT_EQ(providers->uiSettings()->knownCategories().get(),
              (QStringList{QStringLiteral("Rodina"), QStringLiteral("Škola")}));
    EXPECT_TRUE(providers->uiSettings()->categoryColors().get().isEmpty());
}

// What the page's rows show, title and subtitle, one line per row.
QStringList shownRows(ContactListPage *page) {
    QStringList rows;
    for (int row = 0; row < page->rows()->rowCount(); ++row) {
        // Reads the look the model hands to the delegate, not the painted text. The title is
        // therefore complete even where the painting would cut it short.
        const auto look = page->rows()->index(row).data(ContactRowsModel::LookRole).value<ContactRowLook>();
        rows.append(look.subtitle.isEmpty() ? look.title : look.title + QStringLiteral(" / ") + look.subtitle);
    }
    return rows;
}

// Taps the row's trailing control, or the row elsewhere.
void tapRow(ContactListPage *page, int row, bool onTrailing) {
    auto *view = page->findChild<QListView *>(QStringLiteral("contactRows"));
    const QModelIndex index = page->rows()->index(row);
    const QRect rect = view->visualRect(index);
    const auto look = index.data(ContactRowsModel::LookRole).value<ContactRowLook>();
    // The delegate is asked for the control's place with the same row rectangle, font and look, so
    // the click follows the layout. Otherwise the click lands a third of the way in: on a row 480
    // wide that starts at 0, at x 160.
    const QPoint at = onTrailing ? page->delegate()->trailingRect(rect, view->font(), look).center()
                                 : QPoint(rect.left() + rect.width() / 3, rect.center().y());
    test::click(view->viewport(), at);
}

TEST_F(ContactScreensTest, TheArchivedPageFollowsTheStoreAndTheBlockedPageShowsThePhoneOfANamedContact) {
    Contact jana = person(QStringLiteral("420111"), QStringLiteral("Jana"));
    jana.isArchived = true;
    jana.category = QStringLiteral("Rodina");
    Contact group = person(QStringLiteral("group_1"), QStringLiteral("Chata"));
    group.isGroup = true;
    group.isArchived = true;
    // One minute older than Jana, which puts the group in the second row.
    group.lastMessageTime = kTen.addSecs(-60);
    store(jana);
    store(group);
    auto *archived = new ArchivedContactsScreen(*providers, *root);
    root->navigator()->push(archived);
    ASSERT_TRUE(test::waitUntil([&] { return archived->page()->body() == ContactListPage::Body::list; }));
    EXPECT_EQ(shownRows(archived->page()), (QStringList{QStringLiteral("Jana / Rodina"), QStringLiteral("Chata")}));
    EXPECT_FALSE(test::saveScreenshot(root.get(), QStringLiteral("contacts_archived")).isEmpty());

    // Opening a chat leaves it archived.
    tapRow(archived->page(), 0, false);
    // The chat is the third page: the one the navigator began with, the archived page, then the
    // chat. Popping it returns to the archived page.
    ASSERT_EQ(root->navigator()->depth(), 3);
    root->navigator()->pop();
    ASSERT_TRUE(test::waitForQueuedEvents());
    EXPECT_TRUE(stored(jana.phone)->isArchived);

    tapRow(archived->page(), 0, true);
    ASSERT_TRUE(test::waitUntil([&] { return shownRows(archived->page()) == QStringList{QStringLiteral("Chata")}; }));
    // The first row is "Chata" now, since Jana's row left the list. Waiting for that above is what
    // makes row 0 the right target.
    tapRow(archived->page(), 0, true);
    ASSERT_TRUE(test::waitUntil([&] { return archived->page()->body() == ContactListPage::Body::empty; }));
    EXPECT_FALSE(stored(jana.phone)->isArchived);

    Contact named = person(QStringLiteral("420222"), QStringLiteral("Petr"));
    named.isBlocked = true;
    Contact nameless = person(QStringLiteral("420333"), QString());
    nameless.isBlocked = true;
    store(named);
    store(nameless);
    auto *blocked = new BlockedContactsScreen(*providers, *root);
    root->navigator()->push(blocked);
    ASSERT_TRUE(test::waitUntil([&] { return blocked->page()->body() == ContactListPage::Body::list; }));
    // A nameless contact has its phone as the title and no subtitle, while a named one shows the
    // phone below the name.
    EXPECT_EQ(shownRows(blocked->page()), (QStringList{QStringLiteral("420333"), QStringLiteral("Petr / 420222")}));
    EXPECT_FALSE(test::saveScreenshot(root.get(), QStringLiteral("contacts_blocked")).isEmpty());
    // A tap beside the trailing control must not unblock. The queued events run before the check
    // so that a wrong write would show up.
    tapRow(blocked->page(), 0, false);
    ASSERT_TRUE(test::waitForQueuedEvents());
    EXPECT_TRUE(stored(QStringLiteral("420333"))->isBlocked);
    tapRow(blocked->page(), 0, true);
    ASSERT_TRUE(test::waitUntil([&] { return !stored(QStringLiteral("420333"))->isBlocked; }));
    ASSERT_TRUE(test::waitUntil([&] { return shownRows(blocked->page()) == QStringList{QStringLiteral("Petr / 420222")}; }));
}

// A contact another party named with a megabyte is a row of the archived
// page like any other: it paints a bounded start of the name.
TEST_F(ContactScreensTest, AMegabyteLongNameHoldsTheUiThreadNoLongerThanTheBound) {
    // The page is opened while the store is empty, so each long name reaches it through its watch
    // on the store, not through its first load.
    auto *archived = new ArchivedContactsScreen(*providers, *root);
    root->navigator()->push(archived);
    root->resize(800, 600);
    root->show();
    for (const auto &[name, text] : test::longTexts()) {
        SCOPED_TRACE(name);
        Contact contact = person(QStringLiteral("420111"), text);
        contact.isArchived = true;
        store(contact);
        // Waits for the row to hold the whole text. Without it the first grab could paint the
        // previous round's name and measure the wrong one.
        ASSERT_TRUE(test::waitUntil([&] { return shownRows(archived->page()) == QStringList{text}; }));
        // Three steps are timed: painting at 800 wide, the new layout at 700, and painting again
        // at that width. The slowest of them has to stay under the bound.
        const double ms = test::longestThreadCpuMsOf({
            [&] { root->grab(); },
            [&] { root->resize(700, 600); },
            [&] { root->grab(); },
        });
        EXPECT_LT(ms, test::kUiThreadBoundMs);
        // Back to the starting width, or the next round's resize to 700 would change nothing and
        // cost nothing.
        root->resize(800, 600);
    }
}

} // namespace
} // namespace velorin
