/*
 * Checks the stored queue of media batches: enqueueing saves a task and starts a drain, which
 * passes the waiting tasks to a sender one after another. A scripted sender takes the place of the
 * upload, so a test can hold or fail a batch by the path of its first image and look at the outbox
 * meanwhile. Sent tasks leave the table, tasks that could not reach the server stay pending, and
 * the others are marked failed. Scripts must be set before enqueue or init, since either call can
 * start the drain.
 */
#include "core/utils/async_event.h"
#include "core/utils/http_client.h"
#include "data/local/daos/media_outbox_dao.h"
#include "data/local/outbox_path_list.h"
#include "data/services/active_sends_tracker.h"
#include "data/services/media_outbox.h"
#include "data/services/media_upload_exception.h"
#include "models/format_exception.h"
#include "data/local/sql_connection.h"
#include "support/database_fixture.h"
#include "support/fakes/manual_clock.h"
#include "support/log_capture.h"
#include "support/wait_for.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace velorin {
namespace {

using Cause = MediaUploadException::Cause;

// Runs each batch as the test scripts it for its first image: at once,
// failing, or held until the test lets it go.
class ScriptedSender {
public:
    // The batch is recorded before any waiting, so a sent list of size 1 tells a test that the
    // batch is in flight, not that it is done. Taking it by value keeps it alive in the coroutine
    // frame across co_await. The failure is looked up only after the hold, and its function
    // reports the failure by throwing.
    QCoro::Task<void> send(MediaBatch batch) {
        sent.append(batch);
        const QString first = batch.images.value(0);
        activeDuringSend.append(tracker && tracker->isActiveFor(batch.contactPhone));
        if (hold.contains(first)) co_await hold.value(first)->wait();
        if (failures.contains(first)) failures.value(first)();
    }

    QList<MediaBatch> sent;
    QList<bool> activeDuringSend;
    QHash<QString, std::shared_ptr<AsyncEvent>> hold;
    QHash<QString, std::function<void()>> failures;
    std::shared_ptr<ActiveSendsTracker> tracker;
};

class MediaOutboxTest : public test::DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        database = makeDatabase();
        sender->tracker = tracker;
        rebuild();
    }

    void TearDown() override {
        // A test may have let go of the outbox itself. Otherwise the drain must have ended before
        // the database goes, as it still writes the task's outcome there.
        if (outbox) {
            EXPECT_TRUE(test::waitUntil([&] { return !outbox->isDraining(); }));
        }
        if (database) test::settleDatabase(*database);
        outbox.reset();
        database.reset();
        DatabaseTest::TearDown();
    }

    // The outbox of a fresh start over the same table, holding its database
    // as the registry builds it.
    void rebuild() {
        // Sender, tracker, clock and id counter carry over to the new outbox, so scripts keep
        // working and ids go on instead of starting again at task-1. The sender is captured as a
        // shared pointer and may outlive the fixture's own hold on it; the id function captures
        // the fixture and must not be called after it is gone.
        outbox = std::make_shared<MediaOutbox>(
            database->mediaOutboxDao(), database, tracker, [s = sender](MediaBatch batch) { return s->send(std::move(batch)); },
            clock, [this] { return QStringLiteral("task-%1").arg(++nextId); });
    }

    MediaBatch batch(const QString &image, const QString &contact = QStringLiteral("420111")) {
        // messageId is left as it is; the batch that reaches the sender carries the task's id
        // there.
        MediaBatch b;
        b.contactPhone = contact;
        b.myPhone = QStringLiteral("420777");
        b.images = {image};
        return b;
    }

    QStringList sentImages() const {
        QStringList images;
        for (const auto &b : sender->sent) images.append(b.images.value(0));
        return images;
    }

    // Reads the table directly, because failed tasks stay stored but are no longer listed by the
    // outbox after a reload. A sent task has no row left.
    QHash<QString, QString> statuses() {
        QHash<QString, QString> byId;
        auto job = [](SqlConnection &connection) {
            QHash<QString, QString> rows;
            for (const auto &row : connection.query(QStringLiteral("SELECT id, status FROM media_outbox")))
                rows.insert(row.text(QStringLiteral("id")), row.text(QStringLiteral("status")));
            return rows;
        };
        return test::waitFor(database->run(std::move(job)));
    }

    bool drained() {
        return test::waitUntil([&] { return !outbox->isDraining(); });
    }

    std::shared_ptr<AppDatabase> database;
    std::shared_ptr<ScriptedSender> sender = std::make_shared<ScriptedSender>();
    std::shared_ptr<ActiveSendsTracker> tracker = std::make_shared<ActiveSendsTracker>();
    std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>(1'750'000'000'000);
    std::shared_ptr<MediaOutbox> outbox;
    int nextId = 0;
};

