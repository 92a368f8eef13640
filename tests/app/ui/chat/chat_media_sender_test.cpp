/*
 * Follows media from the chat screen to the point of sending, and back from the database to the
 * rows of the list. The fixture builds the registry, the database and a real chat screen, but
 * replaces the last step of the outbox with one that records each batch. Dropped files thus pass
 * through the screen, the sender and the outbox queue before a test sees them. Tests of rows
 * insert a message, wait for its widget, then put the file into the cache. The remaining tests use
 * the sender alone, with callbacks in place of the app.
 */
#include "composition/providers/ui_providers.h"
#include "data/local/app_database.h"
#include "data/local/daos/message_dao.h"
#include "data/services/active_sends_tracker.h"
#include "data/services/media_outbox.h"
#include "data/repository/default_contact_repository.h"
#include "support/registry/registry_fixture.h"
#include "support/shown_overlays.h"
#include "support/wait_for.h"
#include "ui/chat/chat_media_sender.h"
#include "ui/chat/chat_screen.h"
#include "ui/chat/list/message_list_view.h"
#include "ui/chat/media/audio_message_item.h"
#include "ui/chat/media/message_file_item.h"
#include "ui/chat/viewers/pdf_viewer_screen.h"
#include "data/local/media_cache.h"
#include "data/local/tables/message_table.h"
#include "support/fakes/fake_platform.h"
#include "support/screenshot.h"
#include "ui/components/navigator.h"
#include "velorin_app.h"

#include <velorin/platform/location_service.h>

#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QUrl>
#include <gtest/gtest.h>

#include <stdexcept>

namespace velorin {
namespace {

const QString kOwnPhone = QStringLiteral("420111222333");
const QString kEva = QStringLiteral("420777123456");

Message messageWithId(const QString &id) {
    Message message;
    message.id = id;
    message.roomId = kEva;
    message.sender = kEva;
    message.text = QStringLiteral("quoted");
    return message;
}

// The location service with set answers; records what it was asked.
class FakeLocationService : public platform::LocationService {
public:
    // Each method notes its name before it answers, so the list shows how far a run got and in
    // what order, also when it ended in a refusal.
    QCoro::Task<bool> isServiceEnabled() override {
        calls << QStringLiteral("enabled");
        co_return enabled;
    }
    QCoro::Task<Permission> checkPermission() override {
        calls << QStringLiteral("check");
        co_return permission;
    }
    QCoro::Task<Permission> requestPermission() override {
        calls << QStringLiteral("request");
        co_return requested;
    }
    QCoro::Task<PositionResult> currentPosition() override {
        calls << QStringLiteral("position");
        co_return position;
    }

    bool enabled = true;
    Permission permission = Permission::granted;
    // Kept apart from the first check, so a case can be denied at first and then granted, or
    // refused for good, when asked.
    Permission requested = Permission::granted;
    // Success flag, coordinates, and the reason that is told when the flag is false.
    PositionResult position{true, {50.0875, 14.4213}, {}};
    QStringList calls;
};

// The media outbox of the registry, with a send that only records what it
// was given, in order.
class ChatMediaDropTest : public test::RegistryRootTest {
protected:
    void SetUp() override {
        RegistryRootTest::SetUp();
        // The phone number and the location service are set before the registry is made, so that
        // it is built with them.
        preferences->setString(QStringLiteral("phone"), kOwnPhone);
        location = m_location;
        makeRegistry();
        // The send keeps its own share of the list instead of the fixture, so a batch that
        // finishes late still has somewhere to go.
        auto sent = m_sent;
        // Replaced before the root and the screen exist, so they find this outbox. It still queues
        // through the real database table; only the sending itself is swapped.
        providers->entries.mediaOutbox.override(std::make_shared<MediaOutbox>(
            database->mediaOutboxDao(), nullptr, std::make_shared<ActiveSendsTracker>(),
            [sent](MediaBatch batch) -> QCoro::Task<void> {
                sent->push_back(std::move(batch));
                co_return;
            }));
        makeRoot();
        Contact eva;
        eva.phone = kEva;
        eva.name = QStringLiteral("Eva");
        // The contact is in the database before its chat opens.
        test::waitFor(providers->contactRepository()->upsertContact(eva));
        m_screen = ChatScreen::push(*providers, *root, eva);
        root->resize(900, 700);
        root->show();
        QCoreApplication::processEvents();
    }

    void TearDown() override {
        // The widgets go first, while the registry they use is still alive. Objects released with
        // deleteLater() wait for the event loop, so their deletion is forced here, before the base
        // class takes the rest down.
        root.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        RegistryRootTest::TearDown();
    }

