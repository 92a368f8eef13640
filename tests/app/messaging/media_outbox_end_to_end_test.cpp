// Two desktops with the real message repositories, media cache and outbox:
// photos and videos queued at one go out encrypted through the relay's
// uploads and arrive at the other as one message with its media cached.

#include "core/config/api_auth.h"
#include "core/crypto/crypto_utils.h"
#include "core/utils/async.h"
#include "core/utils/media_optimizer.h"
#include "core/utils/preferences.h"
#include "data/local/app_database.h"
#include "data/local/daos/media_outbox_dao.h"
#include "data/local/daos/message_dao.h"
#include "data/local/disk_media_cache.h"
#include "data/local/outbox_path_list.h"
#include "data/local/sql_connection.h"
#include "data/repository/default_message_repository.h"
#include "data/repository/media_send_service.h"
#include "data/services/active_sends_tracker.h"
#include "data/services/media_outbox.h"
#include "data/services/media_uploader.h"
#include "core/avatar/avatar_pose.h"
#include "core/avatar/avatar_renderer.h"
#include "core/avatar/avatar_store.h"
#include "ui/chat/sticker_sender.h"
#include "infra/websocket/websocket_event_streams.h"
#include "support/database_fixture.h"
#include "support/desktop/desktop_harness.h"
#include "support/fakes/fixed_locale.h"
#include "support/log_capture.h"
#include "support/relay/relay_server.h"
#include "support/session_device.h"
#include "support/temp_dir.h"
#include "support/wait_for.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <utility>

using namespace std::chrono_literals;

namespace velorin {
namespace {

using Answer = test::RelayServer::RestAnswer;

const QString kAlice = QStringLiteral("420777000111");
const QString kBob = QStringLiteral("420111222333");

QString s(const char *text) { return QString::fromUtf8(text); }

// The relay, both desktops and Alice's outbox are made anew for each test. Alice alone gets an
// outbox; Bob is observed through his database, his media cache and his preferences. A task goes
// from the outbox through MediaSendService::sendOne to the relay's uploads and on to Bob as a
// message, while the tests poll for the result, because enqueue returns before the sending has
// ended.
class MediaOutboxEndToEndTest : public test::TempDirTest {
protected:
    // The relay must listen before the desktops connect to it, and buildOutbox reads the alice
    // pointer, so it has to follow desktop(). The drain handler is connected last: the first
    // connection was already made inside desktop(), so it is a later reconnection that reaches the
    // handler.
    void SetUp() override {
        TempDirTest::SetUp();
        ASSERT_TRUE(relay.listen());
        alice = &desktop(kAlice, aliceKeys, {kBob});
        bob = &desktop(kBob, bobKeys, {kAlice});
        buildOutbox();
        // What the start-up sequence does: each connection drains the outbox.
        QObject::connect(alice->manager().events(), &WebSocketEventStreams::connectionState, alice->manager().events(),
                         [this](bool open) {
                             // The lambda reads the member when the signal fires, so this one
                             // connection also serves an outbox that a test rebuilds later. The
                             // null check covers the time between outbox.reset() and
                             // buildOutbox().
                             if (open && outbox) detach(outbox->drainIfPossible(), "[test outbox]");
                         });
    }

    // The order matters. A running send still uses Alice's repository, cache and database, so the
    // drain has to end first; then the databases settle while their desktops are alive. The outbox
    // is released before the desktops because it was built on a DAO of Alice's database.
    void TearDown() override {
        // gtest runs TearDown even when an assertion stopped SetUp early, and the outbox is still
        // null then.
        if (outbox) {
            EXPECT_TRUE(test::waitUntil([&] { return !outbox->isDraining(); }, 20s));
        }
        for (auto &harness : desktops) test::settleDatabase(harness->sessions()->database());
        outbox.reset();
        desktops.clear();
        TempDirTest::TearDown();
    }

