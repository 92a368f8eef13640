/*
 * Drives the message data-access object against a database file and checks what it returns, what
 * the file holds and which query plans SQLite picks. Tests write through store() or the object's
 * own calls, then compare rows from stored(), ids from ids() and values from raw(). Tasks are
 * awaited with waitFor; live queries also need settle(), which delivers their queued results. The
 * plan tests compare the connection's prepared statements before and after a call, so a statement
 * prepared earlier on that connection does not count as new. Paged searches use a second object
 * with pages of two.
 */
#include "support/database_fixture.h"

#include "core/crypto/session_update.h"
#include "data/local/daos/message_dao.h"
#include "data/local/database_exception.h"
#include "data/local/live_query.h"
#include "data/local/sql_connection.h"
#include "support/wait_for.h"

#include <QSet>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

namespace velorin {
namespace {


class MessageDaoTest : public test::DatabaseTest {
protected:
    void SetUp() override {
        test::DatabaseTest::SetUp();
        database = makeDatabase();
    }

    MessageDao &dao() { return database->messageDao(); }

    // Sets just the five columns that have no default; all others stay absent, so an insert takes
    // their defaults and an upsert leaves them alone. The default sender is the other side of the
    // chat.
    static MessageEntryCompanion message(const char *id, const char *chat, qint64 timestamp,
                                         const QString &text = QStringLiteral("hi"), const char *sender = "420111") {
        return MessageEntryCompanion::insert(QString::fromLatin1(id), QString::fromLatin1(chat),
                                             QString::fromLatin1(sender), text, timestamp);
    }

    void store(const MessageEntryCompanion &record) { test::waitFor(dao().insertMessage(record)); }
    // Throws when the row is missing, so a test fails with the id in the message instead of
    // reading an empty optional.
    MessageEntry stored(const char *id) {
        auto entry = test::waitFor(dao().getMessageById(QString::fromLatin1(id)));
        if (!entry) throw DatabaseException(QStringLiteral("no message %1").arg(QString::fromLatin1(id)));
        return *entry;
    }
    QStringList ids(const QList<MessageEntry> &entries) {
        QStringList out;
        for (const auto &entry : entries) out.append(entry.id);
        return out;
    }
    // What a raw statement finds in the file.
    SqlValue raw(const QString &sql) {
        // Goes around the data-access object, so it shows the stored form, such as the JSON text
        // of the reactions. The statement is captured by value because the lambda may run after
        // this call has handed it over.
        return test::waitFor(database->run([sql](SqlConnection &c) { return c.queryValue(sql); }));
    }
    // The statements that the connection keeps prepared, which tells what a call has run for the
    // first time.
    QStringList preparedStatements() {
        return test::waitFor(database->run([](SqlConnection &c) { return c.preparedStatements(); }));
    }
    // The plans of the statements `run` prepared for the first time.
    QStringList plansOfNewStatements(const std::function<void()> &run) {
        // Compares the list before and after `run`. The second list is taken once, before planOf()
        // is called, so the EXPLAIN statements prepared inside the loop are not explained
        // themselves.
        const auto before = preparedStatements();
        run();
        QStringList plans;
        for (const auto &sql : preparedStatements())
            if (!before.contains(sql)) plans.append(planOf(sql));
        return plans;
    }
    QString planOf(const QString &sql) {
        // One line per step of the plan. The parameters stay unbound, as the plan does not need
        // their values; they show as "?" in its text.
        return test::waitFor(database->run([sql](SqlConnection &c) {
            QStringList details;
            for (const auto &row : c.query(QStringLiteral("EXPLAIN QUERY PLAN ") + sql))
                details.append(row.text(QStringLiteral("detail")));
            return details.join(QLatin1Char('\n'));
        }));
    }
    // Every step of the search typed into `chat`, its ids joined; "skipped"
    // where a step was not run.
    static QStringList searchToTheEnd(MessageDao &messages, const QString &chat, const QString &text) {
        // Passed as the check whether the search is still wanted; answering true means no step is
        // given up.
        const auto always = [] { return true; };
        auto step = test::waitFor(messages.searchMessageIds(chat, text, always));
        if (!step) return {QStringLiteral("skipped")};
        QStringList found = step->ids;
        while (step->next) {
            // Copied out because `step` is replaced below, and the place belongs to it.
            const auto from = *step->next;
            auto older = test::waitFor(messages.searchMessageIdsOn(text, from, always));
            // Keeps the ids found so far and adds the marker, so a failed comparison shows at
            // which step the search stopped.
            if (!older) return found << QStringLiteral("skipped");
            step = std::move(older);
            found += step->ids;
        }
        return found;
    }
    // Every result a write caused has arrived once a later statement is back.
    void settle() {
        // The statement waits its turn behind the runs that earlier writes caused; the posted
        // events then carry their results to the listeners.
        test::waitFor(database->run([](SqlConnection &c) { return c.userVersion(); }));
        QCoreApplication::sendPostedEvents();
    }