    QString makeFile(const QString &name, qint64 size = 16) {
        const QString path = QDir(tempPath(QStringLiteral("picked"))).filePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        // Setting the size gives a file of the wanted length without writing any content. None of
        // these is a real photo or PDF, so a test that sorts them relies on the name alone.
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_TRUE(file.resize(size));
        return path;
    }

    // Drags the files onto the chat and drops them, as the desktop does.
    void drop(const QStringList &files) {
        // sendEvent() returns only after the event has been handled, so data on the stack lives
        // long enough for both events.
        QMimeData data;
        QList<QUrl> urls;
        for (const QString &file : files) urls << QUrl::fromLocalFile(file);
        data.setUrls(urls);
        const QPoint at(m_screen->width() / 2, m_screen->height() / 2);
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_screen, &enter);
        // Under Qt a drop only follows an accepted enter. Events sent by hand skip that rule, so
        // it is checked here.
        ASSERT_TRUE(enter.isAccepted());
        QDropEvent dropped(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_screen, &dropped);
    }

    std::shared_ptr<FakeLocationService> m_location = std::make_shared<FakeLocationService>();
    std::shared_ptr<std::vector<MediaBatch>> m_sent = std::make_shared<std::vector<MediaBatch>>();
    // The screen is not owned here; this pointer turns null when the screen is deleted.
    QPointer<ChatScreen> m_screen;
};

TEST_F(ChatMediaDropTest, DroppedFilesGoOutOneByOneByTheirKindAndAnOversizedOneIsRefused) {
    m_screen->startReply(messageWithId(QStringLiteral("quoted-1")));
    // Upper case in "Report.PDF" must not matter. The last size is 75 * 1024 * 1024 + 1 =
    // 78643201, one byte over the limit, so of seven files six may go out.
    const QStringList files = {makeFile(QStringLiteral("Report.PDF")),  makeFile(QStringLiteral("clip.webm")),
                               makeFile(QStringLiteral("photo.jpg")),   makeFile(QStringLiteral("anim.gif")),
                               makeFile(QStringLiteral("notes.docx")),  makeFile(QStringLiteral("run.exe")),
                               makeFile(QStringLiteral("huge.mp4"), 78643201)};
    drop(files);
    // Waits for at least six, lets pending events run, and only then asks for exactly six, so that
    // an extra seventh batch has a chance to show up.
    ASSERT_TRUE(test::waitUntil([&] { return m_sent->size() >= 6; }));
    QCoreApplication::processEvents();
    ASSERT_EQ(m_sent->size(), 6u);
    const auto &sent = *m_sent;

    EXPECT_EQ(sent[0].file, files[0]);
    EXPECT_EQ(sent[0].fileName, QStringLiteral("Report.PDF"));
    EXPECT_EQ(sent[0].fileSizeBytes, 16);
    EXPECT_EQ(sent[1].videos, QStringList{files[1]});
    EXPECT_EQ(sent[2].images, QStringList{files[2]});
    EXPECT_EQ(sent[3].gifs, QStringList{files[3]});
    // A GIF is a kind of its own and must not travel as an image as well.
    EXPECT_TRUE(sent[3].images.isEmpty());
    EXPECT_EQ(sent[4].file, files[4]);
    EXPECT_EQ(sent[5].file, files[5]);
    EXPECT_EQ(sent[5].fileName, QStringLiteral("run.exe"));
    EXPECT_TRUE(sent[5].images.isEmpty());

    // Only the first takes the reply target, which is gone afterwards.
    EXPECT_EQ(sent[0].replyToId, QStringLiteral("quoted-1"));
    // The index is printed because the loop covers several batches that would otherwise look alike
    // in a failure.
    for (size_t i = 1; i < sent.size(); ++i) EXPECT_EQ(sent[i].replyToId, std::nullopt) << i;
    EXPECT_EQ(m_screen->replyingTo(), std::nullopt);
    for (const auto &batch : sent) {
        EXPECT_EQ(batch.contactPhone, kEva);
        EXPECT_EQ(batch.myPhone, kOwnPhone);
    }
    // The refused file is told to the user and does not hold up the six others.
    EXPECT_EQ(test::shownNotice(*root->overlays()), QStringLiteral("The file is too large (max 75MB)"));
}

TEST_F(ChatMediaDropTest, APhotoTakesTheReplyAndTheNextPhotoGoesWithout) {
    m_screen->startReply(messageWithId(QStringLiteral("quoted-2")));
    // The reply target is gone as soon as this call has finished, without waiting for the recorded
    // send. The second photo therefore starts with no target, although the batches themselves are
    // only awaited further down.
    test::waitFor(m_screen->mediaSender()->sendImage(makeFile(QStringLiteral("a.jpg"))));
    EXPECT_EQ(m_screen->replyingTo(), std::nullopt);
    test::waitFor(m_screen->mediaSender()->sendImage(makeFile(QStringLiteral("b.jpg"))));
    ASSERT_TRUE(test::waitUntil([&] { return m_sent->size() == 2; }));
    EXPECT_EQ((*m_sent)[0].replyToId, QStringLiteral("quoted-2"));
    EXPECT_EQ((*m_sent)[1].replyToId, std::nullopt);
}

TEST_F(ChatMediaDropTest, TheLocationGoesOutAsItsFixedTextAndKeepsTheReplyTarget) {
    m_screen->startReply(messageWithId(QStringLiteral("quoted-3")));
    test::waitFor(m_screen->mediaSender()->shareLocation());
    // A location does not go through the media outbox; it is looked for as a stored message. The
    // text is a fixed label, while the coordinates sit in their own field.
    const auto stored = test::waitFor(database->messageDao().getMessagesOnce(kEva));
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].messageText, QStringLiteral("[📍 Poloha]"));
    ASSERT_TRUE(stored[0].locationData.has_value());
    EXPECT_DOUBLE_EQ(stored[0].locationData->lat, 50.0875);
    EXPECT_DOUBLE_EQ(stored[0].locationData->lng, 14.4213);
    // The location neither carries the reply nor uses it up, so the quoted message stays chosen
    // for whatever is sent next.
    EXPECT_EQ(stored[0].replyToId, std::nullopt);
    ASSERT_TRUE(m_screen->replyingTo().has_value());
    EXPECT_EQ(m_screen->replyingTo()->id, QStringLiteral("quoted-3"));
}