    // The harness belongs to the desktops vector, and the reference handed back stays valid when
    // the vector grows, since it is the unique_ptr that moves and not the harness. The checks are
    // EXPECT_TRUE because gtest's ASSERT macros return without a value and do not compile in a
    // function that returns one; after a failure the test goes on with this desktop.
    test::DesktopHarness &desktop(const QString &phone, const EcKeyPair &identity, const QStringList &contacts) {
        const QString dir = tempPath(QStringLiteral("desk_") + phone);
        QDir().mkpath(dir);
        auto harness = std::make_unique<test::DesktopHarness>(relay, QDir(dir).filePath(QStringLiteral("prefs.json")));
        // Identity, media cache and sessions are set up before the connection opens, since frames
        // may arrive as soon as the desktop is registered.
        harness->linkIdentity(identity);
        harness->useDiskMediaCache(QDir(dir).filePath(QStringLiteral("support")));
        harness->enableSessions(dir, phone, identity, test::DesktopHarness::Repositories::Real);
        EXPECT_TRUE(harness->connectAndRegister(phone, QStringLiteral("Desk"), contacts));
        auto *raw = harness.get();
        // A test may start sending as soon as this function returns, so the prekeys have to be on
        // the relay by then for the other desktop to seal a message for this one.
        EXPECT_TRUE(raw->waitForPublishedPrekeys(phone));
        desktops.push_back(std::move(harness));
        return *raw;
    }

    // Alice's outbox as the registry builds it, over her database: a fresh
    // one stands for a restart of the program.
    void buildOutbox() {
        MediaSendService::Dependencies deps;
        deps.messages = alice->messageRepository;
        deps.cache = alice->diskMediaCache;
        deps.uploader = std::make_shared<MediaUploader>(ServerEndpoint::loopback(relay.port()), alice->apiAuth, locale,
                                                        HttpClient::Limits{2s, 5s, 5s, 1 << 20});
        deps.locale = locale;
        deps.temporaryDir = temporaryDir();
        deps.transmissionWait = 5s;
        // The function holds its own copy of deps, so it does not depend on this method's local
        // variable. The tracker is the fixture's: an outbox built after a simulated restart gets
        // the same one, while the uploader is made anew.
        outbox = std::make_shared<MediaOutbox>(
            alice->sessions()->database().mediaOutboxDao(), nullptr, tracker,
            [deps](MediaBatch batch) { return MediaSendService::sendOne(deps, std::move(batch)); });
    }

    // Kept apart from the picked files, so that a test can demand an empty folder after a send and
    // still find what the user picked where it was.
    QString temporaryDir() const { return tempPath(QStringLiteral("alice_tmp")); }

    QString writeJpeg(const QString &name, QSize size) {
        QImage image(size, QImage::Format_RGB32);
        // One pixel in sixteen is set in each row, which keeps a large picture cheap: a row 4000
        // wide takes 250 calls of setPixel instead of 4000.
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); x += 16) image.setPixel(x, y, qRgb(x % 256, y % 256, (x + y) % 256));
        const QString path = tempPath(name);
        EXPECT_TRUE(image.save(path, "JPEG", 90));
        return path;
    }