    std::unique_ptr<AppDatabase> database;
};

TEST_F(MessageDaoTest, AMinimalInsertTakesTheColumnDefaults) {
    store(message("m1", "420111", 1000));
    const auto entry = stored("m1");
    EXPECT_EQ(entry.status, MessageStatus::sent);
    EXPECT_FALSE(entry.isRead);
    EXPECT_TRUE(entry.reactions.isEmpty());
    EXPECT_FALSE(entry.isEdited || entry.isPinned || entry.isFilePinned);
    EXPECT_FALSE(entry.imageUrl || entry.gifUrl || entry.audioSamples || entry.pollData || entry.groupContentKey);
    // The entry shows an empty map; the file must hold "{}", not null, as the column allows no
    // null.
    EXPECT_EQ(std::get<QString>(raw(QStringLiteral("SELECT reactions FROM messages"))), QStringLiteral("{}"));
}

TEST_F(MessageDaoTest, AnInsertWithoutARequiredColumnIsRefusedNamingIt) {
    auto record = message("m1", "420111", 1000);
    // A default-made ColumnValue is absent, which differs from a present null. The timestamp has
    // no default, so the insert cannot go through without it.
    record.timestamp = ColumnValue<qint64>();
    try {
        test::waitFor(dao().insertMessage(record));
        FAIL() << "the insert went through";
    } catch (const InvalidDataException &error) {
        // One problem for the one missing column, starting with its name.
        EXPECT_EQ(error.problems().size(), 1);
        EXPECT_TRUE(error.problems().first().startsWith(QStringLiteral("timestamp")));
    }
    EXPECT_EQ(std::get<qint64>(raw(QStringLiteral("SELECT count(*) FROM messages"))), 0);
}

TEST_F(MessageDaoTest, AnUpsertSetsOnlyThePresentColumns) {
    auto full = message("m1", "420111", 1000, QStringLiteral("first"));
    full.status = MessageStatus::read;
    full.isRead = true;
    full.reactions = ReactionsMap{{QStringLiteral("420222"), QStringLiteral("👍")}};
    full.isPinned = true;
    full.groupContentKey = std::optional<QString>(QStringLiteral("a2V5"));
    full.imageUrl = std::optional<QString>(QStringLiteral("https://x/1.jpg"));
    store(full);

    // The second record shares the id and carries the five basic columns plus one present null, so
    // it should change the text and time, clear the image and leave the other columns as `full`
    // set them.
    auto partial = message("m1", "420111", 2000, QStringLiteral("edited"));
    partial.imageUrl = std::nullopt; // present null clears
    store(partial);

    const auto entry = stored("m1");
    EXPECT_EQ(entry.messageText, QStringLiteral("edited"));
    EXPECT_EQ(entry.timestamp, 2000);
    EXPECT_FALSE(entry.imageUrl);
    EXPECT_EQ(entry.status, MessageStatus::read) << "absent columns keep their stored values";
    EXPECT_TRUE(entry.isRead);
    EXPECT_EQ(entry.reactions, full.reactions.value());
    EXPECT_TRUE(entry.isPinned);
    // An upsert built as a full replacement would lose this key, and with it more than the visible
    // text.
    EXPECT_EQ(entry.groupContentKey, QStringLiteral("a2V5"));
}

TEST_F(MessageDaoTest, ABatchIsWrittenWholeOrNotAtAll) {
    test::waitFor(dao().insertMessages({message("a", "c", 1), message("b", "c", 2)}));
    EXPECT_EQ(test::waitFor(dao().getMessagesOnce(QStringLiteral("c"))).size(), 2);

    auto broken = message("d", "c", 4);
    broken.sender = ColumnValue<QString>();
    // The first record is valid, but the batch is refused because of the second; the count stays
    // 2, so c1 was not written.
    EXPECT_THROW(test::waitFor(dao().insertMessages({message("c1", "c", 3), broken})), InvalidDataException);
    EXPECT_EQ(test::waitFor(dao().getMessagesOnce(QStringLiteral("c"))).size(), 2);

    // A failure inside the batch rolls back the records before it.
    test::waitFor(database->execute([](SqlConnection &c) {
        // The trigger lets a record pass the checks made before writing and fail in the file.
        // ABORT undoes just the failing statement, so the row "e" before it disappears only if the
        // whole batch is one transaction.
        c.executeScript(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON messages WHEN NEW.id = 'bad' "
                                       "BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
    }));
    EXPECT_THROW(test::waitFor(dao().insertMessages({message("e", "c", 5), message("bad", "c", 6)})), DatabaseException);
    EXPECT_EQ(ids(test::waitFor(dao().getMessagesOnce(QStringLiteral("c")))), (QStringList{"a", "b"}));
}

TEST_F(MessageDaoTest, UpdateMessageReplacesEveryColumnOfAStoredRowOnly) {
    auto record = message("m1", "420111", 1000);
    record.replyToId = std::optional<QString>(QStringLiteral("m0"));
    store(record);
    // The copy changes two columns and the next line clears a third, so comparing whole entries
    // afterwards shows that a null is written too and not skipped as in an upsert.
    auto entry = stored("m1").copyWith({.messageText = QStringLiteral("new"), .isEdited = true});
    entry.replyToId.reset();
    EXPECT_TRUE(test::waitFor(dao().updateMessage(entry)));
    EXPECT_EQ(stored("m1"), entry);

    entry.id = QStringLiteral("unknown");
    // An update never inserts: an unknown id answers false and leaves no row behind.
    EXPECT_FALSE(test::waitFor(dao().updateMessage(entry)));
    EXPECT_FALSE(test::waitFor(dao().getMessageById(QStringLiteral("unknown"))));
}

TEST_F(MessageDaoTest, MarkAsDeletedClearsTheContentAndKeepsTheRest) {
    // Sets columns of both kinds: content that a deletion must clear, and state such as status,
    // pin, reactions and content key that it must keep.
    auto gif = message("m1", "420111", 1000, QStringLiteral("GIF"));
    gif.gifUrl = std::optional<QString>(QStringLiteral("https://x/a.gif"));
    gif.replyToId = std::optional<QString>(QStringLiteral("m0"));
    gif.pollData = std::optional<PollData>(PollData{QStringLiteral("?"), {}, false, false});
    gif.fileSizeBytes = std::optional<qint64>(5);
    gif.status = MessageStatus::delivered;
    gif.isRead = true;
    gif.isPinned = true;
    gif.reactions = ReactionsMap{{QStringLiteral("me"), QStringLiteral("❤")}};
    gif.groupContentKey = std::optional<QString>(QStringLiteral("a2V5"));
    store(gif);
    // These two texts look like a deletion marker, one with an exclamation mark and one in lower
    // case. The list of deleted ids below holds m1 alone, so the text has to match exactly.
    store(message("m2", "420111", 2000, QStringLiteral("Zpráva byla smazána!")));
    store(message("m3", "420111", 3000, QStringLiteral("zpráva byla smazána")));

    test::waitFor(dao().markAsDeleted(QStringLiteral("m1")));
    const auto entry = stored("m1");
    EXPECT_EQ(entry.messageText, deletedMessageMarker);
    // The reply link and the file size go as well, not just the link to the media.
    EXPECT_FALSE(entry.gifUrl || entry.replyToId || entry.pollData || entry.fileSizeBytes);
    EXPECT_EQ(entry.chatId, QStringLiteral("420111"));
    EXPECT_EQ(entry.timestamp, 1000);
    EXPECT_EQ(entry.status, MessageStatus::delivered);
    EXPECT_TRUE(entry.isRead && entry.isPinned);
    EXPECT_EQ(entry.reactions.size(), 1);
    EXPECT_EQ(entry.groupContentKey, QStringLiteral("a2V5"));

    EXPECT_EQ(test::waitFor(dao().getAllDeletedMessageIds()), QStringList{QStringLiteral("m1")});
    // The GIF was the only media stored, and its link has been cleared.
    EXPECT_TRUE(test::waitFor(dao().getAllMessagesWithMedia()).isEmpty());
}

TEST_F(MessageDaoTest, SearchUsesLikeWithinOneChat) {
    // The third message has a matching text in another chat and must not appear in the results.
    store(message("a", "c", 1, QStringLiteral("apple pie")));
    store(message("b", "c", 2, QStringLiteral("čaj a 100% káva")));
    store(message("x", "other", 3, QStringLiteral("apple")));
    struct Case {
        // The text goes into LIKE as it is typed, so "%" and "_" keep their meaning as wildcards:
        // "a_p" finds the "app" of "apple". LIKE ignores case for ASCII letters alone, which is
        // why "APPLE" finds "apple" but "Č" does not find "čaj".
        const char *search;
        QStringList expected;
    } cases[] = {
        {"APPLE", {"a"}},           {"", {"a", "b"}},  {"%", {"a", "b"}},   {"0%", {"b"}},
        {"a_p", {"a"}},             {"Č", {}},         {"č", {"b"}},        {"pear", {}},
    };
    for (const auto &c : cases) {
        auto found = ids(test::waitFor(dao().searchMessages(QStringLiteral("c"), QString::fromUtf8(c.search))));
        // Sorted because this test is about which messages match, not about their order.
        found.sort();
        EXPECT_EQ(found, c.expected) << c.search;
    }
}

// The search typed into a chat finds what LIKE finds, newest first, whether
// the chat's texts are read in one page or in pages of two (its steps then
// bring the older matches).
TEST_F(MessageDaoTest, TheTypedSearchFindsWhatLikeFindsNewestFirst) {
    // Times and ids are in different orders, so a result sorted by id would not pass: newest first
    // is e, b, d, a.
    store(message("a", "c", 10, QStringLiteral("apple pie")));
    store(message("b", "c", 30, QStringLiteral("čaj a 100% káva")));
    store(message("d", "c", 20, QStringLiteral("Abc and APPLE")));
    store(message("e", "c", 40, QStringLiteral("ABC")));
    store(message("x", "other", 50, QStringLiteral("apple abc")));
    struct Case {
        const char *search;
        QStringList newestFirst;
    } cases[] = {
        {"APPLE", {"d", "a"}},      {"abc", {"e", "d"}},   {"a_c", {"e", "d"}},  {"", {"e", "b", "d", "a"}},
        {"%", {"e", "b", "d", "a"}}, {"0%", {"b"}},         {"a_p", {"d", "a"}},  {"Č", {}},
        {"č", {"b"}},               {"A", {"e", "b", "d", "a"}}, {"pi", {"a"}},  {"pear", {}},
        {"ká", {"b"}},              {"KÁ", {}},
    };
    // Shares the database but reads two texts a page, so the four messages of the chat take more
    // than one step.
    MessageDao paged(*database, Clock::system(), 2);
    for (auto *messages : {&dao(), &paged}) {
        for (const auto &c : cases) {
            const QString text = QString::fromUtf8(c.search);
            const auto found = searchToTheEnd(*messages, QStringLiteral("c"), text);
            EXPECT_EQ(found, c.newestFirst) << c.search << (messages == &paged ? ", in pages" : "");
            // The same text goes through the SQL statement as a reference. The typed search does
            // its own matching, and the two must agree on wildcards and on case.
            auto byLike = ids(test::waitFor(dao().searchMessages(QStringLiteral("c"), text)));
            auto sorted = found;
            byLike.sort();
            sorted.sort();
            EXPECT_EQ(sorted, byLike) << "the same matches as the statement: " << c.search;
        }
    }
    const auto whole = test::waitFor(dao().searchMessageIds(QStringLiteral("c"), QStringLiteral("abc"), [] { return true; }));
    ASSERT_TRUE(whole);
    // No further place means the answer is whole; the default page is larger than this chat.
    EXPECT_EQ(whole->next, std::nullopt) << "a chat of one page is searched in one step";
    // The check answers false, so the result is empty as an optional. That differs from a search
    // that ran and found nothing, which returns a step without ids.
    const auto skipped = test::waitFor(dao().searchMessageIds(QStringLiteral("c"), QStringLiteral("abc"), [] { return false; }));
    EXPECT_FALSE(skipped) << "a search no longer wanted is not run";
    // The place does not have to exist here, because the check is expected to stop the step before
    // it is used.
    const auto from = MessageSearchPlace{1, 0};
    EXPECT_FALSE(test::waitFor(paged.searchMessageIdsOn(QStringLiteral("abc"), from, [] { return false; })))
        << "nor a later step of one";
}

// A search typed while the chat's texts are still being read is answered
// from the newest texts between two pages of the read, without waiting for
// its end; its later steps bring the older matches up to the whole answer.
TEST_F(MessageDaoTest, ASearchTypedWhileTheTextsAreReadIsAnsweredBeforeTheReadEnds) {
    // Times are 10 to 90. Every third message says "dinner", so m3, m6 and m9 do not match and the
    // newest page, m9 and m8, holds one match.
    for (int i = 1; i <= 9; ++i)
        store(message(QStringLiteral("m%1").arg(i).toLatin1().constData(), "c", i * 10,
                      i % 3 ? QStringLiteral("Lunch %1").arg(i) : QStringLiteral("dinner")));
    const QString chat = QStringLiteral("c");
    const QStringList whole{"m8", "m7", "m5", "m4", "m2", "m1"};
    MessageDao paged(*database, Clock::system(), 2);
    const auto always = [] { return true; };

    // Started but not awaited: nine texts in pages of two leave the read unfinished when the
    // search below asks for its turn.
    auto reading = paged.prepareSearch(chat);
    const auto first = test::waitFor(paged.searchMessageIds(chat, QStringLiteral("lunch"), always));
    ASSERT_TRUE(first);
    // Checked right after the first answer; a search queued behind the whole read would find the
    // task finished here.
    EXPECT_FALSE(reading.isReady()) << "the answer waited for the whole chat to be read";
    ASSERT_TRUE(first->next) << "the first answer said it was whole";
    EXPECT_EQ(first->ids, QStringList{"m8"}) << "the matches among the newest page";
    // Two texts have been gone through, m9 and m8, though only one of them matched. The next step
    // starts after both.
    EXPECT_EQ(first->next->matched, 2);
    QStringList found = first->ids;
    auto step = first;
    while (step->next) {
        const auto from = *step->next;
        auto older = test::waitFor(paged.searchMessageIdsOn(QStringLiteral("lunch"), from, always));
        ASSERT_TRUE(older) << "a later step was dropped";
        // Replaces the step only after its answer is in, since the loop condition reads the new
        // step's place.
        step = std::move(older);
        found += step->ids;
    }
    EXPECT_EQ(found, whole);
    // The read is awaited before the last search, so that search finds all texts in memory.
    test::waitFor(std::move(reading));
    const auto afterTheRead = test::waitFor(paged.searchMessageIds(chat, QStringLiteral("lunch"), always));
    ASSERT_TRUE(afterTheRead);
    EXPECT_EQ(afterTheRead->ids, whole) << "once read, the chat is searched in one step";
    // With the texts complete, page size no longer splits the answer.
    EXPECT_EQ(afterTheRead->next, std::nullopt);
}

// A search goes on in the read it began in when the chat is written between
// its steps; the next search reads the chat anew and sees the write. A step
// of a read that was let go is not run.
TEST_F(MessageDaoTest, ASearchWrittenBetweenItsStepsGoesOnAndTheNextOneSeesTheWrite) {
    // Six matching messages in pages of two, so the first step ends after m6 and m5 and two pages
    // remain.
    for (int i = 1; i <= 6; ++i)
        store(message(QStringLiteral("m%1").arg(i).toLatin1().constData(), "c", i * 10, QStringLiteral("lunch")));
    const QString chat = QStringLiteral("c");
    MessageDao paged(*database, Clock::system(), 2);
    const auto always = [] { return true; };
    const auto first = test::waitFor(paged.searchMessageIds(chat, QStringLiteral("lunch"), always));
    ASSERT_TRUE(first && first->next);
    EXPECT_EQ(first->ids, (QStringList{"m6", "m5"}));

    // m2 lies in the part not searched yet, and the next line adds a message newer than the first
    // page. Both change what a new read of the chat would return.
    test::waitFor(paged.editText(QStringLiteral("m2"), QStringLiteral("dinner")));
    store(message("new", "c", 70, QStringLiteral("lunch again")));
    const auto second = test::waitFor(paged.searchMessageIdsOn(QStringLiteral("lunch"), *first->next, always));
    ASSERT_TRUE(second) << "the step was dropped after a write";
    // Had the step read the chat again, the new message would shift the places and m5 could come a
    // second time.
    EXPECT_EQ(second->ids, (QStringList{"m4", "m3"})) << "the step goes on where the first ended";
    // The new read has "new" in front and no longer finds m2, whose text is now "dinner".
    EXPECT_EQ(searchToTheEnd(paged, chat, QStringLiteral("lunch")), (QStringList{"new", "m6", "m5", "m4", "m3", "m1"}))
        << "the next search reads the chat anew";

    // Lets the texts go. The place from the first step refers to that read, so using it again
    // gives an empty optional instead of matches from some other read.
    test::waitFor(paged.endSearch());
    EXPECT_FALSE(test::waitFor(paged.searchMessageIdsOn(QStringLiteral("lunch"), *first->next, always)))
        << "a step of texts let go";
}

TEST_F(MessageDaoTest, TheTypedSearchSeesEveryWriteToItsChat) {
    const auto search = [&](const char *text) { return searchToTheEnd(dao(), QStringLiteral("c"), QString::fromUtf8(text)); };
    store(message("a", "c", 10, QStringLiteral("lunch today")));
    // The texts are read ahead, so each write below has to reach texts already held in memory and
    // not just the file.
    test::waitFor(dao().prepareSearch(QStringLiteral("c")));
    EXPECT_EQ(search("lunch"), QStringList{"a"});

    store(message("b", "c", 20, QStringLiteral("Lunch tomorrow?")));
    EXPECT_EQ(search("lunch"), (QStringList{"b", "a"})) << "a new message";
    test::waitFor(dao().editText(QStringLiteral("a"), QStringLiteral("dinner today")));
    // The edited message drops out, which means the old text was replaced and not merely joined by
    // the new one.
    EXPECT_EQ(search("lunch"), QStringList{"b"}) << "an edit";
    test::waitFor(dao().markAsDeleted(QStringLiteral("b")));
    EXPECT_EQ(search("lunch"), QStringList{}) << "a deletion";
    store(message("x", "other", 30, QStringLiteral("dinner elsewhere")));
    // The write to the other chat contains the searched word but belongs to another chat, so the
    // result stays with "a".
    EXPECT_EQ(search("dinner"), QStringList{"a"}) << "another chat's message";

    // A second database on the same file writes without telling this one.
    {
        // Lives only in this block, so its connection is gone before the search. No notice reaches
        // the first object, which has to find out from the file that something was written.
        auto second = makeDatabase();
        test::waitFor(second->messageDao().insertMessage(message("s", "c", 40, QStringLiteral("dinner at six"))));
    }
    EXPECT_EQ(search("dinner"), (QStringList{"s", "a"})) << "a write of another connection";

    test::waitFor(dao().deleteMessagesByChatId(QStringLiteral("c")));
    EXPECT_EQ(search(""), QStringList{}) << "the chat emptied";
    test::waitFor(dao().endSearch());
    store(message("n", "c", 50, QStringLiteral("dinner again")));
    // After endSearch() nothing is held; the search has to read the chat again without a
    // prepareSearch() before it.
    EXPECT_EQ(search("dinner"), QStringList{"n"}) << "after the texts were let go";
}

TEST_F(MessageDaoTest, ReadsSelectAndOrderAsDeclared) {
    // Inserted in the order 30, 10, 20, with a different status each, and "s" alone comes from
    // another sender. No read below can give the expected order by insertion order alone.
    auto pending = message("p", "c", 30);
    pending.status = MessageStatus::pending;
    auto sending = message("s", "c", 10, QStringLiteral("hi"), "420999");
    sending.status = MessageStatus::sending;
    auto failed = message("f", "c", 20);
    failed.status = MessageStatus::failed;
    failed.isRead = true;
    test::waitFor(dao().insertMessages({pending, sending, failed, message("o", "other", 5)}));

    EXPECT_EQ(ids(test::waitFor(dao().getMessagesOnce(QStringLiteral("c")))), (QStringList{"s", "f", "p"}));
    EXPECT_EQ(ids(test::waitFor(dao().getAllMessages())), (QStringList{"o", "s", "f", "p"}));
    EXPECT_EQ(test::waitFor(dao().getLastMessage(QStringLiteral("c")))->id, QStringLiteral("p"));
    EXPECT_FALSE(test::waitFor(dao().getLastMessage(QStringLiteral("none"))));
    // The second argument is the user's own number, whose messages are passed over: "p" and "f"
    // are newer but sent by 420111, so "s" is the partner's last one.
    EXPECT_EQ(test::waitFor(dao().getLastMessageFromPartner(QStringLiteral("c"), QStringLiteral("420111")))->id,
              QStringLiteral("s"));
    // The chat has one message, and the user's own number sent it, so there is no partner message.
    EXPECT_FALSE(test::waitFor(dao().getLastMessageFromPartner(QStringLiteral("other"), QStringLiteral("420111"))));
    // Called without a status, it looks for pending ones; "sending" and "failed" do not count as
    // pending.
    EXPECT_EQ(ids(test::waitFor(dao().getMessagesByStatus())), QStringList{QStringLiteral("p")});
    // "s" and "p" are unread, while "f" was stored as read. A chat that does not exist answers 0,
    // not an error.
    EXPECT_EQ(test::waitFor(dao().getUnreadCountOnce(QStringLiteral("c"))), 2);
    EXPECT_EQ(test::waitFor(dao().getUnreadCountOnce(QStringLiteral("none"))), 0);

    // Answers the number of rows it changed, so "f" is not counted, being read already.
    EXPECT_EQ(test::waitFor(dao().markMessagesAsRead(QStringLiteral("c"))), 2);
    EXPECT_EQ(test::waitFor(dao().getUnreadCountOnce(QStringLiteral("c"))), 0);
}

TEST_F(MessageDaoTest, SingleColumnUpdatesTouchOnlyTheirColumnAndCountRows) {
    store(message("m1", "c", 1));
    const auto before = stored("m1");
    // Each call answers 1 for the one row with this id; the answer is the number of rows matched,
    // which is how a caller learns that the id exists.
    EXPECT_EQ(test::waitFor(dao().updateMessagePin(QStringLiteral("m1"), true)), 1);
    EXPECT_EQ(test::waitFor(dao().updateFilePin(QStringLiteral("m1"), true)), 1);
    EXPECT_EQ(test::waitFor(dao().updateContentKey(QStringLiteral("m1"), QStringLiteral("k"))), 1);
    PollData poll{QStringLiteral("Lunch?"), {PollOption{QStringLiteral("1"), QStringLiteral("Yes"), {}}}, false, false};
    EXPECT_EQ(test::waitFor(dao().updatePollData(QStringLiteral("m1"), poll)), 1);
    auto after = stored("m1");
    EXPECT_TRUE(after.isPinned && after.isFilePinned);
    EXPECT_EQ(after.groupContentKey, QStringLiteral("k"));
    EXPECT_EQ(after.pollData, poll);
    // An optional that is given but empty clears the field in copyWith(), whereas a field that is
    // not given keeps its value.
    EXPECT_EQ(after.copyWith({.pollData = std::optional<PollData>()}).pollData, std::nullopt);

    // Here null is a value to write: it removes the poll and, on the next line, the key.
    EXPECT_EQ(test::waitFor(dao().updatePollData(QStringLiteral("m1"), std::nullopt)), 1);
    EXPECT_EQ(test::waitFor(dao().updateContentKey(QStringLiteral("m1"), std::nullopt)), 1);
    after = stored("m1");
    EXPECT_FALSE(after.pollData || after.groupContentKey);
    EXPECT_EQ(after.messageText, before.messageText);

    EXPECT_EQ(test::waitFor(dao().updateMessagePin(QStringLiteral("nope"), true)), 0);
    // The chat's one message goes here, so deleting everything afterwards answers 0.
    EXPECT_EQ(test::waitFor(dao().deleteMessagesByChatId(QStringLiteral("c"))), 1);
    EXPECT_EQ(test::waitFor(dao().deleteAllMessages()), 0);
}

// The user's own changes read the row and write their columns in one job:
// whatever else the row holds stays as it is, and the row is answered as it
// is afterwards.
TEST_F(MessageDaoTest, TheUsersOwnChangesWriteOnlyTheirColumnsAndAnswerTheRowAfterwards) {
    // A single-choice poll in which each option already has one voter, so a vote must take the
    // voter from one option as well as add to the other.
    const PollData poll{QStringLiteral("Lunch?"),
                        {PollOption{QStringLiteral("1"), QStringLiteral("Yes"), {QStringLiteral("420111")}},
                         PollOption{QStringLiteral("2"), QStringLiteral("No"), {QStringLiteral("420222")}}},
                        false,
                        false};
    struct Case {
        const char *name;
        bool withPoll;
        // Takes the id as a parameter because each change is run twice: on the stored row and on
        // an id that does not exist.
        std::function<QCoro::Task<std::optional<MessageEntry>>(MessageDao &, QString)> change;
        // Applies the same change to an entry in memory. Whole rows are compared afterwards, so a
        // column changed by accident shows up as well.
        std::function<void(MessageEntry &)> expected;
    };
    const Case cases[] = {
        {"a new reaction of the user replaces the old one in its place", true,
         [](MessageDao &dao, QString id) { return dao.setReaction(id, QStringLiteral("me"), QStringLiteral("❤️")); },
         [](MessageEntry &row) {
             // "me" had another emoji before; the reaction is replaced and the other person's
             // stays.
             row.reactions = ReactionsMap{{QStringLiteral("420222"), QStringLiteral("👍")},
                                          {QStringLiteral("me"), QStringLiteral("❤️")}};
         }},
        {"a reactor not seen before goes last", true,
         [](MessageDao &dao, QString id) { return dao.setReaction(id, QStringLiteral("420333"), QString()); },
         [](MessageEntry &row) { row.reactions.set(QStringLiteral("420333"), QString()); }},
        {"an edit sets the text and the flag", true,
         [](MessageDao &dao, QString id) { return dao.updateText(id, QStringLiteral("new words"), true); },
         [](MessageEntry &row) {
             row.messageText = QStringLiteral("new words");
             row.isEdited = true;
         }},
        {"a vote moves the voter in a single-choice poll", true,
         [](MessageDao &dao, QString id) { return dao.toggleVote(id, QStringLiteral("420111"), QStringLiteral("2")); },
         [](MessageEntry &row) { row.pollData = row.pollData->toggleVote(QStringLiteral("420111"), QStringLiteral("2")); }},
        {"a vote on a message without a poll changes nothing", false,
         [](MessageDao &dao, QString id) { return dao.toggleVote(id, QStringLiteral("420111"), QStringLiteral("2")); },
         [](MessageEntry &) {}},
    };
    int number = 0;
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // A row of its own for each case, m1 to m5, so no case sees the changes of an earlier one.
        const QString id = QStringLiteral("m%1").arg(++number);
        auto full = MessageEntryCompanion::insert(id, QStringLiteral("420222"), QStringLiteral("420222"),
                                                  QStringLiteral("hi"), 1000);
        full.status = MessageStatus::read;
        full.isRead = true;
        full.reactions = ReactionsMap{{QStringLiteral("420222"), QStringLiteral("👍")},
                                      {QStringLiteral("me"), QStringLiteral("😀")}};
        full.isPinned = true;
        full.groupContentKey = std::optional<QString>(QStringLiteral("a2V5"));
        full.imageUrl = std::optional<QString>(QStringLiteral("https://x/1.jpg"));
        // Without a poll, a vote still answers the row, unchanged; an empty answer is kept for an
        // unknown id.
        if (testCase.withPoll) full.pollData = std::optional<PollData>(poll);
        store(full);
        // The expected row starts from what was read back, not from `full`, so defaults filled in
        // by the file are part of the comparison.
        auto expected = stored(id.toLatin1().constData());
        testCase.expected(expected);

        const auto answered = test::waitFor(testCase.change(dao(), id));
        ASSERT_TRUE(answered);
        // Checks the answer and then the file separately: an answer made up in memory could be
        // right while the write was not.
        EXPECT_EQ(*answered, expected);
        EXPECT_EQ(stored(id.toLatin1().constData()), expected);
        EXPECT_FALSE(test::waitFor(testCase.change(dao(), QStringLiteral("unknown")))) << "an unknown id is no row";
    }
}

TEST_F(MessageDaoTest, UnreadableReactionsFailTheReadButUnreadablePayloadsReadAsNone) {
    store(message("m1", "c", 1));
    test::waitFor(database->execute([](SqlConnection &c) {
        // The poll is JSON cut off in the middle, and 'Sent' with a capital is no known status
        // name. The poll then reads as none and the status falls back to sent, so one damaged
        // value does not hide the message.
        c.execute(QStringLiteral("UPDATE messages SET poll_data = '{\"question\":', status = 'Sent'"));
    }));
    const auto entry = stored("m1");
    EXPECT_FALSE(entry.pollData);
    EXPECT_EQ(entry.status, MessageStatus::sent);

    // Valid JSON, but an array where a map is expected. Unlike the poll, this fails the read of
    // the whole row.
    test::waitFor(database->execute([](SqlConnection &c) { c.execute(QStringLiteral("UPDATE messages SET reactions = '[1]'")); }));
    EXPECT_ANY_THROW(test::waitFor(dao().getMessageById(QStringLiteral("m1"))));
}

TEST_F(MessageDaoTest, ARowReadsUnderATablePrefixAndListsItsColumns) {
    store(message("m1", "c", 1));
    const auto rows = test::waitFor(database->run(
        [](SqlConnection &c) { return c.query(QStringLiteral("SELECT * FROM messages")); }));
    ASSERT_EQ(rows.size(), 1);
    // Rebuilds the row as a join would return it, with names such as "m.id" and the same values in
    // the same order.
    auto prefixedNames = std::make_shared<QStringList>();
    std::vector<SqlValue> values;
    for (int i = 0; i < rows[0].size(); ++i) {
        prefixedNames->append(QStringLiteral("m.") + rows[0].columnNames()[i]);
        values.push_back(rows[0].at(i));
    }
    const SqlRow prefixed(prefixedNames, values);
    const auto &table = database->messagesTable();
    EXPECT_EQ(table.map(prefixed, QStringLiteral("m")), table.map(rows[0]));
    // With a prefix, a row that has only the plain names is refused, so in a join a column of
    // another table cannot be taken by mistake.
    EXPECT_THROW(table.map(rows[0], QStringLiteral("m")), DatabaseException) << "bare names are not consulted";

    const auto entry = table.map(rows[0]);
    // The table has 26 columns, and this minimal message leaves all 14 that may be null empty, so
    // 12 remain.
    EXPECT_EQ(entry.toColumns(true).size(), 12u) << "the 14 null columns are left out";
    EXPECT_EQ(entry.toColumns(false).size(), 26u);
    // Columns come in the order of the table: id, chat_id, sender, text.
    EXPECT_EQ(entry.toColumns(false)[3].column, QStringLiteral("text"));
    EXPECT_TRUE(entry.toString().startsWith(QStringLiteral("MessageEntry(id: m1, chatId: c, sender: 420111, ")));

    auto keyed = entry;
    keyed.groupContentKey = QStringLiteral("SECRETKEY");
    // The printed form can end up in a log, so the content key must not be in it.
    EXPECT_FALSE(keyed.toString().contains(QStringLiteral("SECRETKEY")));
    // The entry's text goes from the file size straight to the last field, without naming the key
    // at all.
    EXPECT_TRUE(keyed.toString().endsWith(QStringLiteral("fileSizeBytes: null, arrivedUnsealed: false)")));
    auto record = message("m1", "c", 1);
    record.groupContentKey = std::optional<QString>(QStringLiteral("SECRETKEY"));
    // The companion does name the key but prints a placeholder for its value; columns that were
    // not set show as absent.
    EXPECT_TRUE(record.toString().endsWith(
        QStringLiteral("groupContentKey: <redacted>, arrivedUnsealed: absent, rowid: absent)")))
        << record.toString().toStdString();
}

TEST_F(MessageDaoTest, ABooleanColumnRefusesOtherValues) {
    store(message("m1", "c", 1));
    // The CHECK of the column refuses it in the file itself, so even a raw statement cannot store
    // a 2 where 0 or 1 is expected.
    EXPECT_THROW(test::waitFor(database->execute([](SqlConnection &c) {
                     c.execute(QStringLiteral("UPDATE messages SET is_read = 2"));
                 })),
                 DatabaseException);
}

TEST_F(MessageDaoTest, TheChatStreamFollowsWritesThatChangeRows) {
    QObject receiver;
    std::vector<QStringList> seen;
    auto flow = dao().getMessagesFlow(QStringLiteral("c"));
    flow->listen(&receiver, [&](const QList<MessageEntry> &list) { seen.push_back(ids(list)); });
    // Waits on a read through the data-access object, then delivers the queued results to the
    // receivers.
    auto settle = [&] {
        test::waitFor(dao().getUnreadCountOnce(QStringLiteral("c")));
        QCoreApplication::sendPostedEvents();
    };
    settle();
    // A chat without messages still reports once, with an empty list.
    ASSERT_EQ(seen, (std::vector<QStringList>{{}}));

    store(message("a", "c", 1));
    settle();
    ASSERT_EQ(seen.size(), 2u);

    // An upsert that only updates still wakes it.
    auto edit = message("a", "c", 1, QStringLiteral("changed"));
    store(edit);
    // The row count is the same as before, so the wake-up has to come from the changed row and not
    // from an insert.
    settle();
    EXPECT_EQ(seen.size(), 3u);

    // Writes that change nothing do not.
    test::waitFor(dao().markAsDeleted(QStringLiteral("missing")));
    // An empty batch and an update that matches no row leave the chat as it was; a notice here
    // would run the query for nothing.
    test::waitFor(dao().insertMessages({}));
    test::waitFor(dao().updateMessagePin(QStringLiteral("missing"), true));
    settle();
    EXPECT_EQ(seen.size(), 3u);

    QObject lastReceiver;
    std::optional<QString> lastId;
    auto last = dao().watchLastMessage(QStringLiteral("c"));
    // Reports an empty optional for a chat without messages, which is turned into an empty id.
    last->listen(&lastReceiver, [&](const std::optional<MessageEntry> &entry) {
        lastId = entry ? std::optional(entry->id) : std::nullopt;
    });
    // One write serves both live queries: the last message becomes "b" and the list gains it at
    // its end.
    store(message("b", "c", 2));
    settle();
    EXPECT_EQ(lastId, QStringLiteral("b"));
    EXPECT_EQ(seen.back(), (QStringList{"a", "b"}));
}

TEST_F(MessageDaoTest, AWatchedPageHoldsTheNewestMessagesAndRunsAgainOnlyForWritesToItsChat) {
    // The watched chat "a" starts with fewer messages than the page of two holds; chat "b" gives
    // the writes that must not wake the query.
    store(message("a1", "a", 1));
    store(message("b1", "b", 10));
    store(message("b2", "b", 20));
    QObject receiver;
    std::vector<QStringList> seen;
    auto page = dao().watchNewestMessages(QStringLiteral("a"), 2);
    page->listen(&receiver, [&](const QList<MessageEntry> &list) { seen.push_back(ids(list)); });
    settle();
    ASSERT_EQ(seen, (std::vector<QStringList>{{"a1"}}));

    // Moves a message by replacing its whole row, the only thing that changes being the chat.
    auto moved = [this](const char *id, const char *chat) {
        auto entry = stored(id);
        entry.chatId = QString::fromLatin1(chat);
        test::waitFor(dao().updateMessage(entry));
    };
    // Opened messages come with the session state their opening produced.
    auto opened = [this](const char *id, const char *chat, qint64 timestamp) {
        // The session state is written along with the messages, so this is another path by which a
        // message can reach a chat, and it has to tell which chat it touched.
        SessionUpdate sessions;
        sessions.replace(QStringLiteral("420111.1"), QString::fromLatin1(id));
        test::waitFor(dao().insertOpenedMessages({message(id, chat, timestamp)}, sessions));
    };
    struct Write {
        const char *what;
        // The writes build on one another in the order of the list: b1 is moved into chat "a" and
        // out again, and b2 is moved in before a9 arrives.
        std::function<void()> write;
        // Whether the query may run again. A write that reaches chat "a" wakes it even when the
        // page stays the same, as with a0, which is older than both messages on the page.
        bool wakes;
        // The page after the write, where it says something.
        std::optional<QStringList> page = std::nullopt;
    } writes[] = {
        {"an insert into another chat", [&] { store(message("b3", "b", 30)); }, false},
        {"a batch into another chat",
         [&] { test::waitFor(dao().insertMessages({message("b4", "b", 40), message("b5", "b", 50)})); }, false},
        {"an upsert of a message of another chat", [&] { store(message("b1", "b", 10, QStringLiteral("x"))); }, false},
        {"an opened message into another chat", [&] { opened("b6", "b", 60); }, false},
        {"a pin in another chat", [&] { test::waitFor(dao().updateMessagePin(QStringLiteral("b2"), true)); }, false},
        {"another chat marked read", [&] { test::waitFor(dao().markMessagesAsRead(QStringLiteral("b"))); }, false},
        {"an insert into this chat", [&] { store(message("a2", "a", 2)); }, true},
        {"an insert of an older message into this chat", [&] { store(message("a0", "a", 0)); }, true,
         QStringList{"a1", "a2"}},
        {"an upsert of a message of this chat", [&] { store(message("a2", "a", 2, QStringLiteral("x"))); }, true},
        {"a deletion mark in this chat", [&] { test::waitFor(dao().markAsDeleted(QStringLiteral("a2"))); }, true},
        {"this chat marked read", [&] { test::waitFor(dao().markMessagesAsRead(QStringLiteral("a"))); }, true},
        {"an upsert that moves a message into this chat", [&] { store(message("b1", "a", 3)); }, true},
        {"an update that moves a message out of this chat", [&] { moved("b1", "b"); }, true},
        {"an update that moves a message into this chat", [&] { moved("b2", "a"); }, true, QStringList{"a2", "b2"}},
        {"an opened message into this chat", [&] { opened("a9", "a", 25); }, true, QStringList{"b2", "a9"}},
        {"another chat deleted", [&] { test::waitFor(dao().deleteMessagesByChatId(QStringLiteral("b"))); }, false},
        {"every message deleted", [&] { test::waitFor(dao().deleteAllMessages()); }, true, QStringList{}},
    };
    for (const auto &write : writes) {
        // The growth is compared, not the total, so a query that runs twice for one write fails as
        // well as one that does not run.
        const auto before = seen.size();
        write.write();
        settle();
        EXPECT_EQ(seen.size() - before, write.wakes ? 1u : 0u) << write.what;
        if (write.page) {
            // For example, after b2 (time 20) moves in, the page is a2 and b2; a9 (time 25) then
            // pushes a2 out. Pages list the older message first.
            EXPECT_EQ(seen.back(), *write.page) << write.what;
        }
    }
}

// Each call runs its statements; their query plans are read back from the file.
TEST_F(MessageDaoTest, QueriesOfAChatOrOfPendingOrDeletedMessagesNeitherScanNorSort) {
    // Twenty messages split between two chats, odd numbers in "a", every fifth one pending. The
    // tables are small, so the expected plans come from the indexes and the form of the
    // statements, not from the amount of data.
    for (int i = 0; i < 20; ++i) {
        auto record = message(QStringLiteral("m%1").arg(i).toLatin1().constData(), i % 2 ? "a" : "b", i);
        record.status = i % 5 ? MessageStatus::sent : MessageStatus::pending;
        store(record);
    }
    // Gives the query for deleted messages a row to find.
    test::waitFor(dao().markAsDeleted(QStringLiteral("m3")));
    QObject receiver;
    // Holds the live query after its lambda ends; otherwise it would be destroyed before its
    // statement was explained.
    std::unique_ptr<LiveQueryBase> watch;
    struct Query {
        const char *name;
        // Runs on the connection shared by all queries in this list, so a statement that an
        // earlier one prepared would be missing from the plans of a later one.
        std::function<void()> run;
        // What the plan of the statement the call ran must read.
        const char *readsOnly;
    } queries[] = {
        {"the newest page of a chat",
         [&] {
             auto page = dao().watchNewestMessages(QStringLiteral("a"), 5);
             page->listen(&receiver, [](const QList<MessageEntry> &) {});
             watch = std::move(page);
             // Listening only starts the query. Waiting here makes sure its statement is prepared
             // before the list is read again.
             settle();
         },
         "SEARCH TABLE messages USING INDEX idx_messages_chat_timestamp (chat_id=?)"},
        {"the unread count of a chat", [&] { test::waitFor(dao().getUnreadCountOnce(QStringLiteral("a"))); },
         "SEARCH TABLE chat_unread_counts USING PRIMARY KEY (chat_id=?)"},
        // A new message is one insert; one written again is found by its id.
        {"a stored message written again", [&] { store(message("m1", "b", 101, QStringLiteral("again"))); },
         "SEARCH TABLE messages USING INDEX sqlite_autoindex_messages_1 (id=?)"},
        {"the last message of a chat", [&] { test::waitFor(dao().getLastMessage(QStringLiteral("a"))); },
         "SEARCH TABLE messages USING INDEX idx_messages_chat_timestamp (chat_id=?)"},
        {"the partner's last message",
         [&] { test::waitFor(dao().getLastMessageFromPartner(QStringLiteral("a"), QStringLiteral("420111"))); },
         "SEARCH TABLE messages USING INDEX idx_messages_chat_timestamp (chat_id=?)"},
        {"the deleted messages", [&] { test::waitFor(dao().getAllDeletedMessageIds()); },
         "SEARCH TABLE messages USING INDEX idx_messages_deleted (text=?)"},
        {"the pending messages", [&] { test::waitFor(dao().getMessagesByStatus()); },
         "SEARCH TABLE messages USING INDEX idx_messages_pending (status=?)"},
        {"the pinned messages of a chat", [&] { test::waitFor(dao().getPinnedMessages(QStringLiteral("a"))); },
         "SEARCH TABLE messages USING INDEX idx_messages_pinned (chat_id=?)"},
        {"the photos and videos of a chat",
         [&] { test::waitFor(dao().getPhotoAndVideoPage(QStringLiteral("a"), std::nullopt, 3)); },
         "SEARCH TABLE messages USING INDEX idx_messages_media (chat_id=?)"},
        {"a page of every message's key", [&] { test::waitFor(dao().getAllMessageKeys()); },
         "SEARCH TABLE messages USING INTEGER PRIMARY KEY (rowid>?)"},
        {"stored ids among asked ones",
         [&] {
             // Of the two ids, m1 is stored and x is not, so the look-up meets both outcomes.
             const QStringList asked{QStringLiteral("m1"), QStringLiteral("x")};
             test::waitFor(dao().getUnknownIds(asked));
         },
         // One look-up of the id index per asked id.
         "SEARCH TABLE messages USING COVERING INDEX sqlite_autoindex_messages_1 (id=?)\nEXECUTE LIST SUBQUERY 1"},
        {"messages by id",
         [&] {
             const QStringList asked{QStringLiteral("m2"), QStringLiteral("m1")};
             test::waitFor(dao().getMessagesByIds(asked));
         },
         "SEARCH TABLE messages USING INDEX sqlite_autoindex_messages_1 (id=?)\nEXECUTE LIST SUBQUERY 1"},
        {"a chat marked read", [&] { test::waitFor(dao().markMessagesAsRead(QStringLiteral("a"))); },
         "SEARCH TABLE messages USING COVERING INDEX idx_messages_unread (chat_id=? AND is_read=?)"},
    };
    for (const auto &query : queries) {
        // Takes the plans of all statements the call prepared, not just the one named, so a helper
        // statement that scans is caught too.
        const auto plans = plansOfNewStatements(query.run);
        // The expected text must be the whole plan of one statement, with no further step such as
        // a sort.
        EXPECT_TRUE(plans.contains(QString::fromLatin1(query.readsOnly))) << query.name << ": " << plans.join(QStringLiteral(" | ")).toStdString();
        for (const auto &text : plans) {
            // A scan reads a whole table or index, and the time it takes grows with the history.
            EXPECT_FALSE(text.contains(QStringLiteral("SCAN"))) << query.name << ": " << text.toStdString();
            // SQLite builds a temporary B-tree when no index gives the order, which means all
            // matching rows are read before the first one is returned.
            EXPECT_FALSE(text.contains(QStringLiteral("TEMP B-TREE"))) << query.name << ": " << text.toStdString();
        }
    }
}

// A page next to a place of a long chat starts at that place in the index;
// only the messages sharing its time are sorted by id.
TEST_F(MessageDaoTest, PagesAroundAPlaceSeekToItsTimeInsteadOfReadingTheWholeChat) {
    // Chat "a" gets the odd numbers, m1 to m19, each with its number as its time: ten messages,
    // with m11 in the middle as the place used below.
    for (int i = 0; i < 20; ++i) store(message(QStringLiteral("m%1").arg(i).toLatin1().constData(), i % 2 ? "a" : "b", i));
    const struct {
        const char *name;
        std::function<void()> run;
        // Just the part that shows where the read starts. The closing bracket matters:
        // "timestamp>?)" does not match the plan of a range that also has an upper bound.
        const char *seeks;
    } queries[] = {
        {"a page before a place",
         [&] { test::waitFor(dao().getPageBefore(QStringLiteral("a"), MessageCursor{11, QStringLiteral("m11")}, 3)); },
         "SEARCH TABLE messages USING INDEX idx_messages_chat_timestamp (chat_id=? AND timestamp<?)"},
        {"a page after a place",
         [&] { test::waitFor(dao().getPageAfter(QStringLiteral("a"), MessageCursor{11, QStringLiteral("m11")}, 3)); },
         "SEARCH TABLE messages USING INDEX idx_messages_chat_timestamp (chat_id=? AND timestamp>?)"},
        {"the messages between two places",
         [&] {
             // Both ends are given, so the index is entered at the older time and left at the
             // newer one.
             test::waitFor(dao().getRange(QStringLiteral("a"), MessageCursor{5, QStringLiteral("m5")},
                                          MessageCursor{15, QStringLiteral("m15")}, 10));
         },
         "SEARCH TABLE messages USING INDEX idx_messages_chat_timestamp (chat_id=? AND timestamp>? AND timestamp<?)"},
        {"the place of a message from the newest",
         [&] { test::waitFor(dao().estimateNewerThan(QStringLiteral("a"), QStringLiteral("m11"), 10)); },
         "SEARCH TABLE messages USING COVERING INDEX idx_messages_chat_timestamp (chat_id=? AND timestamp>?)"},
        // The place of a page far back is stepped to in the index, which
        // holds the times: no message newer than the page is read.
        {"the place of a page counted from the newest",
         [&] { test::waitFor(dao().getPageAt(QStringLiteral("a"), 3, 2)); },
         "SEARCH TABLE messages USING COVERING INDEX idx_messages_chat_timestamp (chat_id=?)"},
        {"the page from a place counted from the newest",
         [&] { test::waitFor(dao().getPageAt(QStringLiteral("a"), 3, 2)); },
         "SEARCH TABLE messages USING INDEX idx_messages_chat_timestamp (chat_id=? AND timestamp<?)"},
        {"the page from a place counted from the oldest",
         [&] {
             // Once the chat is counted, place 8 of 10 is nearer the oldest message, so the page
             // can be reached from that end.
             test::waitFor(dao().countMessages(QStringLiteral("a")));
             test::waitFor(dao().getPageAt(QStringLiteral("a"), 8, 2));
         },
         "SEARCH TABLE messages USING INDEX idx_messages_chat_timestamp (chat_id=? AND timestamp<?)"},
        {"a later page of a chat's texts for its search",
         [&] {
             // Ten texts in pages of two leave a further step after the first, even though no text
             // contains "x"; that step is what reads the later page.
             MessageDao paged(*database, Clock::system(), 2);
             const auto always = [] { return true; };
             const auto first = test::waitFor(paged.searchMessageIds(QStringLiteral("a"), QStringLiteral("x"), always));
             test::waitFor(paged.searchMessageIdsOn(QStringLiteral("x"), *first->next, always));
         },
         "SEARCH TABLE messages USING INDEX idx_messages_chat_timestamp (chat_id=? AND timestamp<?)"},
        {"the older half of a page around a message",
         [&] { test::waitFor(dao().getPageAround(QStringLiteral("a"), QStringLiteral("m11"), 4)); },
         "SEARCH TABLE messages USING INDEX idx_messages_chat_timestamp (chat_id=? AND timestamp<?)"},
        {"the newer half of a page around a message",
         [&] { test::waitFor(dao().getPageAround(QStringLiteral("a"), QStringLiteral("m11"), 4)); },
         "SEARCH TABLE messages USING INDEX idx_messages_chat_timestamp (chat_id=? AND timestamp>?)"},
        {"a page of the photos and videos before a place",
         [&] {
             test::waitFor(dao().getPhotoAndVideoPage(QStringLiteral("a"), MessageCursor{11, QStringLiteral("m11")}, 3));
         },
         "SEARCH TABLE messages USING INDEX idx_messages_media (chat_id=? AND timestamp<?)"},
        {"a page of the photos and videos after a place",
         [&] {
             test::waitFor(
                 dao().getPhotoAndVideoPageAfter(QStringLiteral("a"), MessageCursor{11, QStringLiteral("m11")}, 3));
         },
         "SEARCH TABLE messages USING INDEX idx_messages_media (chat_id=? AND timestamp>?)"},
    };
    for (const auto &query : queries) {
        // A new connection prepares every statement the read runs anew.
        database = makeDatabase();
        // Because the connection is new, statements such as the one for the start of a page appear
        // here even if an earlier query ran them too.
        const auto plans = plansOfNewStatements(query.run);
        // Exactly one statement may seek this way; a second would mean the same stretch is read
        // twice.
        EXPECT_TRUE(plans.filter(QString::fromLatin1(query.seeks)).size() == 1)
            << query.name << ": " << plans.join(QStringLiteral(" | ")).toStdString();
        // Sorting is not ruled out here, unlike in the test of plain chat reads, since messages of
        // one time are put in order by id.
        for (const auto &text : plans)
            EXPECT_FALSE(text.contains(QStringLiteral("SCAN"))) << query.name << ": " << text.toStdString();
    }
}

// The gallery reads a chat's photos and videos a page at a time; the pages
// put together are all of them newest first, whatever the number of pages,
// with messages of one millisecond kept apart by id and the chat's other
// messages and other chats left out.
TEST_F(MessageDaoTest, PagesOfPhotosAndVideosAddUpToAllOfThemNewestFirst) {
    // Besides short and long chats, one case ends exactly on a full page and one has pages of a
    // single message, where each step depends on the id to get past messages of one time.
    const struct {
        const char *chat;
        int media;
        int page;
    } cases[] = {
        {"fewer than a page", 3, 5},
        {"exactly a page", 5, 5},
        {"many pages", 23, 4},
        {"one a page", 4, 1},
    };
    for (const auto &each : cases) {
        const QString chat = QString::fromLatin1(each.chat);
        QList<std::pair<qint64, QString>> media;
        for (int i = 0; i < each.media; ++i) {
            // Three a millisecond, their ids out of the order they are written in.
            const qint64 at = 1000 + i / 3;
            // The letter runs c, b, a within a group of three, so the first three ids end in
            // "0-c", "0-b" and "0-a": written in falling order while sharing one time.
            const QString id = QStringLiteral("%1 %2-%3").arg(chat).arg(i / 3).arg(QChar(u'c' - i % 3));
            auto record = MessageEntryCompanion::insert(id, chat, QStringLiteral("420111"), QStringLiteral("📷"), at);
            // Photos and videos take turns, so a page that reads just one of the two columns
            // misses half.
            if (i % 2) record.videoUrl = std::optional<QString>(QStringLiteral("https://server/v%1.mp4").arg(i));
            else record.imageUrl = std::optional<QString>(QStringLiteral("https://server/p%1.jpg").arg(i));
            media.append({at, id});
            store(record);
            // A text message at the same time as each photo or video. It must neither appear nor
            // take up a place on a page.
            store(MessageEntryCompanion::insert(QStringLiteral("%1 text%2").arg(chat).arg(i), chat, QStringLiteral("420111"),
                                                QStringLiteral("hi"), at));
        }
        // Pairs compare by time and then by id, so this is the order expected of the pages: newest
        // first, and the greater id first within one time.
        std::sort(media.begin(), media.end(), std::greater<>());
        QStringList whole;
        for (const auto &[at, id] : media) whole.append(id);
        QStringList paged;
        std::optional<MessageCursor> before;
        // The bound keeps a paging error from looping forever. With one message a page, 4 messages
        // need 5 rounds, the last of them empty.
        for (int pages = 0; pages <= each.media; ++pages) {
            const auto page = test::waitFor(dao().getPhotoAndVideoPage(chat, before, each.page));
            ASSERT_LE(page.size(), each.page) << each.chat;
            paged += ids(page);
            // A short page is the last one. When 5 messages fill a page of 5 exactly, the end
            // shows only in the next page, which is empty.
            if (page.size() < each.page) break;
            // Pages run newest first, so the last message is the oldest read so far. Its id goes
            // along, or others of its time would be skipped or repeated.
            before = MessageCursor{page.last().timestamp, page.last().id};
        }
        EXPECT_EQ(paged, whole) << each.chat;

        // Read the other way, from the oldest on, they are the same in reverse.
        const auto oldest = test::waitFor(dao().getPhotoAndVideoPage(chat, std::nullopt, each.media)).last();
        // The page after a place leaves out the place itself, so the oldest is put in by hand.
        QStringList forward{oldest.id};
        MessageCursor after{oldest.timestamp, oldest.id};
        for (int pages = 0; pages <= each.media; ++pages) {
            const auto page = test::waitFor(dao().getPhotoAndVideoPageAfter(chat, after, each.page));
            ASSERT_LE(page.size(), each.page) << each.chat;
            forward += ids(page);
            if (page.size() < each.page) break;
            // These pages run oldest first, so the last message is the newest so far and the next
            // page starts after it.
            after = MessageCursor{page.last().timestamp, page.last().id};
        }
        std::reverse(forward.begin(), forward.end());
        EXPECT_EQ(forward, whole) << each.chat;
    }
}

// Messages sent within one millisecond share a timestamp: their id decides
// their order, so no page repeats or skips one of them.
TEST_F(MessageDaoTest, PagesAroundAPlaceOrderMessagesOfOneTimeById) {
    // Five messages share the time 500 and are written out of order; one older, one newer and one
    // in another chat frame them.
    for (const char *id : {"e", "b", "d", "a", "c"}) store(message(id, "chat", 500));
    store(message("early", "chat", 400));
    store(message("late", "chat", 600));
    store(message("other", "elsewhere", 500));
    const QString chat = QStringLiteral("chat");
    const MessageCursor atC{500, QStringLiteral("c")};

    // The place itself is left out, and the page reads oldest first: a and b share c's time but
    // have smaller ids.
    EXPECT_EQ(ids(test::waitFor(dao().getPageBefore(chat, atC, 10))), (QStringList{"early", "a", "b"}));
    // The limit keeps the message nearest to the place, b, and not the oldest one.
    EXPECT_EQ(ids(test::waitFor(dao().getPageBefore(chat, atC, 1))), QStringList{"b"});
    EXPECT_EQ(ids(test::waitFor(dao().getPageAfter(chat, atC, 10))), (QStringList{"d", "e", "late"}));
    // A range includes both of its ends, unlike the pages before and after a place.
    EXPECT_EQ(ids(test::waitFor(dao().getRange(chat, MessageCursor{500, QStringLiteral("b")},
                                               MessageCursor{500, QStringLiteral("d")}, 10))),
              (QStringList{"b", "c", "d"}));
    // Without an upper end the range runs on to the newest message, and the limit cuts it off from
    // the older end.
    EXPECT_EQ(ids(test::waitFor(dao().getRange(chat, atC, std::nullopt, 2))), (QStringList{"c", "d"}));
    // d, e and "late" are newer than c, and so few are counted exactly; the 7 given as the chat's
    // size plays no part.
    EXPECT_EQ(test::waitFor(dao().estimateNewerThan(chat, QStringLiteral("c"), 7)), std::optional<qint64>(3));
    // The id exists, but in another chat, so it has no place in this one.
    EXPECT_EQ(test::waitFor(dao().estimateNewerThan(chat, QStringLiteral("other"), 7)), std::nullopt);
    // Half of the four, d and e, are newer than c; the page is filled with c and b.
    EXPECT_EQ(ids(test::waitFor(dao().getPageAround(chat, QStringLiteral("c"), 4))), (QStringList{"b", "c", "d", "e"}));
    // From the newest, "late" is 0, e is 1 and d is 2; the page starts at d and goes back to b,
    // listed oldest first.
    EXPECT_EQ(ids(test::waitFor(dao().getPageAt(chat, 2, 3))), (QStringList{"b", "c", "d"}));
}

// The reads of a page far back answer what a plain offset into the chat's
// order answers, wherever the page lies: at the newest and the oldest
// message, past the oldest, and among runs of one millisecond shorter and
// longer than what is read before a place to tell them apart. The page
// around a message is the page of the same size whose newest message is
// half a page newer than it.
TEST_F(MessageDaoTest, PagesFarBackAreTheOnesAnOffsetIntoTheChatReads) {
    constexpr int kMessages = 300;
    QList<MessageEntryCompanion> records;
    // A run of 100 sharing one time, then pairs sharing one; ids out of
    // the order the rows are written in.
    for (int i = 0; i < kMessages; ++i) {
        const qint64 time = i < 100 ? 5000 : 5000 + i / 2;
        // 37 and 300 share no factor, so i × 37 mod 300 gives each number from 0 to 299 once, in
        // mixed order. Three digits with leading zeros make text order and number order the same.
        records.append(message(QStringLiteral("x%1").arg((i * 37) % kMessages, 3, 10, QLatin1Char('0')).toLatin1().constData(),
                               "chat", time));
    }
    // Its time lies in the middle of the chat's times, so a read that forgets the chat would
    // include it.
    records.append(message("elsewhere", "other", 5100));
    test::waitFor(dao().insertMessages(records));
    const QString chat = QStringLiteral("chat");
    // Newest first, as the offset counts.
    const auto byOffset = [&](qint64 fromNewest, int limit) {
        QStringList page;
        const auto rows = test::waitFor(database->run([=](SqlConnection &c) {
            return c.query(QStringLiteral("SELECT id FROM messages WHERE chat_id = 'chat' "
                                          "ORDER BY timestamp DESC, id DESC LIMIT ? OFFSET ?"),
                           {qint64(limit), fromNewest});
        }));
        for (const auto &row : rows) page.prepend(row.text(QStringLiteral("id")));
        return page;
    };
    const struct {
        const char *where;
        qint64 fromNewest;
    } places[] = {
        {"the newest", 0},
        {"next to the newest", 1},
        {"in a pair of one time", 10},
        {"the newest of the long run", 199},
        {"inside the long run, its start within what is read before the place", 230},
        {"inside the long run, its start as far back as what is read before it", 264},
        {"inside the long run, its start beyond what is read before it", 290},
        {"the oldest", 299},
        {"past the oldest", 300},
        {"far past the oldest", 420},
    };
    const auto checkPlaces = [&](const char *how) {
        for (const auto &place : places) {
            // A page of 1 tests the place itself, and a page of 50 tests how it goes on across
            // messages that share a time.
            for (const int limit : {1, 50}) {
                EXPECT_EQ(ids(test::waitFor(dao().getPageAt(chat, place.fromNewest, limit))),
                          byOffset(place.fromNewest, limit))
                    << how << ": " << place.where << ", a page of " << limit;
            }
        }
    };
    checkPlaces("stepped from the newest");
    // Counted, the older half is stepped to from the oldest end.
    ASSERT_EQ(test::waitFor(dao().countMessages(chat)), kMessages);
    checkPlaces("the chat counted");
    // The earlier count is now one too low, and each older message has moved one place back. Place
    // 300, past the end before, is now the oldest message.
    store(message("newest", "chat", 9000));
    checkPlaces("written since it was counted");
    ASSERT_EQ(test::waitFor(dao().countMessages(chat)), kMessages + 1);
    checkPlaces("counted again");
    // 24, 25 and 26 lie around half a page of 50, where the page stops being held at the newest
    // message.
    for (const qint64 fromNewest : {0, 10, 24, 25, 26, 150, 199, 230, 299}) {
        const auto target = byOffset(fromNewest, 1);
        ASSERT_EQ(target.size(), 1);
        // Place 10 would start 15 before the newest, so it is held at 0, while place 26 starts at
        // 1. Even so the page has 50 messages when that many exist.
        EXPECT_EQ(ids(test::waitFor(dao().getPageAround(chat, target.first(), 50))),
                  byOffset(qMax<qint64>(0, fromNewest - 25), 50))
            << fromNewest << " from the newest";
    }
    // A message of another chat and an unknown one have no page here, and both answer an empty
    // list.
    EXPECT_TRUE(test::waitFor(dao().getPageAround(chat, QStringLiteral("elsewhere"), 50)).isEmpty());
    EXPECT_TRUE(test::waitFor(dao().getPageAround(chat, QStringLiteral("unknown"), 50)).isEmpty());
    EXPECT_TRUE(test::waitFor(dao().getPageAt(chat, 10, 0)).isEmpty());
}

// The place of a message from the newest is counted exactly near the
// newest and estimated from its time farther back, never below what was
// counted nor past the oldest.
TEST_F(MessageDaoTest, APlaceFromTheNewestIsCountedNearAndEstimatedFar) {
    constexpr int kMessages = 3000;
    // Four digits with leading zeros, so ids sort the way the times do.
    const auto idOf = [](int i) { return QStringLiteral("m%1").arg(i, 4, 10, QLatin1Char('0')); };
    QList<MessageEntryCompanion> records;
    for (int i = 0; i < kMessages; ++i) records.append(message(idOf(i).toLatin1().constData(), "chat", 10 * i));
    test::waitFor(dao().insertMessages(records));
    const QString chat = QStringLiteral("chat");
    const auto newerThan = [&](int i) {
        // The chat's size is given by the caller; here it is the true one, and the checks further
        // down give wrong ones.
        return test::waitFor(dao().estimateNewerThan(chat, idOf(i), kMessages));
    };
    const qint64 exactly = MessageDao::kExactlyCountedNewer;
    // The last value has kExactlyCountedNewer − 1 newer messages, the most this test expects to be
    // counted exactly.
    for (const int i : {kMessages - 1, kMessages - 2, int(kMessages - exactly)})
        EXPECT_EQ(newerThan(i), std::optional<qint64>(kMessages - 1 - i)) << i;
    // Evenly spread in time: the estimate is the count within one.
    for (const int i : {int(kMessages - exactly - 1), 1500, 1, 0}) {
        // Message i has 2999 − i newer ones. For 1500 that is 1499, so an estimate from 1498 to
        // 1500 passes.
        const auto estimate = newerThan(i);
        ASSERT_TRUE(estimate.has_value()) << i;
        EXPECT_NEAR(double(*estimate), double(kMessages - 1 - i), 1.0) << i;
    }
    // A chat count below what was counted, or far above, stays within the
    // counted and the chat.
    EXPECT_EQ(test::waitFor(dao().estimateNewerThan(chat, idOf(0), 10)), std::optional<qint64>(exactly));
    // With 30,000 given as the size, the oldest message is estimated at 29,999, the last place
    // such a chat could have.
    EXPECT_EQ(test::waitFor(dao().estimateNewerThan(chat, idOf(0), 10 * kMessages)),
              std::optional<qint64>(10 * kMessages - 1));
}

TEST_F(MessageDaoTest, ANewRowCostsOneStatementAndAStoredOneIsFoundAndUpdated) {
    // Answers the first three words of each statement that storing this record prepared for the
    // first time, enough to tell an insert, a look-up and an update apart.
    auto ranFor = [&](const MessageEntryCompanion &record) {
        const auto before = preparedStatements();
        store(record);
        QStringList added;
        for (const auto &sql : preparedStatements())
            if (!before.contains(sql)) added.append(sql.section(QLatin1Char(' '), 0, 2));
        added.sort();
        return added;
    };
    // The row is inserted at once, without first looking for a stored one.
    EXPECT_EQ(ranFor(message("m1", "c", 1)), QStringList{"INSERT OR IGNORE"});
    EXPECT_EQ(ranFor(message("m2", "c", 2)), QStringList{}) << "the statement is kept for the next row";
    // The insert was prepared before, so it is not listed. It is ignored because the id exists,
    // and the look-up and the update then follow.
    EXPECT_EQ(ranFor(message("m1", "c", 1, QStringLiteral("edited"))),
              (QStringList{"SELECT rowid, \"chat_id\"", "UPDATE \"messages\" SET"}));
    EXPECT_EQ(stored("m1").messageText, QStringLiteral("edited"));
}

// The whole-history reads of the sync run in pages and look-ups of a few
// thousand rows: a history longer than one page and id lists longer than
// one look-up come back whole, in the order the whole table reads in.
TEST_F(MessageDaoTest, WholeHistoryReadsInPagesAnswerWhatOneReadOfTheTableWould) {
    // More rows than one page of the whole-history reads, so a mistake at the seam between two
    // pages would show.
    constexpr int kMessages = 12'345;
    QList<MessageEntryCompanion> records;
    for (int i = 0; i < kMessages; ++i) {
        // Written newest first, several to one time: the table's own order
        // is not the time order.
        auto record = message(QStringLiteral("h%1").arg(i).toLatin1().constData(), i % 7 ? "a" : "group_b",
                              (kMessages - i) / 3);
        records.append(record);
    }
    test::waitFor(dao().insertMessages(records));
    const auto all = test::waitFor(dao().getAllMessages());
    ASSERT_EQ(all.size(), kMessages);

    const auto keys = test::waitFor(dao().getAllMessageKeys());
    ASSERT_EQ(keys.size(), kMessages);
    for (qsizetype i = 0; i < kMessages; ++i) {
        // Keys have to come in the same order as the full entries, across page borders too.
        ASSERT_EQ(keys[i], (MessageKey{all[i].id, all[i].chatId})) << i;
    }

    // Asked in another order, with repeats and unknown ids.
    QStringList asked;
    for (int i = 0; i < kMessages; i += 3) asked.append(QStringLiteral("h%1").arg(i));
    // Repeats both a stored id and an unknown one, to see that neither is answered twice.
    asked += QStringList{QStringLiteral("x1"), QStringLiteral("h0"), QStringLiteral("x2"), QStringLiteral("x1")};
    for (int i = 1; i < 2'000; i += 2) asked.append(QStringLiteral("x%1").arg(i));
    // Each unknown id once, in the order it was first asked for: x1 and x2 from the line above,
    // then x3, x5 and so on.
    QStringList expectedUnknown{QStringLiteral("x1"), QStringLiteral("x2")};
    for (int i = 3; i < 2'000; i += 2) expectedUnknown.append(QStringLiteral("x%1").arg(i));
    EXPECT_EQ(test::waitFor(dao().getUnknownIds(asked)), expectedUnknown);

    const QSet<QString> askedSet(asked.begin(), asked.end());
    QStringList expectedStored;
    // The reference is the full read, filtered: the answer follows the order of the history and
    // not the order of the question.
    for (const auto &entry : all)
        if (askedSet.contains(entry.id)) expectedStored.append(entry.id);
    EXPECT_EQ(test::waitFor(dao().getStoredIdsOldestFirst(asked)), expectedStored);

    const QStringList batch{QStringLiteral("h5"), QStringLiteral("x1"), QStringLiteral("h2"), QStringLiteral("h9")};
    // Here the order of the question does count. h2 was written before h5 yet comes second, and
    // the unknown x1 leaves no gap.
    EXPECT_EQ(ids(test::waitFor(dao().getMessagesByIds(batch))),
              (QStringList{QStringLiteral("h5"), QStringLiteral("h2"), QStringLiteral("h9")}));
    const QStringList one{QStringLiteral("h2")};
    // value(0) gives a default entry when the list is empty, so a missing row fails the comparison
    // and does not crash.
    EXPECT_EQ(test::waitFor(dao().getMessagesByIds(one)).value(0), stored("h2"));
    const QStringList none;
    // An empty list of ids is a valid question with an empty answer.
    EXPECT_TRUE(test::waitFor(dao().getUnknownIds(none)).isEmpty());
    EXPECT_TRUE(test::waitFor(dao().getStoredIdsOldestFirst(none)).isEmpty());
}

} // namespace
} // namespace velorin

namespace velorin {
namespace {

// Every stored status against every new one: pending and failed are always
// written, any other only over a lower rank, and a stored name the
// enumeration does not know ranks as sent.
TEST_F(MessageDaoTest, AStatusIsRaisedOnlyOverALowerRank) {
    for (const auto storedValue : MessageStatus::values()) {
        for (const auto newValue : MessageStatus::values()) {
            const MessageStatus old(storedValue);
            const MessageStatus next(newValue);
            auto record = message("m", "420111", 1000);
            record.status = old;
            // Stores the same id again and again: the upsert sets the status without the rank
            // rule, so each pair starts from the intended old status.
            store(record);
            const auto written = test::waitFor(dao().updateStatus(QStringLiteral("m"), next));
            const bool always = next == MessageStatus::pending || next == MessageStatus::failed;
            // An equal rank is not enough, so writing "sent" over "sent" answers nothing. Pending
            // and failed are written even over a higher rank.
            const bool expected = always || next.rank() > old.rank();
            EXPECT_EQ(written.has_value(), expected) << old.name().toStdString() << " -> " << next.name().toStdString();
            EXPECT_EQ(stored("m").status, expected ? next : old);
            if (written) {
                // The answer is the row after the write, so its status is already the new one.
                EXPECT_EQ(*written, stored("m"));
            }
        }
    }
    test::waitFor(database->run([](SqlConnection &c) {
        // Written as raw SQL, because MessageStatus has no value for such a name.
        c.executeScript(QStringLiteral("UPDATE messages SET status = 'unheard-of' WHERE id = 'm';"));
    }));
    // Ranked as sent, the unknown name is not replaced by sent but is by delivered on the next
    // line.
    EXPECT_FALSE(test::waitFor(dao().updateStatus(QStringLiteral("m"), MessageStatus::sent)).has_value());
    EXPECT_TRUE(test::waitFor(dao().updateStatus(QStringLiteral("m"), MessageStatus::delivered)).has_value());
    // Failed is written over any stored status, but there is no row to write to.
    EXPECT_FALSE(test::waitFor(dao().updateStatus(QStringLiteral("nobody"), MessageStatus::failed)).has_value());
}

TEST_F(MessageDaoTest, AReactionAndAnEditWriteOnlyTheirOwnColumns) {
    auto record = message("m", "420111", 1000, QStringLiteral("old"));
    record.reactions = ReactionsMap{{QStringLiteral("420222"), QStringLiteral("a")}};
    store(record);
    const auto reacted = test::waitFor(dao().setReaction(QStringLiteral("m"), QStringLiteral("me"), QStringLiteral("b")));
    ASSERT_TRUE(reacted.has_value());
    EXPECT_EQ(reacted->reactions,
              (ReactionsMap{{QStringLiteral("420222"), QStringLiteral("a")}, {QStringLiteral("me"), QStringLiteral("b")}}));
    // An unknown message gets no reaction and no row.
    EXPECT_FALSE(test::waitFor(dao().setReaction(QStringLiteral("nobody"), QStringLiteral("me"), QStringLiteral("b"))));

    // The text is the stored one, so nothing is written and the message does not get marked as
    // edited.
    EXPECT_FALSE(test::waitFor(dao().editText(QStringLiteral("m"), QStringLiteral("old"))).has_value());
    EXPECT_FALSE(stored("m").isEdited);
    const auto edited = test::waitFor(dao().editText(QStringLiteral("m"), QStringLiteral("new")));
    ASSERT_TRUE(edited.has_value());
    EXPECT_EQ(edited->messageText, QStringLiteral("new"));
    EXPECT_TRUE(edited->isEdited);
    // The reactions from before the edit are both there: the edit wrote its own columns and
    // nothing else.
    EXPECT_EQ(edited->reactions.size(), 2);
}

TEST_F(MessageDaoTest, AMergeThatFailsKeepsNeitherItsRowsNorItsSessions) {
    SessionUpdate sessions;
    sessions.replace(QStringLiteral("420111.d1"), QStringLiteral("{}"));
    // Called per id with its index and the stored row, if there is one. The first call returns a
    // record and the second throws, so the failure comes with one message already accepted.
    MessageDao::Merge failing = [](qsizetype index, const std::optional<MessageEntry> &) -> std::optional<MessageEntryCompanion> {
        if (index == 1) throw DatabaseException(QStringLiteral("merge refused"));
        return message("a", "420111", 1000);
    };
    const QStringList ids{QStringLiteral("a"), QStringLiteral("b")};
    EXPECT_THROW(test::waitFor(dao().mergeOpenedMessages(ids, failing, sessions)), DatabaseException);
    EXPECT_EQ(std::get<qint64>(raw(QStringLiteral("SELECT count(*) FROM messages"))), 0);
    // The session state belongs to the messages opened with it. Keeping it without them would
    // leave the session ahead of what was stored.
    EXPECT_EQ(std::get<qint64>(raw(QStringLiteral("SELECT count(*) FROM ratchet_sessions"))), 0);

    store(message("b", "420111", 1000, QStringLiteral("stored")));
    MessageDao::Merge keepStored = [](qsizetype index, const std::optional<MessageEntry> &row)
        -> std::optional<MessageEntryCompanion> {
        // Returning nothing leaves the stored row as it is; a record is given only for an id that
        // has none.
        if (row) return std::nullopt;
        return message(index == 0 ? "a" : "b", "420111", 2000, QStringLiteral("merged"));
    };
    const auto written = test::waitFor(dao().mergeOpenedMessages(ids, keepStored, sessions));
    // One entry per id in the order asked, empty where nothing was written, so a caller can match
    // them by index.
    ASSERT_EQ(written.size(), 2);
    EXPECT_EQ(written[0]->messageText, QStringLiteral("merged"));
    EXPECT_FALSE(written[1].has_value());
    EXPECT_EQ(stored("b").messageText, QStringLiteral("stored"));
    // The sessions are stored even though one of the two messages was kept as it was.
    EXPECT_EQ(std::get<qint64>(raw(QStringLiteral("SELECT count(*) FROM ratchet_sessions"))), 1);
}

} // namespace
} // namespace velorin