TEST_F(ChatMediaDropTest, AFileMessageShowsItsCardWhichOpensOnlyThroughTheSafeOpener) {
    // Two files that must be handled differently on opening. The file name doubles as the message
    // id, which later serves as the cache key.
    for (const char *name : {"Report.PDF", "run.exe"}) {
        auto entry = MessageEntryCompanion::insert(QString::fromLatin1(name), kEva, kEva, QStringLiteral("[📎 Soubor]"),
                                                   QDateTime::currentMSecsSinceEpoch());
        entry.fileUrl = std::optional<QString>(QStringLiteral("https://chat.velorin.app/f/") + QString::fromLatin1(name));
        entry.fileName = std::optional<QString>(QString::fromLatin1(name));
        entry.fileSizeBytes = std::optional<qint64>(1024);
        test::waitFor(database->messageDao().insertMessage(entry));
    }
    // Looked up afresh on each call, so no pointer is kept to a card that the list may have
    // replaced meanwhile.
    auto cards = [&] { return m_screen->listView()->viewport()->findChildren<MessageFileItem *>(); };
    // Every round asks for a repaint, so the list keeps being drawn while the test waits for both
    // cards.
    ASSERT_TRUE(test::waitUntil([&] {
        m_screen->listView()->viewport()->update();
        return cards().size() == 2;
    }));
    test::saveScreenshot(root.get(), QStringLiteral("chat_file_cards_not_cached"));
    for (const char *name : {"Report.PDF", "run.exe"}) {
        const QString id = QString::fromLatin1(name);
        const QString source = makeFile(id);
        // Stored under the message id, which is how a card finds its file. The cards were built
        // earlier and have to pick this up by themselves.
        auto cached = test::waitFor(providers->mediaCache()->cacheLocalFile(QFileInfo(id).suffix(), id, source));
        ASSERT_TRUE(cached.has_value());
    }
    ASSERT_TRUE(test::processEventsUntil([&] {
        const auto shown = cards();
        return std::all_of(shown.begin(), shown.end(), [](MessageFileItem *card) { return card->localPath(); });
    }));
    test::saveScreenshot(root.get(), QStringLiteral("chat_file_cards_cached"));
    // Both cards are activated before anything is checked. This works because the viewer is a page
    // of the navigator and the warning lies in the overlay above it, so neither hides the other
    // from the checks.
    for (MessageFileItem *card : cards()) card->activate();
    // The PDF opens in the viewer, the program is never run: it only warns.
    EXPECT_TRUE(fileOpener->opened.isEmpty());
    auto *viewer = qobject_cast<PdfViewerScreen *>(root->navigator()->top());
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->shownTitle(), QStringLiteral("Report.PDF"));
    EXPECT_NE(test::topDialogContent(*root->overlays()), nullptr);
}

