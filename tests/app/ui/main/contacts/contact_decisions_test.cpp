/*
 * Covers the decisions behind the contact dialogs and menus without opening one: which typed
 * contact is accepted, who can join a group, what a chat's menu offers, when a mute ends and how
 * categories are stored. The plain functions are called directly with prepared values. Storing a
 * new contact runs against a real test database, with the profile fetch, the resync and the key
 * check replaced by functions that answer or record. Category tests go through CategoryStore and
 * then read the preference keys themselves, so the stored format is checked too.
 */
#include "composition/providers/ui_providers.h"
#include "core/utils/async_event.h"
#include "data/local/app_database.h"
#include "data/repository/default_contact_repository.h"
#include "data/services/profile_fetcher.h"
#include "support/database_fixture.h"
#include "support/log_capture.h"
#include "support/ui_fixture.h"
#include "support/wait_for.h"
#include "ui/main/contacts/category_store.h"
#include "ui/main/contacts/contact_menu_entries.h"
#include "ui/main/contacts/mute_options.h"
#include "ui/main/contacts/new_contact.h"
#include "ui/theme/theme_constants.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace velorin {
namespace {

// The profile is taken by value, so the coroutine owns its copy for as long as it runs.
QCoro::Task<std::optional<ProfileInfo>> answerWith(std::optional<ProfileInfo> profile) {
    co_return profile;
}

// Stays suspended until the test sets the gate. The shared pointer is held by the coroutine
// itself, so the event outlives a caller that has stopped waiting.
QCoro::Task<std::optional<ProfileInfo>> answerAfter(std::shared_ptr<AsyncEvent> gate) {
    co_await gate->wait();
    // The fields are photo, key and name, in that order: this answer carries a name alone.
    co_return ProfileInfo{std::nullopt, std::nullopt, QStringLiteral("Late")};
}

Contact person(const QString &phone, const QString &name = {}) {
    Contact contact;
    contact.phone = phone;
    contact.name = name;
    return contact;
}

Contact group(const QString &id) {
    Contact contact = person(id, QStringLiteral("Skupina"));
    contact.isGroup = true;
    return contact;
}

// "+420 777 123 456" has twelve digits, of which the last nine, 777123456, are kept; "12345" is
// shorter and stays whole. The name is trimmed first, so three spaces count as no name.
TEST(AddContactInputTest, TheNumberIsKeptAsItsLastNineDigitsAndNothingIsStoredWithoutNameOrDigits) {
    const struct {
        const char *name;
        bool confirmed;
        QString nameText;
        QString phoneText;
        // No value means that contactToAdd() must return nothing; a value is the number expected
        // in the result.
        std::optional<QString> phone;
    } cases[] = {
        {"country prefix", true, QStringLiteral(" Jana "), QStringLiteral("+420 777 123 456"), QStringLiteral("777123456")},
        {"five digits", true, QStringLiteral("Jana"), QStringLiteral("12345"), QStringLiteral("12345")},
        {"letters only", true, QStringLiteral("Jana"), QStringLiteral("abc"), std::nullopt},
        {"name of spaces", true, QStringLiteral("   "), QStringLiteral("777123456"), std::nullopt},
        {"cancelled", false, QStringLiteral("Jana"), QStringLiteral("777123456"), std::nullopt},
    };
    for (const auto &c : cases) {
        const auto contact = contactToAdd(c.confirmed, c.nameText, c.phoneText, QStringLiteral("Rodina"));
        ASSERT_EQ(contact.has_value(), c.phone.has_value()) << c.name;
        if (!contact) continue;
        EXPECT_EQ(contact->phone, *c.phone) << c.name;
        EXPECT_EQ(contact->name, QStringLiteral("Jana")) << c.name;
        EXPECT_EQ(contact->category, QStringLiteral("Rodina")) << c.name;
        // A typed name does not set isManualName, which leaves room for the profile's name to
        // replace it later.
        EXPECT_FALSE(contact->isGroup || contact->isArchived || contact->isBlocked || contact->isManualName) << c.name;
        EXPECT_EQ(contact->photoUrl, std::nullopt) << c.name;
        EXPECT_EQ(contact->lastMessage, QString()) << c.name;
    }
}

TEST(GroupCandidatesTest, PersonsOtherThanTheSignedInPhoneInTheListsOrderNeedTwoTicksAndAName) {
    const QList<Contact> contacts{person(QStringLiteral("420111")), group(QStringLiteral("group_1")),
                                  person(QStringLiteral("420999")), person(QStringLiteral("420222"))};
    // Passing 420999 as the signed-in phone drops that person, and group_1 drops out as a group;
    // 420111 and 420222 stay in the order given.
    const auto candidates = groupCandidates(contacts, QStringLiteral("420999"));
    ASSERT_EQ(candidates.size(), 2);
    EXPECT_EQ(candidates[0].phone, QStringLiteral("420111"));
    EXPECT_EQ(candidates[1].phone, QStringLiteral("420222"));
    // The first argument is the number of ticked persons. One is too few whatever the name, and a
    // name of spaces counts as none.
    EXPECT_FALSE(canCreateGroup(1, QStringLiteral("Výlet")));
    EXPECT_FALSE(canCreateGroup(2, QStringLiteral("   ")));
    EXPECT_TRUE(canCreateGroup(2, QStringLiteral(" Výlet ")));
}

class StoreNewContactTest : public test::DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        database = makeDatabase();
        contacts = std::make_shared<DefaultContactRepository>(database->contactDao());
        services.contacts = contacts;
        services.resyncContacts = [this](const QStringList &phones) { resynced += phones; };
        // A coroutine lambda reaches its captures through the closure object, so services must
        // stay in place while a check is running. The recorded form is "phone=key".
        services.checkProfileKey = [this](QString phone, QString key) -> QCoro::Task<void> {
            checkedKeys.append(phone + QLatin1Char('=') + key);
            co_return;
        };
        // The repository is also the context object, so the connection ends together with it.
        QObject::connect(contacts.get(), &DefaultContactRepository::contactChanged, contacts.get(),
                         [this](const QString &id) { notified.append(id); });
    }
    void TearDown() override { test::settleDatabase(*database); }

    // Must be called before add(). The captured profile is given for whatever number is asked, so
    // a test changes the answer by calling this again.
    void answer(std::optional<ProfileInfo> profile) {
        services.fetchProfile = [profile](QString) { return answerWith(profile); };
    }
    std::optional<Contact> stored() { return test::waitFor(contacts->getContact(QStringLiteral("777123456"))); }
    // Takes the same way as the dialog's input: the number shrinks to 777123456, the key that
    // stored() looks up. Name and digits are both present, so the optional holds a contact and may
    // be dereferenced.
    void add() {
        const auto contact = contactToAdd(true, QStringLiteral("Jana"), QStringLiteral("+420 777 123 456"), std::nullopt);
        test::waitFor(storeNewContact(services, *contact));
    }

    // Members are destroyed in reverse order: the services and the repository go before the
    // database whose contactDao() the repository was given.
    std::unique_ptr<AppDatabase> database;
    std::shared_ptr<DefaultContactRepository> contacts;
    NewContactServices services;
    QStringList resynced;
    QStringList checkedKeys;
    QStringList notified;
};