TEST_F(MediaOutboxTest, ATaskQueuedWhileAnotherIsSentGoesOutInTheSameDrain) {
    auto held = std::make_shared<AsyncEvent>();
    sender->hold.insert(QStringLiteral("/a.jpg"), held);
    test::waitFor(outbox->enqueue(batch(QStringLiteral("/a.jpg"))));
    ASSERT_TRUE(test::waitUntil([&] { return sender->sent.size() == 1; }));

    // Gives the second task a later time than the first, so their order is not left to a tie.
    clock->advance(5);
    test::waitFor(outbox->enqueue(batch(QStringLiteral("/b.jpg"))));
    EXPECT_EQ(outbox->items().size(), 2) << "listed at once";
    held->set();

    ASSERT_TRUE(test::waitUntil([&] { return sender->sent.size() == 2; }));
    ASSERT_TRUE(drained());
    EXPECT_EQ(sentImages(), (QStringList{QStringLiteral("/a.jpg"), QStringLiteral("/b.jpg")}));
    EXPECT_TRUE(statuses().isEmpty());
    EXPECT_TRUE(outbox->items().isEmpty());
}

TEST_F(MediaOutboxTest, ADrainItStartedHoldsTheOutboxAndItsDatabaseAfterTheirOwnersLetGo) {
    auto held = std::make_shared<AsyncEvent>();
    sender->hold.insert(QStringLiteral("/a.jpg"), held);
    test::waitFor(outbox->enqueue(batch(QStringLiteral("/a.jpg"))));
    ASSERT_TRUE(test::waitUntil([&] { return sender->sent.size() == 1; }));

    // The registry lets go while the batch is being sent.
    std::weak_ptr<MediaOutbox> heldOutbox = outbox;
    std::weak_ptr<AppDatabase> heldDatabase = database;
    outbox.reset();
    database.reset();
    EXPECT_FALSE(heldOutbox.expired()) << "the running drain does not hold the outbox";
    EXPECT_FALSE(heldDatabase.expired()) << "the outbox does not hold its database";

    // The drain finishes the task on them, then both go.
    held->set();
    ASSERT_TRUE(test::waitUntil([&] { return heldOutbox.expired() && heldDatabase.expired(); }));
    // A new handle is needed to read the table. outbox stays null from here on, which TearDown
    // allows for.
    database = makeDatabase();
    EXPECT_TRUE(statuses().isEmpty()) << "the sent task stayed stored";
}