// A voice message gets its player in the row; in a one-to-one chat it is the
// grey line until the file is cached, then the taller player, without a rebuild.
TEST_F(ChatMediaDropTest, AVoiceMessageShowsItsPlayerOnceItsRecordingIsCached) {
    auto entry = MessageEntryCompanion::insert(QStringLiteral("voice-1"), kEva, kEva, QStringLiteral("[🎤 Hlasová zpráva]"),
                                               QDateTime::currentMSecsSinceEpoch());
    entry.audioUrl = std::optional<QString>(QStringLiteral("https://chat.velorin.app/f/voice-1"));
    // Five samples, which come back as the five waveform values checked at the end.
    entry.audioSamples = std::optional<QList<double>>(QList<double>{0.2, 0.5, 0.9, 0.4, 0.1});
    test::waitFor(database->messageDao().insertMessage(entry));
    auto players = [&] { return m_screen->listView()->viewport()->findChildren<AudioMessageItem *>(); };
    // Row heights depend on the font scale, so the expected heights are worked out with the scale
    // in use, not with a fixed number.
    const double scale = providers->uiSettings()->fontScale().get();
    ASSERT_TRUE(test::waitUntil([&] {
        m_screen->listView()->viewport()->update();
        return players().size() == 1;
    }));
    // Before caching, the widget already exists but takes the lower height of the grey line.
    EXPECT_FALSE(players().first()->showsPlayer());
    EXPECT_EQ(players().first()->height(), AudioMessageItem::heightFor(false, scale));

    const QString source = makeFile(QStringLiteral("voice-1.m4a"));
    auto cached = test::waitFor(providers->mediaCache()->cacheLocalFile(QStringLiteral("m4a"), QStringLiteral("voice-1"), source));
    ASSERT_TRUE(cached.has_value());
    // Both conditions are needed: a player in a row that kept its old height would be cut off.
    ASSERT_TRUE(test::processEventsUntil([&] {
        return players().size() == 1 && players().first()->showsPlayer() &&
               players().first()->height() == AudioMessageItem::heightFor(true, scale);
    }));
    EXPECT_EQ(players().first()->waveform().size(), 5);
    EXPECT_FALSE(players().first()->hasPlayer()) << "no media pipeline before a press";
    test::saveScreenshot(root.get(), QStringLiteral("chat_voice_message"));
}