// The photo is taken over in all three cases, while an empty name or key counts the same as a
// missing one: the typed "Jana" stays and no key is checked. The single entry in notified shows
// that the contact is announced once, not once for the typed data and again for the profile.
TEST_F(StoreNewContactTest, TheProfileCompletesTheContactItsNonEmptyNameReplacingTheTypedOne) {
    const struct {
        const char *name;
        std::optional<QString> profileName;
        std::optional<QString> key;
        QString storedName;
        QStringList checkedKeys;
    } cases[] = {
        {"other name", QStringLiteral("Jana Nováková"), QStringLiteral("K1"), QStringLiteral("Jana Nováková"),
         {QStringLiteral("777123456=K1")}},
        {"empty name", QString(), QString(), QStringLiteral("Jana"), {}},
        {"no name", std::nullopt, std::nullopt, QStringLiteral("Jana"), {}},
    };
    for (const auto &c : cases) {
        // The cases share one number, so the contact has to go first or the next case would meet a
        // known one. The lists are cleared after the deletion, which keeps its own reports out of
        // the comparison.
        test::waitFor(contacts->deleteAllContacts());
        resynced.clear();
        checkedKeys.clear();
        notified.clear();
        answer(ProfileInfo{QStringLiteral("https://x/p.jpg"), c.key, c.profileName});
        add();
        const auto contact = stored();
        ASSERT_TRUE(contact.has_value()) << c.name;
        EXPECT_EQ(contact->name, c.storedName) << c.name;
        EXPECT_EQ(contact->photoUrl, QStringLiteral("https://x/p.jpg")) << c.name;
        EXPECT_EQ(checkedKeys, c.checkedKeys) << c.name;
        EXPECT_EQ(resynced, QStringList{QStringLiteral("777123456")}) << c.name;
        EXPECT_EQ(notified, QStringList{QStringLiteral("777123456")}) << c.name;
    }
}