// Failures that say the server was out of reach leave the task waiting for
// the next drain and end this one; any other marks it failed for good and
// the next task still runs.
TEST_F(MediaOutboxTest, UnreachableServerLeavesTheTaskPendingOtherFailuresMarkItFailed) {
    struct Case {
        const char *name;
        std::function<void()> fail;
        bool retried;
    };
    // The cause decides, not the exception type: MediaUploadException is retried for Offline and
    // ServerFailure but final for Refused and TooLarge. Other types take part too: an HTTP
    // time-out is retried, a FormatException is final.
    const Case cases[] = {
        {"offline",
         [] { throw MediaUploadException(QStringLiteral("No internet connection available."), Cause::Offline); }, true},
        {"server error",
         [] { throw MediaUploadException(QStringLiteral("Uploading the file failed."), Cause::ServerFailure); }, true},
        {"time-out", [] { throw HttpException(HttpException::Kind::Timeout, QStringLiteral("timed out")); }, true},
        {"refused", [] { throw MediaUploadException(QStringLiteral("Upload failed (HTTP 201)."), Cause::Refused); },
         false},
        {"too large", [] { throw MediaUploadException(QStringLiteral("too large"), Cause::TooLarge); }, false},
        {"unreadable", [] { throw FormatException(QStringLiteral("Cannot read the file")); }, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A failed row of the previous case would otherwise still be counted in statuses().
        test::waitFor(database->mediaOutboxDao().deleteAll());
        sender->sent.clear();
        sender->failures.clear();
        sender->failures.insert(QStringLiteral("/bad.jpg"), c.fail);
        test::LogCapture log;

        test::waitFor(outbox->enqueue(batch(QStringLiteral("/bad.jpg"))));
        ASSERT_TRUE(drained());
        clock->advance(5);
        test::waitFor(outbox->enqueue(batch(QStringLiteral("/good.jpg"))));
        ASSERT_TRUE(drained());

        // Each enqueue takes one id and the good batch took the latest: after the first case's two
        // enqueues nextId is 2, so the bad one is task-1.
        const QString badId = QStringLiteral("task-%1").arg(nextId - 1);
        if (c.retried) {
            // The second enqueue's drain tries the waiting task again first,
            // which ends that drain once more.
            EXPECT_EQ(sentImages(), (QStringList{QStringLiteral("/bad.jpg"), QStringLiteral("/bad.jpg")}));
            EXPECT_EQ(statuses().value(badId), QStringLiteral("pending"));
            // The good task was never tried, because the drain ended at the bad one before it.
            EXPECT_EQ(statuses().size(), 2);
            sender->failures.clear();
            // Awaiting this covers the whole drain, so the table can be read right away.
            test::waitFor(outbox->drainIfPossible());
            EXPECT_TRUE(statuses().isEmpty()) << "both go out at the next drain";
        } else {
            EXPECT_EQ(sentImages(), (QStringList{QStringLiteral("/bad.jpg"), QStringLiteral("/good.jpg")}));
            EXPECT_EQ(statuses(), (QHash<QString, QString>{{badId, QStringLiteral("failed")}}));
            EXPECT_TRUE(log.contains(QStringLiteral("[MediaOutbox] Task ") + badId + QStringLiteral(" failed: ")));
            test::waitFor(outbox->drainIfPossible());
            EXPECT_EQ(sender->sent.size(), 2) << "a failed task never runs again";
            ASSERT_EQ(outbox->forContact(QStringLiteral("420111")).size(), 0) << "the reload lists only open tasks";
        }
        EXPECT_FALSE(tracker->isActiveFor(QStringLiteral("420111")));
    }
}

TEST_F(MediaOutboxTest, ATaskLeftProcessingRunsAgainAfterARestartUnderItsOwnMessageId) {
    // The row is written through the DAO, bypassing enqueue, to look like one whose program ended
    // in the middle of a send.
    auto record = MediaOutboxEntryCompanion::insert(QStringLiteral("left-over"), QStringLiteral("420777"),
                                                    QStringLiteral("420111"), 1);
    record.imagePaths = std::optional(OutboxPathList::encode({QStringLiteral("/x,1.jpg")}));
    record.audioSamples = std::optional(QStringLiteral("0.5,1,0.25"));
    record.status = QStringLiteral("processing");
    test::waitFor(database->mediaOutboxDao().insertTask(std::move(record)));

    rebuild();
    test::waitFor(outbox->init());
    ASSERT_TRUE(test::waitUntil([&] { return sender->sent.size() == 1; }));
    ASSERT_TRUE(drained());
    const auto &sent = sender->sent[0];
    // The row's id serves as message id, so a repeated send carries the same id as the interrupted
    // one.
    EXPECT_EQ(sent.messageId, QStringLiteral("left-over"));
    EXPECT_EQ(sent.images, QStringList{QStringLiteral("/x,1.jpg")});
    EXPECT_EQ(sent.audioSamples, (QList<double>{0.5, 1, 0.25}));
    EXPECT_EQ(sender->activeDuringSend, QList<bool>{true});
    EXPECT_TRUE(statuses().isEmpty());
}

TEST_F(MediaOutboxTest, PathsWithCommasSurviveTheStoreAndOldJoinedRowsStillRead) {
    MediaBatch b = batch(QStringLiteral("/pics/a,b.jpg"));
    b.images.append(QStringLiteral("/pics/c.jpg"));
    b.videos = {QStringLiteral("/v/1,2,3.mp4")};
    test::waitFor(outbox->enqueue(b));
    ASSERT_TRUE(drained());
    ASSERT_EQ(sender->sent.size(), 1);
    EXPECT_EQ(sender->sent[0].images, (QStringList{QStringLiteral("/pics/a,b.jpg"), QStringLiteral("/pics/c.jpg")}));
    EXPECT_EQ(sender->sent[0].videos, QStringList{QStringLiteral("/v/1,2,3.mp4")});
    EXPECT_EQ(sender->sent[0].messageId, QStringLiteral("task-1"));

    struct Case {
        std::optional<QString> stored;
        QStringList paths;
    };
    // Two stored forms are read, a JSON array and the older comma-joined text. Empty entries are
    // dropped in both: "/a.jpg,,/b.jpg," splits into four pieces and gives two paths. Only the
    // JSON form can keep a comma inside a path.
    const Case cases[] = {
        {std::nullopt, {}},
        {QStringLiteral(""), {}},
        {QStringLiteral("/a.jpg,/b.jpg"), {QStringLiteral("/a.jpg"), QStringLiteral("/b.jpg")}},
        {QStringLiteral("/a.jpg,,/b.jpg,"), {QStringLiteral("/a.jpg"), QStringLiteral("/b.jpg")}},
        {QStringLiteral("[]"), {}},
        {QStringLiteral("[\"/a,b.jpg\",\"\",\"/c.jpg\"]"), {QStringLiteral("/a,b.jpg"), QStringLiteral("/c.jpg")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored.value_or(QStringLiteral("null")).toStdString());
        EXPECT_EQ(OutboxPathList::decode(c.stored), c.paths);
    }
    EXPECT_EQ(OutboxPathList::encode({QStringLiteral("/a,b.jpg"), QStringLiteral("/\"q\".jpg")}),
              QStringLiteral("[\"/a,b.jpg\",\"/\\\"q\\\".jpg\"]"));
}

TEST_F(MediaOutboxTest, TwoDrainsAskedAtOnceRunOneAndTheTrackerCountsPerContact) {
    auto held = std::make_shared<AsyncEvent>();
    sender->hold.insert(QStringLiteral("/a.jpg"), held);
    test::waitFor(outbox->enqueue(batch(QStringLiteral("/a.jpg"))));
    ASSERT_TRUE(test::waitUntil([&] { return sender->sent.size() == 1; }));
    // Both calls return although the first batch is still held, since a running drain makes them
    // stop without starting another. Were a second drain started, it could send the same task
    // twice.
    test::waitFor(outbox->drainIfPossible());
    test::waitFor(outbox->init());
    EXPECT_EQ(sender->sent.size(), 1);
    EXPECT_TRUE(tracker->isActiveFor(QStringLiteral("420111")));
    held->set();
    ASSERT_TRUE(drained());
    EXPECT_EQ(sender->sent.size(), 1);
    EXPECT_FALSE(tracker->isActiveFor(QStringLiteral("420111")));

    ActiveSendsTracker counts;
    counts.start(QStringLiteral("c"));
    counts.start(QStringLiteral("c"));
    counts.finish(QStringLiteral("c"));
    EXPECT_TRUE(counts.isActiveFor(QStringLiteral("c")));
    counts.finish(QStringLiteral("c"));
    EXPECT_FALSE(counts.isActiveFor(QStringLiteral("c")));
    // This finish has no start to match; the contact simply stays inactive.
    counts.finish(QStringLiteral("c"));
    EXPECT_FALSE(counts.isActiveFor(QStringLiteral("c")));
}

TEST_F(MediaOutboxTest, TheProgramsOwnFilesGoOnceSentOrFailedAndLeftoversAtStartTheUsersNever) {
    const QString own = tempPath(QStringLiteral("outgoing"));
    QDir().mkpath(own);
    auto makeFile = [](const QString &path) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("png");
    };
    const QString edited = QDir(own).filePath(QStringLiteral("edited_1.png"));
    const QString failing = QDir(own).filePath(QStringLiteral("edited_2.png"));
    const QString waiting = QDir(own).filePath(QStringLiteral("edited_3.png"));
    const QString leftover = QDir(own).filePath(QStringLiteral("edited_4.png"));
    const QString users = tempPath(QStringLiteral("holiday.png"));
    for (const QString &path : {edited, failing, waiting, leftover, users}) makeFile(path);
    outbox->setOwnFilesFolder(own);

    // One task with files of both kinds, so the choice to delete is made per file and not per
    // task.
    MediaBatch both = batch(edited);
    both.images.append(users);
    test::waitFor(outbox->enqueue(both));
    ASSERT_TRUE(drained());
    EXPECT_FALSE(QFile::exists(edited)) << "sent: the program's copy goes";
    EXPECT_TRUE(QFile::exists(users)) << "the user's own file stays";

    sender->failures.insert(failing, [] { throw FormatException(QStringLiteral("Cannot read the file")); });
    test::waitFor(outbox->enqueue(batch(failing)));
    ASSERT_TRUE(drained());
    EXPECT_FALSE(QFile::exists(failing)) << "failed for good: it will never be sent";

    sender->failures.insert(waiting, [] {
        throw MediaUploadException(QStringLiteral("No internet connection available."), Cause::Offline);
    });
    test::waitFor(outbox->enqueue(batch(waiting)));
    ASSERT_TRUE(drained());
    EXPECT_TRUE(QFile::exists(waiting)) << "waiting for the server keeps it";

    // The hold stops the drain that init starts inside the send, so the files are checked while
    // the task is still open. init itself returns before that drain is over, or the waitFor around
    // it could not finish.
    sender->hold.insert(waiting, std::make_shared<AsyncEvent>());
    rebuild();
    // The folder is set on each outbox object and has to be known before init, which is where
    // leftovers are removed.
    outbox->setOwnFilesFolder(own);
    test::waitFor(outbox->init());
    EXPECT_TRUE(QFile::exists(waiting)) << "a waiting task still refers to it";
    EXPECT_FALSE(QFile::exists(leftover)) << "no task refers to it";
    EXPECT_TRUE(QFile::exists(users));
    // The offline failure scripted above still applies, so the released send fails again and the
    // drain ends with the task waiting.
    sender->hold.value(waiting)->set();
    ASSERT_TRUE(drained());
}

} // namespace
} // namespace velorin