// Both kinds of slash separate parts on every platform, even mixed in one path. On Linux a
// backslash is an ordinary character in a file name, so a plain path lookup would return
// "C:\a\b.pdf" whole.
TEST(ChatMediaSenderNames, AFileIsNamedByTheLastPartOfItsPath) {
    const struct {
        const char *path;
        const char *name;
    } cases[] = {
        {"C:\\a\\b.pdf", "b.pdf"}, {"/a/b.pdf", "b.pdf"}, {"b.pdf", "b.pdf"}, {"/a\\mixed/c.zip", "c.zip"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ChatMediaSender::fileNameOf(QString::fromUtf8(c.path)), QString::fromUtf8(c.name)) << c.path;
}

// The kind follows the extension regardless of case, so CLIP.MKV is a video and s.PNG an image. A
// PDF, a program and a name without an extension all fall to the plain file kind.
TEST(ChatMediaSenderKinds, DroppedFilesAreSortedAsTheGalleryDoesAndTheRestAreFiles) {
    using K = ChatMediaSender::DroppedKind;
    const struct {
        const char *path;
        K kind;
    } cases[] = {
        {"/x/Report.PDF", K::file}, {"/x/clip.webm", K::video}, {"/x/CLIP.MKV", K::video}, {"/x/a.wmv", K::video},
        {"/x/photo.jpg", K::image}, {"/x/p.JPEG", K::image},    {"/x/p.webp", K::image},   {"/x/anim.gif", K::gif},
        {"/x/notes.docx", K::file}, {"/x/run.exe", K::file},    {"/x/noext", K::file},     {"C:\\x\\s.PNG", K::image},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ChatMediaSender::kindOfDropped(QString::fromUtf8(c.path)), c.kind) << c.path;
}

// What one run of shareLocation() did, as seen through the callbacks.
struct LocationRun {
    QStringList notices;
    QList<std::pair<QString, LocationData>> sent;
    // Set only when the sender asks for the reply, so false shows that the reply target was left
    // alone.
    bool replyTaken = false;
};

// Runs the sender without a screen. The callbacks share one record, which is copied out at the
// end. The outbox callback records nothing, so a location sent that way would leave the list of
// sent ones empty and fail the test.
LocationRun shareLocationWith(std::shared_ptr<FakeLocationService> location, bool sendFails = false) {
    auto run = std::make_shared<LocationRun>();
    ChatMediaSender::Services services;
    services.roomId = kEva;
    services.myPhone = [] { return kOwnPhone; };
    services.takeReply = [run]() -> std::optional<QString> {
        run->replyTaken = true;
        return QStringLiteral("quoted");
    };
    services.enqueue = [](MediaBatch) -> QCoro::Task<void> { co_return; };
    // The lambda is a coroutine, so the exception is stored in its task and surfaces where the
    // sender awaits it. Its captures live in the lambda itself, which the sender holds until the
    // wait below is over.
    services.sendLocation = [run, sendFails](QString myPhone, LocationData data) -> QCoro::Task<void> {
        if (sendFails) throw std::runtime_error("no connection");
        run->sent.append({myPhone, data});
        co_return;
    };
    services.location = std::move(location);
    services.showNotice = [run](QString text) { run->notices << text; };
    ChatMediaSender sender(std::move(services));
    test::waitFor(sender.shareLocation());
    return *run;
}

// The steps run from the service being on, to the permission, to a request if it was denied, to
// the position. Each case stops at a different point, and a later step must not hide the earlier
// notice.
TEST(ChatMediaSenderLocation, EachRefusalShowsItsNoticeAndSendsNothing) {
    using P = platform::LocationService::Permission;
    auto off = std::make_shared<FakeLocationService>();
    off->enabled = false;
    auto deniedTwice = std::make_shared<FakeLocationService>();
    deniedTwice->permission = P::denied;
    deniedTwice->requested = P::denied;
    // Refused for good at the first check; the next case gets the same answer only after asking,
    // and both must show the same notice.
    auto forever = std::make_shared<FakeLocationService>();
    forever->permission = P::deniedForever;
    auto foreverOnAsking = std::make_shared<FakeLocationService>();
    foreverOnAsking->permission = P::denied;
    foreverOnAsking->requested = P::deniedForever;
    auto noFix = std::make_shared<FakeLocationService>();
    // The reason given by the service is appended to the notice, so the user reads why there is no
    // position.
    noFix->position = {false, {}, QStringLiteral("no position arrived in time")};
    const struct {
        std::shared_ptr<FakeLocationService> service;
        const char *notice;
    } cases[] = {
        {off, "Location services are turned off."},
        {deniedTwice, "Location permission was denied."},
        {forever, "Location permission is permanently denied."},
        {foreverOnAsking, "Location permission is permanently denied."},
        {noFix, "Could not get your location: no position arrived in time"},
        {nullptr, "Location services are turned off."},
    };
    // The last row passes no service at all, which is told in the same words as one that is turned
    // off.
    for (const auto &c : cases) {
        const LocationRun run = shareLocationWith(c.service);
        EXPECT_EQ(run.notices, QStringList{QString::fromUtf8(c.notice)}) << c.notice;
        EXPECT_TRUE(run.sent.isEmpty()) << c.notice;
        EXPECT_FALSE(run.replyTaken) << c.notice;
    }
    // The list ends at the request: after a second denial no position is asked for.
    EXPECT_EQ(deniedTwice->calls, (QStringList{QStringLiteral("enabled"), QStringLiteral("check"), QStringLiteral("request")}));
}

TEST(ChatMediaSenderLocation, AFixIsSentAsTheLocationWithoutTheReply) {
    auto location = std::make_shared<FakeLocationService>();
    // Only the first check is denied; the request keeps its default answer, granted. The run
    // therefore goes through the asking step and still ends with a position.
    location->permission = platform::LocationService::Permission::denied;
    const LocationRun run = shareLocationWith(location);
    EXPECT_TRUE(run.notices.isEmpty());
    ASSERT_EQ(run.sent.size(), 1);
    EXPECT_EQ(run.sent[0].first, kOwnPhone);
    EXPECT_DOUBLE_EQ(run.sent[0].second.lat, 50.0875);
    EXPECT_DOUBLE_EQ(run.sent[0].second.lng, 14.4213);
    // The sender passes on the coordinates alone and makes up no address for them.
    EXPECT_EQ(run.sent[0].second.addr, std::nullopt);
    EXPECT_FALSE(run.replyTaken);
}

TEST(ChatMediaSenderLocation, AFailedSendIsToldWithItsReason) {
    // The default service grants everything and has a position, so only the send can fail here.
    // Its exception text ends up behind the same opening words as a missing position.
    const LocationRun run = shareLocationWith(std::make_shared<FakeLocationService>(), true);
    EXPECT_EQ(run.notices, QStringList{QStringLiteral("Could not get your location: no connection")});
}

} // namespace
} // namespace velorin