TEST_F(StoreNewContactTest, AProfileThatNeverAnswersLeavesTheTypedNameAfterTheLimitAndIsLogged) {
    auto gate = std::make_shared<AsyncEvent>();
    services.fetchProfile = [gate](QString) { return answerAfter(gate); };
    // With the gate closed, this limit is what ends the wait, so it is kept short.
    services.profileLimit = 30ms;
    test::LogCapture log;
    add();
    EXPECT_EQ(stored()->name, QStringLiteral("Jana"));
    EXPECT_EQ(stored()->photoUrl, std::nullopt);
    EXPECT_TRUE(log.contains(QStringLiteral("[Velorin] Initial profile fetch failed: ")));
    EXPECT_EQ(notified, QStringList{QStringLiteral("777123456")});
    // The late answer is dropped.
    gate->set();
    test::settleDatabase(*database);
    EXPECT_EQ(stored()->name, QStringLiteral("Jana"));
}

// The known contact already has the shortened number, so add() meets an existing row. The name is
// the one field here that changes; even the category survives, though add() passes none.
TEST_F(StoreNewContactTest, ANumberAddedAgainKeepsItsChatAndTakesTheTypedName) {
    Contact known;
    known.phone = QStringLiteral("777123456");
    known.name = QStringLiteral("Stará");
    known.lastMessage = QStringLiteral("Ahoj");
    known.lastMessageTime = QDateTime(QDate(2026, 5, 4), QTime(9, 0));
    known.unreadCount = 2;
    known.isBlocked = true;
    known.isArchived = true;
    known.category = QStringLiteral("Práce");
    test::waitFor(contacts->upsertContact(known));
    // No profile comes back, so the name found afterwards can have come from the typed input
    // alone.
    answer(std::nullopt);
    add();
    const auto contact = stored();
    EXPECT_EQ(contact->name, QStringLiteral("Jana"));
    EXPECT_EQ(contact->lastMessage, QStringLiteral("Ahoj"));
    EXPECT_EQ(contact->unreadCount, 2);
    EXPECT_TRUE(contact->isBlocked);
    EXPECT_TRUE(contact->isArchived);
    EXPECT_EQ(contact->category, QStringLiteral("Práce"));
}

