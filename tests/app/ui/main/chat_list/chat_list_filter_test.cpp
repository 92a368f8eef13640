/*
 * Checks the chat list's filter as a plain function, with no widgets, store or event loop. A table
 * of cases runs through one parameterised test that compares both the phones kept and the text
 * shown when none are left, in English. A separate test asks for two of those texts in Czech.
 */
#include "l10n/app_localizations.h"
#include "ui/main/chat_list/chat_list_filter.h"
#include "support/shared_contacts.h"

#include <gtest/gtest.h>

namespace velorin {
namespace {

// Sets only the phone and the name; the other fields keep their defaults.
Contact chat(const char *phone, const char *name) {
    Contact c;
    c.phone = QString::fromUtf8(phone);
    c.name = QString::fromUtf8(name);
    return c;
}

// Reduces the result to phones in order, so a failed comparison prints something readable and also
// catches a changed order.
QStringList phones(const QList<SharedContact> &chats) {
    QStringList ids;
    for (const SharedContact &c : chats) ids.append(c->phone);
    return ids;
}

// Holds the own number twice, once as bare digits and once with a plus and spaces, to show that
// the two count as the same number. The group has an id that is not a phone number and must
// survive the filter.
const QList<Contact> kStore{chat("420111222333", "Me on my phone"), chat("420999888777", "Joanna"),
                            chat("+420 111 222 333", "Me again"), chat("420555666777", "Bob"),
                            chat("group_7", "Family")};

// One row of the table. The name also becomes part of the test's name, so it must be unique and
// use only letters, digits or underscores. In each row either the phones or the empty text is
// filled, not both.
struct FilterCase {
    const char *name;
    QList<Contact> chats;
    QString ownPhone;
    bool searchOpen;
    QString query;
    bool sharing;
    QStringList shown;
    QString emptyText;
};

class ChatListFilterTest : public ::testing::TestWithParam<FilterCase> {};

TEST_P(ChatListFilterTest, ListsTheRightChatsOrSaysWhyNone) {
    const FilterCase &c = GetParam();
    ChatListFilter::Input input{test::shared(c.chats), c.ownPhone, c.searchOpen, c.query, c.sharing};
    const ChatListView view = ChatListFilter::apply(input, AppLocalizationsEn());
    // Both halves are compared each time, so a row with hits also proves that no message is given
    // along with them.
    EXPECT_EQ(phones(view.contacts), c.shown);
    EXPECT_EQ(view.emptyText, c.emptyText);
}

const QString kNoConversations = QStringLiteral(
    "No conversations yet.\nAdd a contact with the button in the bottom right and write to them.");
const QString kNoContactFound = QStringLiteral("No contact found");
const QString kNoShareTargets =
    QStringLiteral("No contacts found to share with.\nTry a different search or add contacts.");

// The rows fix the order of the steps. The own number goes first: with only that stored, a search
// for "x" still says there are no conversations, not that nothing was found. The query counts only
// while the search is open, so "zzz" hides nothing when it is closed. It is used as typed: "bob "
// with its trailing space misses Bob. While sharing, one message serves both an empty store and a
// search without hits.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChatListFilterTest,
    ::testing::Values(
        FilterCase{"ownNumberInEveryFormIsDropped", kStore, QStringLiteral("420111222333"), false, {}, false,
                   {QStringLiteral("420999888777"), QStringLiteral("420555666777"), QStringLiteral("group_7")}, {}},
        FilterCase{"nobodySignedInDropsNothing", kStore, {}, false, {}, false, phones(test::shared(kStore)), {}},
        FilterCase{"annFindsJoanna", kStore, QStringLiteral("420111222333"), true, QStringLiteral("ann"), false,
                   {QStringLiteral("420999888777")}, {}},
        FilterCase{"letterCaseIsIgnored", kStore, QStringLiteral("420111222333"), true, QStringLiteral("JOA"), false,
                   {QStringLiteral("420999888777")}, {}},
        FilterCase{"digitsFindNoNumber", kStore, QStringLiteral("420111222333"), true, QStringLiteral("999"), false,
                   {}, kNoContactFound},
        FilterCase{"theQueryIsNotTrimmed", kStore, QStringLiteral("420111222333"), true, QStringLiteral("bob "),
                   false, {}, kNoContactFound},
        FilterCase{"aClosedSearchFiltersNothing", kStore, QStringLiteral("420111222333"), false,
                   QStringLiteral("zzz"), false,
                   {QStringLiteral("420999888777"), QStringLiteral("420555666777"), QStringLiteral("group_7")}, {}},
        FilterCase{"emptyStore", {}, QStringLiteral("420111222333"), false, {}, false, {}, kNoConversations},
        FilterCase{"onlyTheOwnNumberStored", {chat("420111222333", "Me")}, QStringLiteral("420111222333"), true,
                   QStringLiteral("x"), false, {}, kNoConversations},
        FilterCase{"sharingWithoutHits", kStore, QStringLiteral("420111222333"), true, QStringLiteral("zzz"), true,
                   {}, kNoShareTargets},
        FilterCase{"sharingWithAnEmptyStore", {}, QStringLiteral("420111222333"), false, {}, true, {},
                   kNoShareTargets}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ChatListFilterCzech, SaysItsTextsInCzech) {
    // A default input has no chats, which is enough to get the invitation.
    ChatListFilter::Input empty;
    EXPECT_EQ(ChatListFilter::apply(empty, AppLocalizationsCs()).emptyText,
              QStringLiteral("Zatím žádné konverzace.\nPřidej kontakt tlačítkem vpravo dole a napiš mu."));
    // With no own number all five chats remain, and none has "zzz" in its name, so the search
    // message is chosen.
    ChatListFilter::Input miss{test::shared(kStore), {}, true, QStringLiteral("zzz"), false};
    EXPECT_EQ(ChatListFilter::apply(miss, AppLocalizationsCs()).emptyText, QStringLiteral("Žádný kontakt nenalezen"));
}

} // namespace
} // namespace velorin