    static QByteArray readAll(const QString &path) {
        // A file that cannot be opened gives an empty array, so two missing copies would compare
        // equal. Check that one side exists or has content before comparing two files this way.
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // No id is set here: a test that needs it reads it from the outbox's items or from the message
    // that arrived.
    MediaBatch batchTo(const QString &contact, QStringList images, QStringList videos = {}) {
        MediaBatch batch;
        batch.contactPhone = contact;
        batch.myPhone = kAlice;
        batch.images = std::move(images);
        batch.videos = std::move(videos);
        return batch;
    }

    std::optional<MessageEntry> rowOn(test::DesktopHarness &on, const QString &id) {
        return test::waitFor(on.sessions()->database().messageDao().getMessageById(id));
    }

    // Every stored task's status, the failed ones included.
    QStringList outboxStatuses() {
        // A task that went out leaves no row, so the tests take an empty list for success,
        // "failed" for a task that was given up and "pending" for one that waits for a later
        // drain.
        auto job = [](SqlConnection &connection) {
            QStringList statuses;
            for (const auto &row : connection.query(QStringLiteral("SELECT status FROM media_outbox")))
                statuses.append(row.text(QStringLiteral("status")));
            return statuses;
        };
        return test::waitFor(alice->sessions()->database().run(std::move(job)));
    }

    const EcKeyPair aliceKeys = CryptoUtils::generateKeyPair();
    const EcKeyPair bobKeys = CryptoUtils::generateKeyPair();
    std::shared_ptr<test::FixedLocale> locale = std::make_shared<test::FixedLocale>(QLocale(QLocale::English));
    std::shared_ptr<ActiveSendsTracker> tracker = std::make_shared<ActiveSendsTracker>();
    test::RelayServer relay;
    // Declared after the relay, so that even without the teardown the desktops would be destroyed
    // before the server they are connected to: members go in reverse order of declaration.
    std::vector<std::unique_ptr<test::DesktopHarness>> desktops;
    // Borrowed from the desktops vector, and valid until the teardown clears it. The same holds
    // for bob.
    test::DesktopHarness *alice = nullptr;
    test::DesktopHarness *bob = nullptr;
    std::shared_ptr<MediaOutbox> outbox;
};

// Follows one mixed batch the whole way, from the message text to the files left on disk. The
// commas in the folder and file name matter: the task stores its paths as one encoded list, and a
// list split at a bare comma would break this path into pieces.
TEST_F(MediaOutboxEndToEndTest, TwoPhotosAndAVideoArriveAsOneSealedMessageWithTheirMediaCachedAtTheOtherSide) {
    QDir().mkpath(tempPath(QStringLiteral("pics,2026")));
    const QString big = writeJpeg(QStringLiteral("pics,2026/big, wide.jpg"), QSize(4000, 3000));
    const QString small = writeJpeg(QStringLiteral("small.jpg"), QSize(320, 200));
    // Random bytes are not a playable video, which is enough here: the clip is expected to arrive
    // byte for byte, all 300 * 1024 = 307200 of them, whereas the big photo is scaled.
    const QByteArray videoBytes = CryptoUtils::generateRandomBytes(300 * 1024);
    const QString video = writeTempFile(QStringLiteral("clip.mp4"), videoBytes);

    // This wait ends once the task is queued, not once it is sent, hence the polling of Bob's
    // database below.
    test::waitFor(outbox->enqueue(batchTo(kBob, {big, small}, {video})));
    std::optional<MessageEntry> received;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            const auto rows = test::waitFor(bob->sessions()->database().messageDao().getLastMessage(kAlice));
            received = rows;
            return received.has_value();
        },
        20s));
    // Photos and videos are counted together: 2 + 1 = 3.
    EXPECT_EQ(received->messageText, s("📷 3 položek"));
    // Bob can have the message while Alice's task is still being finished, so the drain has to end
    // before the task's row can be expected to be gone.
    ASSERT_TRUE(test::waitUntil([&] { return !outbox->isDraining(); }, 20s));
    EXPECT_TRUE(outboxStatuses().isEmpty());

    // The relay holds three sealed bodies, none of them a picked file.
    const auto &uploads = relay.uploads();
    ASSERT_EQ(uploads.size(), 3u);
    for (const auto &upload : uploads) {
        EXPECT_NE(upload.data, readAll(big));
        EXPECT_NE(upload.data, readAll(small));
        EXPECT_NE(upload.data, videoBytes);
        // The comparisons above would miss a scaled photo sent unencrypted, since its bytes differ
        // from the picked file anyway. A JPEG starts with FF D8, so that start gives it away.
        EXPECT_FALSE(upload.data.startsWith("\xFF\xD8")) << "no JPEG in the clear";
    }
    const auto sent = rowOn(*alice, received->id);
    // One key, stored as Base64 with Alice's message, opens the uploads. The assertion stops the
    // test before an empty optional is dereferenced.
    ASSERT_TRUE(sent && sent->groupContentKey);
    const QByteArray key = QByteArray::fromBase64(sent->groupContentKey->toLatin1());
    // Uploads follow the batch, images before videos: index 0 is the big photo and index 2 the
    // clip.
    const QByteArray opened = CryptoUtils::decryptBytes(uploads[0].data, key);
    QBuffer buffer;
    buffer.setData(opened);
    QImageReader reader(&buffer, "jpeg");
    EXPECT_EQ(reader.format(), QByteArray("jpeg"));
    // The longer side comes down to 2048: 2048 / 4000 = 0.512, and 3000 * 0.512 = 1536, so the
    // proportions hold.
    EXPECT_EQ(reader.size(), QSize(2048, 1536));
    EXPECT_EQ(CryptoUtils::decryptBytes(uploads[2].data, key), videoBytes);

    // Bob's cache: the three files under the message's names, the same bytes
    // as Alice's own copies, and listed in his index.
    const QString id = received->id;
    const QString bobFolder = bob->diskMediaCache->directory();
    const QString aliceFolder = alice->diskMediaCache->directory();
    // Photos and videos are numbered separately from 0, with a "v" marking the videos, so the clip
    // after two photos is v0 and not 2.
    const QStringList names{id + QStringLiteral("__0.jpg"), id + QStringLiteral("__1.jpg"),
                            id + QStringLiteral("__v0.mp4")};
    // The message's row can be there before its media are fetched, so the files are waited for on
    // their own.
    ASSERT_TRUE(test::waitUntil([&] {
        for (const auto &name : names)
            if (!QFile::exists(QDir(bobFolder).filePath(name))) return false;
        return true;
    }));
    for (const auto &name : names) {
        SCOPED_TRACE(name.toStdString());
        const QByteArray bobs = readAll(QDir(bobFolder).filePath(name));
        EXPECT_FALSE(bobs.isEmpty());
        EXPECT_EQ(bobs, readAll(QDir(aliceFolder).filePath(name)));
    }
    EXPECT_EQ(readAll(QDir(bobFolder).filePath(names[2])), videoBytes);
    nlohmann::json index;
    // The index is a JSON object kept as text in the preferences. While the preference is missing,
    // "{}" is parsed, which has size 0, so the polling goes on until the three entries are
    // written.
    ASSERT_TRUE(test::waitUntil([&] {
        index = nlohmann::json::parse(bob->preferences->getString(QString::fromLatin1(DiskMediaCache::kIndexPreference))
                                          .value_or(QStringLiteral("{}"))
                                          .toStdString());
        return index.size() == 3;
    }));
    // An index key differs from its file name in the colons and the ending: for an id X, the key
    // X::v0 has to point to X__v0.mp4 in Bob's folder. QString(key) makes a copy, because replace
    // changes the string in place and key is const here.
    for (const auto &key : {id + QStringLiteral("::0"), id + QStringLiteral("::1"), id + QStringLiteral("::v0")})
        EXPECT_EQ(index.value(key.toStdString(), std::string()),
                  QDir(bobFolder)
                      .filePath(QString(key).replace(QLatin1Char(':'), QLatin1Char('_')) +
                                (key.endsWith(QLatin1String("v0")) ? QStringLiteral(".mp4") : QStringLiteral(".jpg")))
                      .toStdString());

    // No plaintext copy or sealed file is left in the temporary folder, and
    // the picked files are untouched.
    EXPECT_TRUE(QDir(temporaryDir()).entryList(QDir::Files).isEmpty())
        << QDir(temporaryDir()).entryList(QDir::Files).join(u' ').toStdString();
    EXPECT_TRUE(QFile::exists(big));
}