// Whole lists are compared, so a wrong action, label, colour or position fails. Blocking swaps a
// single entry, a category adds the one that clears it, and a group has leaving in place of
// deleting and blocking.
TEST(ContactMenuEntriesTest, EachKindOfChatOffersItsEntriesInOrderAndColour) {
    const QDateTime now(QDate(2026, 5, 4), QTime(10, 0));
    using A = ContactMenuAction;
    const ContactMenuEntry setCategory{A::chooseCategory, QStringLiteral("Set a category"), kMenuWhite};
    const ContactMenuEntry changeCategory{A::chooseCategory, QStringLiteral("Change category"), kMenuWhite};
    const ContactMenuEntry clearCategory{A::clearCategory, QStringLiteral("Clear the category"), kMidGrey};
    const ContactMenuEntry mute{A::mute, QStringLiteral("Mute notifications"), kMenuWhite};
    const ContactMenuEntry changeMute{A::mute, QStringLiteral("Change the mute"), kMenuWhite};
    const ContactMenuEntry archive{A::archive, QStringLiteral("Archive"), kMenuWhite};
    const ContactMenuEntry cancel{A::close, QStringLiteral("Cancel"), kMidGrey};
    const ContactMenuEntry editContact{A::editName, QStringLiteral("Edit the contact"), kMenuWhite};
    const ContactMenuEntry deleteConversation{A::deleteConversation, QStringLiteral("Delete the conversation"),
                                              0xFFE53935};
    const ContactMenuEntry deleteContact{A::deleteContact, QStringLiteral("Delete the contact"), 0xFFE53935};

    Contact plain = person(QStringLiteral("420111"), QStringLiteral("Jana"));
    Contact blocked = plain;
    blocked.isBlocked = true;
    Contact categorised = plain;
    categorised.category = QStringLiteral("Rodina");
    Contact muted = plain;
    // Muted for another minute counts as muted. The next contact's mute ends exactly at now and
    // counts as over, so the end has to lie strictly later than now.
    muted.mutedUntil = now.addSecs(60);
    Contact mutedBefore = plain;
    mutedBefore.mutedUntil = now;
    Contact aGroup = group(QStringLiteral("group_1"));
    aGroup.category = QStringLiteral("Práce");
    // The sentinel for an indefinite mute is a far date and takes the same path as a timed mute,
    // so the entry reads "Change the mute".
    aGroup.mutedUntil = Contact::indefiniteMuteSentinel();

    const ContactMenuEntry block{A::toggleBlock, QStringLiteral("Block the contact"), 0xFFE53935};
    const ContactMenuEntry unblock{A::toggleBlock, QStringLiteral("Unblock the contact"), kMenuWhite};
    const struct {
        const char *name;
        Contact contact;
        QList<ContactMenuEntry> entries;
    } cases[] = {
        {"person", plain,
         {editContact, deleteConversation, deleteContact, block, setCategory, mute, archive, cancel}},
        {"blocked", blocked,
         {editContact, deleteConversation, deleteContact, unblock, setCategory, mute, archive, cancel}},
        {"with category", categorised,
         {editContact, deleteConversation, deleteContact, block, changeCategory, clearCategory, mute, archive,
          cancel}},
        {"muted", muted,
         {editContact, deleteConversation, deleteContact, block, setCategory, changeMute, archive, cancel}},
        {"mute ended now", mutedBefore,
         {editContact, deleteConversation, deleteContact, block, setCategory, mute, archive, cancel}},
        {"group, categorised and muted", aGroup,
         {{A::editName, QStringLiteral("Edit group name"), kMenuWhite},
          {A::leaveGroup, QStringLiteral("Leave the group"), 0xFFD00300},
          changeCategory,
          clearCategory,
          changeMute,
          archive,
          cancel}},
    };
    for (const auto &c : cases) EXPECT_EQ(contactMenuEntries(c.contact, now, AppLocalizationsEn()), c.entries) << c.name;

    // The blocked contact is used so that the Czech word for unblocking is covered as well.
    const auto czech = contactMenuEntries(blocked, now, AppLocalizationsCs());
    QStringList labels;
    for (const auto &entry : czech) labels.append(entry.label);
    EXPECT_EQ(labels, (QStringList{QStringLiteral("Upravit kontakt"), QStringLiteral("Smazat konverzaci"),
                                   QStringLiteral("Smazat kontakt"), QStringLiteral("Odblokovat kontakt"),
                                   QStringLiteral("Nastavit kategorii"), QStringLiteral("Ztlumit oznámení"),
                                   QStringLiteral("Archivovat"), QStringLiteral("Zrušit")}));
}

// In a zone whose clocks go forward during the night after 28 March 2026, 86400 seconds from 10:00
// lead to 11:00 the next day. An end worked out in calendar days would land on 10:00 and miss the
// expected seconds.
TEST(MuteOptionsTest, EndsAreExactSecondsFromTheOpeningAndIndefinitelyIsTheSentinel) {
    const QDateTime now(QDate(2026, 3, 28), QTime(10, 0));
    const auto options = muteOptions(now, AppLocalizationsEn());
    ASSERT_EQ(options.size(), 6);
    const QStringList labels{QStringLiteral("1 hour"), QStringLiteral("2 hours"), QStringLiteral("8 hours"),
                             QStringLiteral("1 day"), QStringLiteral("1 week"), QStringLiteral("Indefinitely")};
    const qint64 seconds[] = {3600, 7200, 28800, 86400, 604800};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(options[i].label, labels[i]);
    // Stops at five, since the sixth option has no length and is compared with its fixed date
    // further down.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(now.secsTo(options[i].until), seconds[i]) << i;
    EXPECT_EQ(options[0].until, QDateTime(QDate(2026, 3, 28), QTime(11, 0)));
    EXPECT_EQ(options[5].until, QDateTime(QDate(9999, 1, 1), QTime(0, 0)));
    EXPECT_EQ(muteOptions(now, AppLocalizationsCs())[5].label, QStringLiteral("Na neurčito"));
}

// Both helpers read the preferences past the CategoryStore, and a missing key reads as an empty
// list.
class CategoryStoreTest : public test::UiFixture {
protected:
    QStringList colourKey() { return prefs->getStringList(QStringLiteral("contact_category_colors")).value_or(QStringList()); }
    QStringList namesKey() { return prefs->getStringList(QStringLiteral("contact_categories")).value_or(QStringList()); }
};

