/*
 * Covers the ways a chat leads to a message: stepping through search matches, the bar for pinned
 * messages, and scrolling the list to a given message. The search tests hand in the answers
 * themselves, each with the number begin() gave its query, which is how late answers are told
 * apart. The pinned bar gets its list through setPinned() and reports clicks through callbacks.
 * The jump tests run a real model and view over a database of 100 messages with rows of one
 * height, so offsets can be worked out; they advance the jumper's timers by hand but wait for the
 * view's own animation.
 */
#include "data/local/daos/message_dao.h"
#include "data/local/tables/message_table.h"
#include "data/repository/room_message_queries.h"
#include "support/database_fixture.h"
#include "support/manual_timers.h"
#include "support/overlay_fixture.h"
#include "support/screenshot.h"
#include "support/wait_for.h"
#include "ui/chat/jump/message_jumper.h"
#include "ui/chat/list/message_list_model.h"
#include "ui/chat/list/message_list_view.h"
#include "ui/chat/list/message_row_delegate.h"
#include "ui/chat/pinned/chat_top_pinned_bar.h"
#include "ui/chat/search/chat_search_state.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>
#include <gtest/gtest.h>

namespace velorin {
namespace {

using namespace std::chrono_literals;

const QString kRoom = QStringLiteral("420777123456");

// Times count from one fixed base, so `secondsAfter` alone decides which message is newer. An
// empty text is replaced by one made from the id.
Message message(const QString &id, qint64 secondsAfter, bool isPinned = false, const QString &text = {}) {
    Message made;
    made.id = id;
    made.text = text.isEmpty() ? QStringLiteral("text of ") + id : text;
    made.timestamp = QDateTime::fromSecsSinceEpoch(1'700'000'000 + secondsAfter);
    made.isPinned = isPinned;
    return made;
}

// --- search -----------------------------------------------------------------

TEST(ChatSearchStateTest, StepsWrapOverTheMatchesNewestFirst) {
    ChatSearchState search;
    // The spaces around the word do not make the query blank, so it still gets a number.
    const auto number = search.begin(QStringLiteral(" abc "));
    ASSERT_TRUE(number);
    ASSERT_TRUE(search.accept(*number, {QStringLiteral("newest"), QStringLiteral("middle"), QStringLiteral("oldest")}));
    EXPECT_EQ(search.currentId(), QStringLiteral("newest")) << "the newest match is current";
    // With three matches the index runs 0, 1, 2 and back to 0 on next(), and previous() from 0
    // lands on 2.
    EXPECT_EQ(search.index(), 0);
    EXPECT_EQ(search.next(), QStringLiteral("middle")) << "next goes to the next older match";
    EXPECT_EQ(search.next(), QStringLiteral("oldest"));
    EXPECT_EQ(search.next(), QStringLiteral("newest")) << "and wraps from the oldest to the newest";
    EXPECT_EQ(search.previous(), QStringLiteral("oldest")) << "previous from the first goes to the last";
    EXPECT_EQ(search.index(), 2);
}

TEST(ChatSearchStateTest, OnlyTheAnswerToTheLatestQueryShows) {
    // "h", "he", "hel" typed fast: the answers may come back in any order.
    ChatSearchState search;
    // Each begin() makes the numbers given out before it stale; nothing else has to be cancelled.
    const auto h = search.begin(QStringLiteral("h"));
    const auto he = search.begin(QStringLiteral("he"));
    const auto hel = search.begin(QStringLiteral("hel"));
    ASSERT_TRUE(h && he && hel);
    // wants() gives back a check rather than an answer, so that queued work can ask when its turn
    // comes.
    EXPECT_FALSE(search.wants(*h)()) << "work still queued for a query typed over is skipped";
    EXPECT_FALSE(search.wants(*he)());
    EXPECT_TRUE(search.wants(*hel)());
    EXPECT_FALSE(search.accept(*he, {QStringLiteral("he1"), QStringLiteral("he2")}))
        << "an older answer arriving first does not show for a moment";
    // A refused answer leaves the results as they were, here still empty.
    EXPECT_TRUE(search.results().isEmpty());
    ASSERT_TRUE(search.accept(*hel, {QStringLiteral("hel1")}));
    EXPECT_FALSE(search.accept(*h, {QStringLiteral("h1"), QStringLiteral("h2"), QStringLiteral("h3")}))
        << "a slow first answer arriving last is dropped";
    EXPECT_EQ(search.results(), QStringList{QStringLiteral("hel1")});
    EXPECT_EQ(search.currentId(), QStringLiteral("hel1"));
}

// Older matches join a search as the chat's older texts are read: the
// current match stays where the user stepped to, and the steps reach the
// newcomers; older matches of a query typed over are dropped.
TEST(ChatSearchStateTest, OlderMatchesJoinBehindTheCurrentOne) {
    ChatSearchState search;
    const auto number = search.begin(QStringLiteral("abc"));
    ASSERT_TRUE(search.accept(*number, {QStringLiteral("newest"), QStringLiteral("newer")}));
    // Steps off the first match, so that a position reset to 0 by the older matches would be
    // noticed.
    EXPECT_EQ(search.next(), QStringLiteral("newer"));
    // The list runs from newest to oldest, so older matches go on its end. Index 1 therefore still
    // means "newer", and the next step reaches index 2, the first of the newcomers.
    ASSERT_TRUE(search.acceptOlder(*number, {QStringLiteral("older"), QStringLiteral("oldest")}));
    EXPECT_EQ(search.results(),
              (QStringList{QStringLiteral("newest"), QStringLiteral("newer"), QStringLiteral("older"), QStringLiteral("oldest")}));
    EXPECT_EQ(search.currentId(), QStringLiteral("newer")) << "the current match moved";
    EXPECT_EQ(search.next(), QStringLiteral("older"));

    // A new query makes `number` stale for acceptOlder() just as it does for accept().
    const auto typedOver = search.begin(QStringLiteral("abcd"));
    ASSERT_TRUE(search.accept(*typedOver, {QStringLiteral("d")}));
    EXPECT_FALSE(search.acceptOlder(*number, {QStringLiteral("stale")})) << "older matches of the query typed over";
    EXPECT_EQ(search.results(), QStringList{QStringLiteral("d")});
}

TEST(ChatSearchStateTest, ClearingDropsMatchesPositionAndAnswersOnTheirWay) {
    ChatSearchState search;
    const auto first = search.begin(QStringLiteral("abc"));
    ASSERT_TRUE(search.accept(*first, {QStringLiteral("c"), QStringLiteral("b"), QStringLiteral("a")}));
    // Moves the index to 1, so the 0 checked after clear() is a real reset.
    search.next();
    // Leaves one query unanswered, with the matches of the query before it accepted, so clear()
    // has both to deal with.
    const auto late = search.begin(QStringLiteral("abcd"));
    search.clear();
    EXPECT_TRUE(search.results().isEmpty());
    EXPECT_EQ(search.index(), 0);
    EXPECT_FALSE(search.wants(*late)()) << "a query typed before closing is not searched";
    EXPECT_FALSE(search.accept(*late, {QStringLiteral("d")})) << "nor is its answer shown";
    // With no matches there is nothing to wrap over, so both steps answer nullopt.
    EXPECT_EQ(search.next(), std::nullopt);
    EXPECT_EQ(search.previous(), std::nullopt);

    // The state can be used again after clear(). The match accepted here also gives the blank
    // query below something to remove.
    ASSERT_TRUE(search.accept(*search.begin(QStringLiteral("x")), {QStringLiteral("x")}));
    EXPECT_EQ(search.begin(QStringLiteral("   ")), std::nullopt) << "a blank query searches nothing";
    EXPECT_TRUE(search.results().isEmpty());
}

// --- pinned bar ---------------------------------------------------------------

TEST(PinnedPreviewTest, CutsAfter50UnitsAndNeverInsideACharacter) {
    // Lengths count UTF-16 units. A text of more than 50 keeps at most 47 and gets three dots, so
    // 51 letters become 47 + 3 = 50 units.
    const QString fifty(50, QLatin1Char('a'));
    EXPECT_EQ(ChatTopPinnedBar::previewText(fifty), fifty) << "50 units show whole";
    const QString fiftyOne(51, QLatin1Char('b'));
    EXPECT_EQ(ChatTopPinnedBar::previewText(fiftyOne), QString(47, QLatin1Char('b')) + QStringLiteral("..."));
    // 46 letters, then an emoji whose first half is the 47th unit.
    const QString split = QString(46, QLatin1Char('c')) + QStringLiteral("😀") + QString(10, QLatin1Char('d'));
    // A cut after 47 units would keep the first half of the emoji's surrogate pair, so it moves
    // back to 46 and the result is 49 units long.
    EXPECT_EQ(ChatTopPinnedBar::previewText(split), QString(46, QLatin1Char('c')) + QStringLiteral("..."));
    // The emoji fits whole when it ends at the 47th unit.
    const QString whole = QString(45, QLatin1Char('e')) + QStringLiteral("😀") + QString(10, QLatin1Char('f'));
    // 45 letters and the emoji's two units make exactly 47, so nothing has to give way.
    EXPECT_EQ(ChatTopPinnedBar::previewText(whole), QString(45, QLatin1Char('e')) + QStringLiteral("😀..."));
    // A flag is two pairs: the 47th unit ending its first pair cuts before it.
    const QString flag = QString(45, QLatin1Char('g')) + QStringLiteral("🇨🇿") + QString(10, QLatin1Char('h'));
    // The flag takes units 46 to 49. A cut after 47 would fall between two whole code points and
    // break no surrogate pair, yet leave half a flag, so checking for surrogates alone is not
    // enough.
    EXPECT_EQ(ChatTopPinnedBar::previewText(flag), QString(45, QLatin1Char('g')) + QStringLiteral("..."));
    // A family joined by zero-width joiners stays whole or goes.
    const QString family = QString(40, QLatin1Char('i')) + QStringLiteral("👨‍👩‍👧") + QString(10, QLatin1Char('j'));
    // Three emoji of two units and two joiners make 8 units. After 40 letters the family would end
    // at unit 48, one too far, so all of it goes.
    EXPECT_EQ(ChatTopPinnedBar::previewText(family), QString(40, QLatin1Char('i')) + QStringLiteral("..."));
}

class PinnedBarTest : public test::OverlayFixture {};

TEST_F(PinnedBarTest, ShowsTheNewestPinnedWithTheOthersCountedAndUnpinsIt) {
    ChatTopPinnedBar bar(typo(), AppLocalizationsEn(), &root);
    bar.setGeometry(0, 0, root.width(), 44);
    QStringList calls;
    // Both callbacks write to one list, so the test sees which came first and that neither click
    // set off the other callback as well.
    bar.onJumpToMessage = [&](const QString &id) { calls.append(QStringLiteral("jump ") + id); };
    bar.onUnpin = [&](const QString &id) { calls.append(QStringLiteral("unpin ") + id); };
    bar.setPinned({message("free", 5)});
    // isVisibleTo() asks whether the bar would show if `root` did, so the answer does not depend
    // on the window being on screen.
    EXPECT_FALSE(bar.isVisibleTo(&root)) << "no pinned message: no bar";

    // Three of the four are pinned. The newest is shown and the other two make "+2"; the message
    // that is not pinned is left out of the count.
    bar.setPinned({message("p1", 10, true, QStringLiteral("first")), message("free", 15),
                   message("p2", 20, true, QStringLiteral("second")),
                   message("p3", 30, true, QStringLiteral("third"))});
    EXPECT_TRUE(bar.isVisibleTo(&root));
    EXPECT_EQ(bar.shownText(), QStringLiteral("Pinned message: third"));
    EXPECT_EQ(bar.moreText(), QStringLiteral("+2"));
    // Lets pending layout and paint work finish before the picture is taken and a point on the bar
    // is clicked.
    QCoreApplication::processEvents();
    test::saveScreenshot(&bar, QStringLiteral("chat_pinned_bar"));
    const QPointF at(60, 20);
    // Press and release are both sent to the bar itself. The release names the left button as its
    // cause but has no button still held, as Qt reports a real one.
    QMouseEvent press(QEvent::MouseButtonPress, at, bar.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(&bar, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, bar.mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(&bar, &release);
    // The close button has to unpin p3 without also counting as a click on the bar, which would
    // add a second jump.
    bar.findChild<QToolButton *>(QStringLiteral("chatPinnedClose"))->click();
    EXPECT_EQ(calls, (QStringList{QStringLiteral("jump p3"), QStringLiteral("unpin p3")}));

    // Plays the chat's answer to the unpin: the same list without p3, so p2 moves up and one other
    // is left.
    bar.setPinned({message("p1", 10, true, QStringLiteral("first")),
                   message("p2", 20, true, QStringLiteral("second"))});
    EXPECT_EQ(bar.shownText(), QStringLiteral("Pinned message: second"));
    EXPECT_EQ(bar.moreText(), QStringLiteral("+1"));
    bar.setPinned({message("p1", 10, true, QStringLiteral("first"))});
    // With a single pinned message the count is empty rather than "+0".
    EXPECT_EQ(bar.moreText(), QString());
}

// The bar is one line high: a pinned text of several lines shows its first
// line and an ellipsis, and the text kept whole is the stored one.
TEST_F(PinnedBarTest, APinnedTextOfSeveralLinesShowsOneLine) {
    ChatTopPinnedBar bar(typo(), AppLocalizationsEn(), &root);
    bar.setPinned({message("p1", 10, true, QStringLiteral("one line"))});
    // The height of a one-line text is measured rather than written as a number, so the check
    // holds for whatever font is in use.
    const int oneLineHigh = bar.sizeHint().height();
    // Holds three kinds of line break, a line feed, a carriage return with line feed, and the
    // Unicode line separator. One left in the label could make the bar taller.
    const QString lines = QStringLiteral("plan\nbring food\r\nand drinks\u2028soon");
    bar.setPinned({message("p1", 10, true, lines)});
    bar.setGeometry(0, 0, root.width(), bar.sizeHint().height());
    QCoreApplication::processEvents();
    EXPECT_EQ(bar.sizeHint().height(), oneLineHigh);
    EXPECT_EQ(bar.shownText(), QStringLiteral("Pinned message: ") + lines);
    EXPECT_EQ(bar.findChild<QLabel *>(QStringLiteral("chatPinnedText"))->text(),
              QStringLiteral("Pinned message: plan…"));
}

// --- jump ---------------------------------------------------------------------

// Rows of one fixed height that only paint a grey line.
class FixedRows : public MessageRowDelegate {
public:
    // The estimated and the measured height are the same, so the list's extent does not shift as
    // rows get built, and the tests can compare offsets closely.
    static constexpr int kHeight = 50;
    explicit FixedRows(MessageListModel &model) : m_model(model) {}
    int measure(int, int) override { return kHeight; }
    int estimatedHeight() const override { return kHeight; }
    double textScale() const override { return 1.0; }
    // Uses the model's own keys, so a test can ask the view about a row by its message id. A row
    // with no message gets an empty key.
    QString keyOf(int row) const override {
        const Message *message = m_model.messageAt(row);
        return message ? MessageListModel::keyOf(*message) : QString();
    }
    std::unique_ptr<MessageRowState> makeState(int) override { return std::make_unique<MessageRowState>(); }
    void paint(QPainter &, int, const QRect &, MessageRowState *) override {}
    bool press(int, MessageRowState *, QPoint) override { return false; }
    void drag(int, MessageRowState *, double) override {}
    void release(int, MessageRowState *, QPoint, int, bool) override {}
    void longPress(int, MessageRowState *, QPoint) override {}

private:
    MessageListModel &m_model;
};

class MessageJumperTest : public test::DatabaseTest {
protected:
    void SetUp() override {
        test::DatabaseTest::SetUp();
        database = makeDatabase();
        QList<MessageEntryCompanion> entries;
        // m000 is the oldest and m099 the newest, with times 1000 apart, so the number in an id
        // gives its place in the list.
        for (int i = 0; i < 100; ++i)
            entries.append(MessageEntryCompanion::insert(idOf(i), kRoom, kRoom, QStringLiteral("hello"),
                                                         1'000'000 + i * 1000));
        test::waitFor(database->messageDao().insertMessages(entries));
        model = std::make_unique<MessageListModel>(RoomMessageQueries(database->messageDao(), kRoom), false,
                                                   [](const QString &) { return false; });
        rows = std::make_unique<FixedRows>(*model);
        view = std::make_unique<MessageListView>();
        view->setModel(model.get());
        view->setDelegate(rows.get());
        MessageJumper::Hooks hooks;
        // Both hooks write to `events`, where a highlight that ends shows as "highlight -".
        hooks.messageGone = [this] { events.append(QStringLiteral("gone")); };
        hooks.highlight = [this](const std::optional<QString> &id) {
            events.append(QStringLiteral("highlight ") + id.value_or(QStringLiteral("-")));
        };
        jumper = std::make_unique<MessageJumper>(*view, *model, RoomMessageQueries(database->messageDao(), kRoom),
                                                 std::move(hooks), timers.source());
        // The view is attached before the model starts. Its rows can be laid out only once the
        // first page is in, so the size and the layout come after the wait.
        model->start();
        ASSERT_TRUE(test::waitUntil([&] { return model->state() == MessageListModel::State::ready; }));
        view->resize(400, 600);
        view->show();
        view->layoutNow();
        QCoreApplication::processEvents();
    }

    // Takes things down in the reverse of the order they were built: the jumper refers to the view
    // and the model, the view to the rows and the model, the rows to the model, and the model
    // reads the database.
    void TearDown() override {
        jumper.reset();
        view.reset();
        rows.reset();
        model.reset();
        database.reset();
        test::DatabaseTest::TearDown();
    }

    // Pads to three digits, so 7 becomes m007 and ids sort as text in the order of their numbers.
    static QString idOf(int i) { return QStringLiteral("m%1").arg(i, 3, 10, QLatin1Char('0')); }

    // The row's middle against the screen's middle, in pixels.
    double offCentre(const QString &id) {
        // A message that is not in the model, or whose row has no rectangle, counts as very far
        // off. A wait on this distance then goes on instead of failing on a missing value.
        const int row = model->rowOfId(id);
        const auto rect = view->rowRect(row);
        if (row < 0 || !rect) return 1e9;
        return std::abs(rect->center().y() - view->viewport()->height() / 2.0);
    }


    std::unique_ptr<AppDatabase> database;
    std::unique_ptr<MessageListModel> model;
    std::unique_ptr<FixedRows> rows;
    std::unique_ptr<MessageListView> view;
    test::ManualTimers timers;
    std::unique_ptr<MessageJumper> jumper;
    QStringList events;
};

TEST_F(MessageJumperTest, AMessageWhoseRowWasNeverBuiltOnlyGetsTheNotice) {
    const double before = view->offset();
    // m000 lies at the far end of the list, and nothing here has scrolled there.
    jumper->jumpTo(idOf(0));
    // Leaves time for a late step of the jumper to show itself, so the checks prove that no scroll
    // or highlight follows the notice.
    timers.advance(2s);
    EXPECT_EQ(events, QStringList{QStringLiteral("gone")});
    EXPECT_EQ(view->offset(), before);
    EXPECT_EQ(jumper->highlighted(), std::nullopt);
}

TEST_F(MessageJumperTest, AnOldMessageFarAwayIsReachedByTheEstimateThenCentredAndHighlighted) {
    // Build the oldest rows once, then go back to the newest end.
    while (model->hasOlder()) {
        // Each page has to be in before the next is asked for. The loop ends when the model holds
        // the whole room, m010 included.
        model->loadOlder();
        ASSERT_TRUE(test::waitUntil([&] { return !model->isLoadingPage(); }));
    }
    const QString target = idOf(10);
    const QString key = MessageListModel::kRowKeyPrefix + target;
    // Offset 0 is the newest end and the largest offset the oldest. m010 lies about 500 px from
    // the oldest end, inside a view 600 px high, so its row is built here.
    view->jumpTo(view->maxScrollExtent());
    QCoreApplication::processEvents();
    ASSERT_TRUE(view->isBuilt(key));
    view->jumpTo(0);
    QCoreApplication::processEvents();
    // The case needs a row that was built once but is not built now, so the jumper has to estimate
    // where it is.
    ASSERT_FALSE(view->isBuilt(key));

    jumper->jumpTo(target);
    ASSERT_TRUE(test::waitUntil([&] { return view->offset() > 0; })) << "the estimated jump";
    // 10 of the 100 messages are older than m010, which gives 1 - 10 / 100 = 0.9. The extent is
    // roughly 100 * 50 - 600 = 4400 px, so a share of 89 / 99 would land about 4 px away and miss
    // the 1 px tolerance.
    EXPECT_NEAR(view->offset(), view->maxScrollExtent() * 0.9, 1.0) << "the 11th of 100 from the oldest end";
    EXPECT_TRUE(events.isEmpty());

    // The estimate only brings the row near. The jumper then waits kLookAgain before it looks for
    // the row again, and the scroll to the middle takes kScroll more.
    timers.advance(MessageJumper::kLookAgain);
    timers.advance(MessageJumper::kScroll - 1ms);
    EXPECT_TRUE(events.isEmpty()) << "no highlight before the scroll has run";
    timers.advance(1ms);
    EXPECT_EQ(events, QStringList{QStringLiteral("highlight ") + target});
    // The scroll's own animation brings the row to the middle.
    EXPECT_TRUE(test::waitUntil([&] { return offCentre(target) <= 1.0; })) << offCentre(target);

    // Stopping 1 ms short and then adding it pins the highlight's length from both sides.
    timers.advance(MessageJumper::kHighlight - 1ms);
    EXPECT_EQ(jumper->highlighted(), target);
    timers.advance(1ms);
    EXPECT_EQ(jumper->highlighted(), std::nullopt);
    EXPECT_EQ(events.constLast(), QStringLiteral("highlight -"));
}

// A strip lying over the list's top edge: the list keeps its height, and
// its rows stay clear of the strip at the oldest end and after a jump.
TEST_F(MessageJumperTest, ATopInsetKeepsTheOldestRowAndAJumpsTargetBelowIt) {
    constexpr int kStrip = 40;
    while (model->hasOlder()) {
        model->loadOlder();
        ASSERT_TRUE(test::waitUntil([&] { return !model->isLoadingPage(); }));
    }
    // Taken once the whole room is loaded, as each further page would make the extent grow and
    // spoil the comparison.
    const double extentWithout = view->maxScrollExtent();
    view->setTopInset(kStrip);
    EXPECT_EQ(view->maxScrollExtent(), extentWithout + kStrip) << "the inset is room above the oldest row";

    view->jumpTo(view->maxScrollExtent());
    QCoreApplication::processEvents();
    const auto oldest = view->rowRect(model->rowOfId(idOf(0)));
    ASSERT_TRUE(oldest);
    // At the oldest end the first row starts below the strip and the list's usual padding, not at
    // the top of the viewport.
    EXPECT_EQ(oldest->top(), kStrip + MessageListView::kVerticalPadding) << "the oldest row under the strip";

    view->jumpTo(0);
    QCoreApplication::processEvents();
    // m090 has nine newer rows below it, 450 px in all. That is more than the space under the
    // middle, so the list can really centre it instead of stopping at its newest end.
    const QString target = idOf(90);
    jumper->jumpTo(target);
    // The row is already built near the newest end, so the jump needs no estimate and no
    // kLookAgain wait.
    timers.advance(MessageJumper::kScroll);
    EXPECT_EQ(jumper->highlighted(), target);
    // The middle of the area under the strip, not of the whole screen.
    const double areaMiddle = (kStrip + view->viewport()->height()) / 2.0;
    // In a viewport 600 px high the area's middle is (40 + 600) / 2 = 320, against 300 for the
    // whole viewport, so the 1 px tolerance tells the two apart. A missing rectangle counts as far
    // off.
    const auto centreOffArea = [&] {
        const auto rect = view->rowRect(model->rowOfId(target));
        return rect ? std::abs(rect->center().y() - areaMiddle) : 1e9;
    };
    EXPECT_TRUE(test::waitUntil([&] { return centreOffArea() <= 1.0; })) << centreOffArea();

    view->setTopInset(0);
    EXPECT_EQ(view->maxScrollExtent(), extentWithout) << "without the strip the room goes";
}

TEST_F(MessageJumperTest, ASecondJumpKeepsOnlyItsOwnHighlight) {
    // Both rows lie near the newest end and are built already, so each highlight comes exactly
    // kScroll after its jump.
    const QString first = idOf(98);
    const QString second = idOf(95);
    jumper->jumpTo(first);
    timers.advance(MessageJumper::kScroll);
    EXPECT_EQ(jumper->highlighted(), first);
    timers.advance(200ms);
    jumper->jumpTo(second);
    timers.advance(MessageJumper::kScroll);
    EXPECT_EQ(jumper->highlighted(), second);
    // The first highlight's end comes while the second is shown: it stays.
    timers.advance(MessageJumper::kHighlight - MessageJumper::kScroll - 200ms);
    // The first highlight began at kScroll and would end at kScroll + kHighlight. The steps since
    // then, 200 ms, kScroll and the rest of kHighlight, add up to just that moment, while the
    // second highlight began later and still has time left.
    EXPECT_EQ(jumper->highlighted(), second);
    timers.advance(MessageJumper::kHighlight);
    EXPECT_EQ(jumper->highlighted(), std::nullopt);
    // There is one "highlight -" for two highlights: the end of the first, already replaced, is
    // not reported.
    EXPECT_EQ(events, (QStringList{QStringLiteral("highlight ") + first, QStringLiteral("highlight ") + second,
                                   QStringLiteral("highlight -")}));
}

} // namespace
} // namespace velorin