TEST_F(MediaOutboxEndToEndTest, TheUploadAnswerDecidesBetweenTheUrlAFailedTaskAndAWaitingOne) {
    const QString photo = writeJpeg(QStringLiteral("p.jpg"), QSize(64, 48));
    // A 201 and an empty success answer mark the task failed, a server error leaves it pending for
    // a later drain, and a URL wrapped in quotes is accepted like a bare one.
    struct Case {
        const char *name;
        std::function<void(test::RelayServer &)> script;
        // The task's status afterwards; none when it went out.
        std::optional<QString> status;
        QString logged;
    };
    const Case cases[] = {
        {"created", [](test::RelayServer &r) { r.answerRest(QStringLiteral("/api/upload"), Answer::Created, 1); },
         QStringLiteral("failed"), QStringLiteral("Upload failed (HTTP 201).")},
        {"server error",
         [](test::RelayServer &r) { r.answerRest(QStringLiteral("/api/upload"), Answer::ServerError, 1); },
         QStringLiteral("pending"), QStringLiteral("Uploading the file failed.")},
        {"empty", [](test::RelayServer &r) { r.answerRest(QStringLiteral("/api/upload"), Answer::EmptyOk, 1); },
         QStringLiteral("failed"), QStringLiteral("The server did not return the uploaded file URL.")},
        {"quoted", [](test::RelayServer &r) { r.setQuoteUploadUrl(true); }, std::nullopt, QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts the case without leftovers: the pending task of the server error case would
        // otherwise go out along with the next photo and spoil the statuses and counts.
        test::waitFor(alice->sessions()->database().mediaOutboxDao().deleteAll());
        relay.clearRestScript();
        relay.setQuoteUploadUrl(false);
        c.script(relay);
        // A capture made anew for each case cannot be satisfied by a line logged in an earlier
        // one.
        test::LogCapture log;
        // The relay's list of uploads is not reset between cases, so the accepted upload is
        // measured against the count taken here.
        const size_t before = relay.uploads().size();

        test::waitFor(outbox->enqueue(batchTo(kBob, {photo})));
        // The drain has to come to rest even when the task stays pending: a refused upload must
        // not be repeated in an endless loop.
        ASSERT_TRUE(test::waitUntil([&] { return !outbox->isDraining(); }, 20s));
        if (c.status) {
            EXPECT_EQ(outboxStatuses(), QStringList{*c.status});
            EXPECT_TRUE(log.contains(c.logged)) << c.logged.toStdString();
            EXPECT_TRUE(QDir(temporaryDir()).entryList(QDir::Files).isEmpty())
                << "a refused upload leaves no sealed file behind";
            continue;
        }
        EXPECT_TRUE(outboxStatuses().isEmpty());
        ASSERT_EQ(relay.uploads().size(), before + 1);
        std::optional<MessageEntry> last;
        // Waits for the URL and not just for the row, since the check below dereferences it.
        ASSERT_TRUE(test::waitUntil([&] {
            last = test::waitFor(bob->sessions()->database().messageDao().getLastMessage(kAlice));
            return last && last->imageUrl;
        }));
        // Equality with the bare URL shows that the surrounding quotes were taken off.
        EXPECT_EQ(*last->imageUrl, relay.restBase() + QStringLiteral("/api/uploads/") + relay.uploads().back().name);
        // A single photo goes without a text, unlike the batch of three above, which gets a
        // counting one.
        EXPECT_EQ(last->messageText, QString());
    }
}

TEST_F(MediaOutboxEndToEndTest, ATaskQueuedWhileTheServerIsAwayWaitsAndGoesOutWhenItReturns) {
    const QString photo = writeJpeg(QStringLiteral("p.jpg"), QSize(64, 48));
    relay.stop();
    // Alice has to notice the loss first, so that the task is queued by a desktop that knows it is
    // offline.
    ASSERT_TRUE(test::waitUntil([&] { return !alice->manager().isOpen(); }));
    test::waitFor(outbox->enqueue(batchTo(kBob, {photo})));
    ASSERT_TRUE(test::waitUntil([&] { return !outbox->isDraining(); }, 20s));
    EXPECT_EQ(outboxStatuses(), QStringList{QStringLiteral("pending")});
    ASSERT_EQ(outbox->items().size(), 1);
    // The task's id becomes the id of its message, so it is what to look for in Bob's database.
    const QString taskId = outbox->items()[0].id;

    // Nothing more is queued from here on: the reopened connection fires the handler from SetUp,
    // which starts the drain that finds the pending task.
    ASSERT_TRUE(relay.start());
    ASSERT_TRUE(test::waitUntil([&] { return rowOn(*bob, taskId).has_value(); }, 20s))
        << "the reconnection drains the outbox";
    EXPECT_TRUE(test::waitUntil([&] { return outboxStatuses().isEmpty(); }));
}

TEST_F(MediaOutboxEndToEndTest, ATaskQueuedDuringASlowUploadGoesOutWithoutAnotherTrigger) {
    const QString first = writeJpeg(QStringLiteral("first.jpg"), QSize(64, 48));
    const QString second = writeJpeg(QStringLiteral("second.jpg"), QSize(48, 64));
    // Holds the first upload back for 300 ms, so that the second task is queued while the drain is
    // running. Without the delay the drain could be over by then, and the second enqueue would
    // start one of its own.
    relay.delayRest(QStringLiteral("/api/upload"), 300ms, 1);
    test::waitFor(outbox->enqueue(batchTo(kBob, {first})));
    ASSERT_TRUE(outbox->isDraining());
    test::waitFor(outbox->enqueue(batchTo(kBob, {second})));
    ASSERT_TRUE(outbox->isDraining()) << "queued while the first one is still sending";
    const QString secondId = outbox->items().back().id;

    // No reconnection and no further enqueue follows, so the second message arrives only if the
    // running drain picks up the task that was added meanwhile.
    ASSERT_TRUE(test::waitUntil([&] { return rowOn(*bob, secondId).has_value(); }, 20s));
    EXPECT_EQ(relay.uploads().size(), 2u);
}

TEST_F(MediaOutboxEndToEndTest, ABatchWithEveryVideoOverTheLimitSendsNothingAndFailsTheTask) {
    const QString huge = tempPath(QStringLiteral("huge.mp4"));
    {
        // The block closes the file before the outbox gets to read it. One byte over
        // kMaxMediaBytes is the smallest size that has to be refused.
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Sparse: over the limit without writing it.
        ASSERT_TRUE(file.resize(MediaOptimizer::kMaxMediaBytes + 1));
    }
    test::LogCapture log;
    // Both entries are the same oversized file and there are no images, so nothing is left to send
    // once the limit is applied.
    test::waitFor(outbox->enqueue(batchTo(kBob, {}, {huge, huge})));
    ASSERT_TRUE(test::waitUntil([&] { return !outbox->isDraining(); }, 20s));

    // Failed and not pending, since a later attempt would meet the same file size.
    EXPECT_EQ(outboxStatuses(), QStringList{QStringLiteral("failed")});
    EXPECT_TRUE(log.contains(QStringLiteral(" failed: The media are too large to send.")))
        << log.lines().join(u'\n').toStdString();
    EXPECT_TRUE(relay.uploads().empty());
    EXPECT_TRUE(test::waitFor(alice->sessions()->database().messageDao().getMessagesOnce(kBob)).isEmpty());
    EXPECT_TRUE(QFile::exists(huge));
}

TEST_F(MediaOutboxEndToEndTest, AnImageThatDoesNotDecodeGoesAsItIsAndThePickedFileStays) {
    // Bytes like these do not decode as a picture in spite of the .jpg name, so there is nothing
    // to scale, and they are expected to go out unchanged instead of failing the task.
    const QByteArray bytes = CryptoUtils::generateRandomBytes(4096);
    const QString picked = writeTempFile(QStringLiteral("not a photo.jpg"), bytes);
    test::waitFor(outbox->enqueue(batchTo(kBob, {picked})));
    std::optional<MessageEntry> received;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            received = test::waitFor(bob->sessions()->database().messageDao().getLastMessage(kAlice));
            return received.has_value();
        },
        20s));
    // The picked file is checked after the drain has ended, when the send's own cleaning up is
    // done as well.
    ASSERT_TRUE(test::waitUntil([&] { return !outbox->isDraining(); }, 20s));
    const QString bobsCopy = QDir(bob->diskMediaCache->directory()).filePath(received->id + QStringLiteral("__0.jpg"));
    ASSERT_TRUE(test::waitUntil([&] { return QFile::exists(bobsCopy); }));
    EXPECT_EQ(readAll(bobsCopy), bytes);
    EXPECT_EQ(readAll(picked), bytes);
}