// The colour is stored behind the name as a decimal ARGB number: 0xFFC62828 is 4291176488, giving
// "Rodina::4291176488". The settings' own values are compared too, so the stored keys and the live
// state must agree.
TEST_F(CategoryStoreTest, ANewNameWithThePalettesThirdColourIsAddedToBothKeys) {
    CategoryStore store(settings());
    store.takePickedName(QStringLiteral("Rodina"), kCategoryPalette[2]);
    EXPECT_EQ(namesKey(), QStringList{QStringLiteral("Rodina")});
    EXPECT_EQ(colourKey(), QStringList{QStringLiteral("Rodina::4291176488")});
    EXPECT_EQ(settings().knownCategories().get(), QStringList{QStringLiteral("Rodina")});
    EXPECT_EQ(settings().categoryColors().get().value(QStringLiteral("Rodina")), 4291176488);

    // A known name picked again with another colour changes neither key.
    store.takePickedName(QStringLiteral("Rodina"), kCategoryPalette[0]);
    // A name picked without a colour joins the names and leaves the colour key as it was.
    store.takePickedName(QStringLiteral("Práce"), std::nullopt);
    EXPECT_EQ(namesKey(), (QStringList{QStringLiteral("Rodina"), QStringLiteral("Práce")}));
    EXPECT_EQ(colourKey(), QStringList{QStringLiteral("Rodina::4291176488")});

    // The name is trimmed before it is compared, so " Rodina " is already known and three spaces
    // are no name. The result tells whether something was added, and " Škola " is stored without
    // its spaces.
    EXPECT_FALSE(store.add(QStringLiteral(" Rodina ")));
    EXPECT_FALSE(store.add(QStringLiteral("   ")));
    EXPECT_TRUE(store.add(QStringLiteral(" Škola ")));
    EXPECT_EQ(namesKey().last(), QStringLiteral("Škola"));

    // No colour means removing the entry: the colour key becomes empty and the list falls back to
    // the middle grey.
    store.saveColour(QStringLiteral("Rodina"), std::nullopt);
    EXPECT_TRUE(colourKey().isEmpty());
    EXPECT_EQ(store.listColour(QStringLiteral("Rodina")), QColor::fromRgba(kMidGrey));
}

// Category deletion touches both the preferences and the contacts, so this fixture puts a
// preferences file beside the test database.
class CategoryDeleteTest : public test::DatabaseTest {
protected:
    // An hour's save window is far longer than the test, so the values read back do not depend on
    // a timed write to the file.
    std::shared_ptr<Preferences> prefs = std::make_shared<Preferences>(
        tempPath(QStringLiteral("shared_preferences.json")),
        Preferences::Timing{.saveWindow = std::chrono::hours(1), .retryDelay = std::chrono::hours(1)});
    StateValue<SessionState> session{SessionState{}};
};

// Two categories and a contact in each show that the deletion is limited to the named one: "Práce"
// keeps its name, its colour 4281236786, which is 0xFF2E7D32, and its contact Petr.
TEST_F(CategoryDeleteTest, DeletingACategoryRemovesItFromBothKeysAndEveryContactWhichStay) {
    auto database = makeDatabase();
    DefaultContactRepository contacts(database->contactDao());
    UiSettings settings(prefs, session);
    CategoryStore store(settings);
    store.takePickedName(QStringLiteral("Rodina"), kCategoryPalette[2]);
    store.takePickedName(QStringLiteral("Práce"), kCategoryPalette[1]);
    Contact jana = person(QStringLiteral("420111"), QStringLiteral("Jana"));
    jana.category = QStringLiteral("Rodina");
    Contact petr = person(QStringLiteral("420222"), QStringLiteral("Petr"));
    petr.category = QStringLiteral("Práce");
    test::waitFor(contacts.upsertContact(jana));
    test::waitFor(contacts.upsertContact(petr));

    // The repository is handed in because the contacts' categories live in the database, outside
    // the store's settings.
    test::waitFor(store.remove(QStringLiteral("Rodina"), contacts));

    EXPECT_EQ(prefs->getStringList(QStringLiteral("contact_categories")), QStringList{QStringLiteral("Práce")});
    EXPECT_EQ(prefs->getStringList(QStringLiteral("contact_category_colors")),
              QStringList{QStringLiteral("Práce::4281236786")});
    // Dereferencing the result relies on Jana's contact still being there; losing the category
    // must not remove the contact.
    EXPECT_EQ(test::waitFor(contacts.getContact(QStringLiteral("420111")))->category, std::nullopt);
    EXPECT_EQ(test::waitFor(contacts.getContact(QStringLiteral("420222")))->category, QStringLiteral("Práce"));
    // Runs while the repository and the database, both local here, still exist.
    test::settleDatabase(*database);
}

} // namespace
} // namespace velorin