// The process ended while a task was "processing". Run again, its message
// is the task's: stored already, it is not sent a second time; not stored
// yet, it is sent once under the task's id.
TEST_F(MediaOutboxEndToEndTest, ATaskInterruptedWhileProcessingGivesExactlyOneMessage) {
    const QString photo = writeJpeg(QStringLiteral("p.jpg"), QSize(64, 48));
    // An ordinary send comes first: it gives a message stored on both sides and one upload to
    // count from.
    test::waitFor(outbox->enqueue(batchTo(kBob, {photo})));
    ASSERT_TRUE(test::waitUntil([&] { return !outbox->isDraining(); }, 20s));
    std::optional<MessageEntry> first;
    ASSERT_TRUE(test::waitUntil([&] {
        first = test::waitFor(bob->sessions()->database().messageDao().getLastMessage(kAlice));
        return first.has_value();
    }));
    ASSERT_EQ(relay.uploads().size(), 1u);

    auto &dao = alice->sessions()->database().mediaOutboxDao();
    // Two tasks are planted as an interrupted run leaves them, one under the id of the message
    // already sent and one under an id that no message has. Both name the same photo, so it is the
    // id that decides whether it is uploaded again.
    for (const QString &id : {first->id, QStringLiteral("7d0f3c52-1b2a-4c1e-9f00-000000000001")}) {
        auto record = MediaOutboxEntryCompanion::insert(id, kAlice, kBob, 1);
        record.imagePaths = std::optional(OutboxPathList::encode({photo}));
        record.status = QStringLiteral("processing");
        test::waitFor(dao.insertTask(std::move(record)));
    }
    // The first one's own copy was not cached before the end either.
    test::waitFor(alice->diskMediaCache->evictForMessage(first->id));
    outbox.reset();
    buildOutbox();
    // The connection stays open here and no reconnection helps, so init() itself has to take up
    // the tasks marked "processing".
    test::waitFor(outbox->init());
    ASSERT_TRUE(test::waitUntil(
        [&] { return rowOn(*bob, QStringLiteral("7d0f3c52-1b2a-4c1e-9f00-000000000001")).has_value(); }, 20s));
    ASSERT_TRUE(test::waitUntil([&] { return !outbox->isDraining(); }, 20s));

    EXPECT_TRUE(outboxStatuses().isEmpty());
    // One upload from the ordinary send and one for the planted task with the new id: 1 + 1 = 2.
    EXPECT_EQ(relay.uploads().size(), 2u) << "the message already stored was not uploaded again";
    const auto ownCopy = alice->diskMediaCache->localPathFor(first->id + QStringLiteral("::0"));
    ASSERT_TRUE(ownCopy.has_value()) << "fetched back from the server";
    const QString bobsCopy = QDir(bob->diskMediaCache->directory()).filePath(first->id + QStringLiteral("__0.jpg"));
    ASSERT_TRUE(test::waitUntil([&] { return QFile::exists(bobsCopy); }));
    EXPECT_EQ(readAll(*ownCopy), readAll(bobsCopy));
    int fromAlice = 0;
    // Direction "in" is what the relay received, so the copy it forwarded to Bob is not counted.
    for (const auto &entry : relay.frameLogOfType(QStringLiteral("message")))
        if (entry["direction"] == "in" && entry["frame"]["messageId"] == first->id.toStdString()) ++fromAlice;
    EXPECT_EQ(fromAlice, 1);
    // The first message and the one with the new id. A message sent twice keeps its id and need
    // not show in this number, which is why the frames are counted above.
    EXPECT_EQ(test::waitFor(bob->sessions()->database().messageDao().getMessagesOnce(kAlice)).size(), 2);
}

} // namespace
// Runs StickerSender against the real outbox with a fixed clock and a recording enqueue. The first
// send, without an avatar, must leave the reply alone; the second, after save(), must take it and
// reach Bob.
TEST_F(MediaOutboxEndToEndTest, AStickerGoesOutAsItsOwnMessageWithTheReplyAndItsFileIsRemoved) {
    auto avatars = std::make_shared<AvatarStore>(std::make_shared<Preferences>(tempPath(QStringLiteral("avatar.json"))));
    StickerSender::Services services;
    services.store = avatars;
    services.render = [](AvatarConfig config, const AvatarPose *pose) {
        return renderAvatarPng(std::move(config), false, pose);
    };
    services.folder = temporaryDir();
    std::vector<MediaBatch> queued;
    services.enqueue = [&](MediaBatch batch) {
        // A copy is kept for the checks, then the batch itself moves into the outbox. The enqueue
        // is detached, so send can return before the task is stored.
        queued.push_back(batch);
        detach(outbox->enqueue(std::move(batch)), "[test outbox]");
    };
    services.myPhone = [] { return kAlice; };
    // The fixed time makes the file name predictable: the pose "wave" and 1700000000123 give
    // velorin_sticker_wave_1700000000123.png.
    services.nowMs = [] { return qint64(1700000000123); };
    QObject screen;
    std::optional<QString> replyingTo = QStringLiteral("reply-1");
    // Hands out the reply and clears it in one step, so replyingTo shows afterwards whether the
    // sender asked for it.
    auto takeReply = [&replyingTo] { return std::exchange(replyingTo, std::nullopt); };
    const AvatarPose *wave = AvatarPose::byId(QStringLiteral("wave"));

    // Without an avatar nothing is sent and the reply stays.
    test::waitFor(StickerSender::send(services, &screen, kBob, wave, takeReply));
    EXPECT_TRUE(queued.empty());
    EXPECT_EQ(replyingTo, QStringLiteral("reply-1"));

    test::waitFor(avatars->save(AvatarConfig()));
    test::waitFor(StickerSender::send(services, &screen, kBob, wave, takeReply));
    ASSERT_EQ(queued.size(), 1u);
    const QString file = QDir(temporaryDir()).filePath(QStringLiteral("velorin_sticker_wave_1700000000123.png"));
    EXPECT_EQ(queued[0].gifs, QStringList{file});
    EXPECT_EQ(queued[0].replyToId, QStringLiteral("reply-1"));
    EXPECT_EQ(queued[0].contactPhone, kBob);
    EXPECT_FALSE(replyingTo);

    std::optional<MessageEntry> received;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            received = test::waitFor(bob->sessions()->database().messageDao().getLastMessage(kAlice));
            return received.has_value();
        },
        20s));
    EXPECT_EQ(received->messageText, s("🧑 Samolepka"));
    EXPECT_EQ(received->replyToId, QStringLiteral("reply-1"));
    ASSERT_TRUE(test::waitUntil([&] { return !outbox->isDraining(); }, 20s));
    // Unlike a picked photo, this picture was made for the one send, so it has to be gone once the
    // task has ended.
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_TRUE(QDir(temporaryDir()).entryList(QDir::Files).isEmpty());
}

} // namespace velorin
