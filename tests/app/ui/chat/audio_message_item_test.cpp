/*
 * Checks the voice message row: how it loads and plays a recording, what it draws as a waveform
 * and what becomes of the player when the row goes. A press makes the player through the factory
 * in services(), which keeps a raw pointer in fake; the tests then emit the player's signals by
 * hand and watch the row follow. A one-to-one row needs its file in the cache, so cachedFile() has
 * to run before a press that should succeed. PlayingVoices, set only in the tests that need it,
 * carries a playing recording from one row to the next.
 */
#include "core/utils/async_event.h"
#include "support/fakes/fake_audio_player.h"
#include "support/fakes/fake_media_cache.h"
#include "support/log_capture.h"
#include "support/media_module_absent.h"
#include "support/overlay_fixture.h"
#include "support/screenshot.h"
#include "support/wait_for.h"
#include "ui/chat/media/audio_message_item.h"
#include "ui/chat/media/playing_voices.h"
#include "ui/chat/media/qt_audio_player.h"
#include "ui/components/busy_spinner.h"

#include <QCoreApplication>
#include <QFile>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace velorin {
namespace {

using namespace std::chrono_literals;

const QString kEva = QStringLiteral("420777123456");
const QRgb kBubble = 0xFF1565C0;

// The id is fixed because cachedFile() stores its file under the same one and PlayingVoices is
// asked for it: two rows built from this message stand for one recording.
Message voiceMessage(const QString &room, std::optional<QList<double>> samples = std::nullopt) {
    Message message;
    message.id = QStringLiteral("voice-1");
    message.roomId = room;
    message.sender = kEva;
    message.audioUrl = QStringLiteral("https://chat.velorin.app/files/voice-1");
    message.audioSamples = std::move(samples);
    return message;
}

using test::FakeAudioPlayer;

// The bubble's colour under the item, so a screenshot shows it as in a chat.
class BubbleBackground : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(QColor::fromRgba(kBubble));
        painter.setPen(Qt::NoPen);
        painter.drawRoundedRect(rect(), 16, 16);
    }
};

class AudioMessageItemTest : public test::OverlayFixture {
protected:
    std::shared_ptr<MessageMediaServices> services(bool isGroup = false) {
        auto services = std::make_shared<MessageMediaServices>();
        services->mediaCache = cache;
        services->isGroup = isGroup;
        // Ownership leaves with the unique_ptr and fake only points at the latest player, so it
        // dangles once that player is deleted. Tests that outlive a player watch it through a
        // QPointer or reset fake.
        services->makeAudioPlayer = [this]() -> std::unique_ptr<AudioPlayer> {
            ++playersMade;
            auto player = std::make_unique<FakeAudioPlayer>();
            fake = player.get();
            return player;
        };
        services->showNoticeFor = [this](QString text, std::chrono::milliseconds shown) {
            notices << QStringLiteral("%1 (%2 ms)").arg(text).arg(shown.count());
        };
        return services;
    }
    // Each call replaces background, and the old one takes its child item with it, so a pointer
    // from an earlier call is dead afterwards. Tests that need two rows at once put them straight
    // under root.
    AudioMessageItem *item(const Message &message, std::shared_ptr<MessageMediaServices> services) {
        background = std::make_unique<BubbleBackground>(&root);
        background->setGeometry(20, 20, AudioMessageItem::kWidth + 24, 80);
        background->show();
        auto *item = new AudioMessageItem(message, std::move(services), QColor::fromRgba(kBubble), background.get());
        item->setGeometry(12, 10, AudioMessageItem::kWidth, AudioMessageItem::heightFor(true, 1.0));
        item->show();
        return item;
    }
    // Puts an empty file on disk and into the cache under the message's id. That is enough for the
    // tests with the fake player, which check the path it was asked to load and not any sound.
    QString cachedFile() {
        const QString path = tempPath(QStringLiteral("voice-1.m4a"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        cache->putFile(QStringLiteral("voice-1"), path);
        return path;
    }
    // A press at `at` and its release at `releasedAt`.
    static void pressAndRelease(QWidget *widget, QPointF at, QPointF releasedAt) {
        // The events go straight to the widget, so a release far outside still reaches it, as it
        // does with Qt's mouse grab. The release names no held buttons because Qt gives the state
        // after the event.
        QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(widget, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, releasedAt, widget->mapToGlobal(releasedAt), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(widget, &release);
    }
    static void tap(QWidget *widget, QPointF at) { pressAndRelease(widget, at, at); }

    std::shared_ptr<test::FakeMediaCache> cache = std::make_shared<test::FakeMediaCache>();
    std::unique_ptr<BubbleBackground> background;
    FakeAudioPlayer *fake = nullptr;
    int playersMade = 0;
    QStringList notices;
};

// The list drops a row's views about a screen away from it and builds
// them anew when the row comes back, sometimes before the old ones are gone.
TEST_F(AudioMessageItemTest, APlayingRecordingOutlivesItsRowAndComesBackToTheNextOne) {
    cachedFile();
    for (const bool nextBeforeTheOldGoes : {false, true}) {
        SCOPED_TRACE(nextBeforeTheOldGoes ? "the next row is built before the old one goes" : "the old row goes first");
        auto shared = services();
        shared->playingVoices = std::make_shared<PlayingVoices>();
        playersMade = 0;
        auto *first = new AudioMessageItem(voiceMessage(kEva), shared, QColor::fromRgba(kBubble), &root);
        first->resize(AudioMessageItem::kWidth, AudioMessageItem::heightFor(true, 1.0));
        first->togglePlay();
        ASSERT_TRUE(test::waitUntil([&] { return fake && fake->calls == QStringList{QStringLiteral("play")}; }));
        QPointer<FakeAudioPlayer> player(fake);
        // The first flag says that it plays, the second that it ran to its end: true, false is
        // playing, false, false is paused and false, true is finished.
        Q_EMIT player->stateChanged(true, false);
        Q_EMIT player->durationChanged(75s);
        Q_EMIT player->positionChanged(10s);

        AudioMessageItem *next = nullptr;
        if (nextBeforeTheOldGoes) {
            // Only marks the old row for deletion. It still lives while the next row takes over
            // the player, and goes when the deferred deletes are sent; its end must not take the
            // player along.
            first->deleteLater();
            next = new AudioMessageItem(voiceMessage(kEva), shared, QColor::fromRgba(kBubble), &root);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            ASSERT_FALSE(player.isNull()) << "the player went with its row";
        } else {
            delete first;
            ASSERT_FALSE(player.isNull()) << "the player went with its row";
            // Scrolled away, it plays on.
            Q_EMIT player->positionChanged(20s);
            next = new AudioMessageItem(voiceMessage(kEva), shared, QColor::fromRgba(kBubble), &root);
        }
        next->resize(AudioMessageItem::kWidth, AudioMessageItem::heightFor(true, 1.0));
        EXPECT_TRUE(next->hasPlayer());
        EXPECT_TRUE(next->isPlaying()) << "the button shows play";
        // The 20 s were reported while no row existed, so the position must have been kept up to
        // date along with the player.
        EXPECT_EQ(next->position(), nextBeforeTheOldGoes ? 10s : 20s);
        EXPECT_EQ(next->duration(), 75s);
        Q_EMIT player->positionChanged(30s);
        EXPECT_EQ(next->position(), 30s);
        EXPECT_EQ(playersMade, 1);
        if (!nextBeforeTheOldGoes) test::saveScreenshot(next, QStringLiteral("voice_message_back_on_screen"));

        // Paused, it is not kept: the row after it starts anew.
        next->togglePlay();
        ASSERT_TRUE(test::waitUntil([&] { return player->calls.size() == 2; }));
        Q_EMIT player->stateChanged(false, false);
        delete next;
        EXPECT_FALSE(shared->playingVoices->holds(QStringLiteral("voice-1")));
        // The next pass waits on fake, and a pointer left over from this one would be read after
        // its player is gone.
        fake = nullptr;
    }
}

// A kept recording that ends while its row is away is let go.
TEST_F(AudioMessageItemTest, AKeptRecordingThatEndsAwayIsLetGo) {
    cachedFile();
    auto shared = services();
    shared->playingVoices = std::make_shared<PlayingVoices>();
    auto *first = new AudioMessageItem(voiceMessage(kEva), shared, QColor::fromRgba(kBubble), &root);
    first->togglePlay();
    ASSERT_TRUE(test::waitUntil([&] { return fake && !fake->calls.isEmpty(); }));
    QPointer<FakeAudioPlayer> player(fake);
    Q_EMIT player->stateChanged(true, false);
    delete first;
    ASSERT_TRUE(shared->playingVoices->holds(QStringLiteral("voice-1")));
    // No row shows the recording now, so the end has to be heard without one. The hold is dropped
    // at once, but the player is still emitting this signal and may be destroyed only later, so
    // the deferred deletes are sent before looking.
    Q_EMIT player->stateChanged(false, true);
    EXPECT_FALSE(shared->playingVoices->holds(QStringLiteral("voice-1")));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(player.isNull()) << "the ended player lives on";
    auto *next = new AudioMessageItem(voiceMessage(kEva), shared, QColor::fromRgba(kBubble), &root);
    EXPECT_FALSE(next->hasPlayer());
    EXPECT_EQ(next->position(), 0ms);
    delete next;
}

TEST(AudioMessageWaveform, SamplesBecomeHeightsRelativeToTheLargestSquared) {
    // Against the largest, 0.4: 0.1 gives 0.25, squared 0.0625, raised to 0.1; 0.2 gives 0.5,
    // squared 0.25; 0.4 gives 1.
    const QList<double> heights = AudioMessageItem::waveformHeights(QList<double>{0.1, 0.2, 0.4}, QString(), 186);
    ASSERT_EQ(heights.size(), 3);
    EXPECT_DOUBLE_EQ(heights[0], 0.1) << "0.0625 is raised to the least height";
    EXPECT_DOUBLE_EQ(heights[1], 0.25);
    EXPECT_DOUBLE_EQ(heights[2], 1.0);
}

TEST(AudioMessageWaveform, WithoutSamplesTheUrlAloneDecides52Bars) {
    const QString url = QStringLiteral("https://chat.velorin.app/files/voice-1");
    const QList<double> first = AudioMessageItem::waveformHeights(std::nullopt, url, 186);
    ASSERT_EQ(first.size(), 52);
    // An empty list counts as no samples. The same address gives the same bars again, so a row
    // built anew keeps its look, while one more letter changes them.
    EXPECT_EQ(AudioMessageItem::waveformHeights(QList<double>{}, url, 186), first);
    EXPECT_NE(AudioMessageItem::waveformHeights(std::nullopt, url + QStringLiteral("x"), 186), first);
    for (double height : first) {
        EXPECT_GE(height, 0.1);
        EXPECT_LE(height, 1.0);
    }
}

// Ten minutes of samples must still draw bars of a visible width.
TEST(AudioMessageWaveform, ALongRecordingIsMergedIntoBarsThatFitItsWidth) {
    // At 186 px, 62 bars get 3 px each, while 6000 unmerged samples would get 0.031 px. The one
    // loud sample may fill only one bar.
    QList<double> samples(6000, 0.2);
    samples[4321] = 0.8;
    const QRectF area(54, 0, 186, 40);
    const QList<double> heights = AudioMessageItem::waveformHeights(samples, QString(), area.width());
    EXPECT_LE(heights.size(), 62);
    EXPECT_GE(heights.size(), 60);
    EXPECT_EQ(std::count(heights.begin(), heights.end(), 1.0), 1) << "the loudest moment survives the merge";
    for (const auto &bar : AudioMessageItem::bars(heights, 0, false, 0, area)) {
        EXPECT_GT(bar.rect.width(), 0);
        EXPECT_GE(bar.rect.left(), area.left());
        EXPECT_LE(bar.rect.right(), area.right());
    }
}

TEST(AudioMessageWaveform, ProgressFillsBarsAndOnlyThePlayingOneUnderThePositionPulses) {
    const QList<double> heights(10, 0.5);
    const QRectF area(0, 0, 100, 40);
    // Ten bars share 100 px, so 0.5 ends exactly between bars 4 and 5. Bar 5 is still empty and
    // none is partly filled, hence no pulse even while playing.
    const auto half = AudioMessageItem::bars(heights, 0.5, true, 1.0, area);
    for (int i = 0; i < 10; ++i) {
        EXPECT_DOUBLE_EQ(half[i].fill, i < 5 ? 1.0 : 0.0) << i;
        EXPECT_FALSE(half[i].pulses) << i;
        EXPECT_DOUBLE_EQ(half[i].rect.height(), 15);
    }
    // 0.55 × 10 = 5.5: bar 5 is half filled and, at full pulse, grows by a quarter from 15 to
    // 18.75 px. EXPECT_NEAR allows for 0.55 having no exact binary form.
    const auto further = AudioMessageItem::bars(heights, 0.55, true, 1.0, area);
    EXPECT_NEAR(further[5].fill, 0.5, 1e-9);
    EXPECT_TRUE(further[5].pulses);
    EXPECT_DOUBLE_EQ(further[5].rect.height(), 15 * 1.25);
    EXPECT_FALSE(AudioMessageItem::bars(heights, 0.55, false, 1.0, area)[5].pulses) << "no pulse while paused";
    // Each bar keeps 0.75 px free on either side of its share.
    EXPECT_DOUBLE_EQ(half[0].rect.left(), 0.75);
    EXPECT_DOUBLE_EQ(half[0].rect.width(), 8.5);
}

TEST_F(AudioMessageItemTest, TheFirstPressMakesThePlayerAndTheEndStandsReadyAtTheStart) {
    const QString path = cachedFile();
    auto *voice = item(voiceMessage(kEva), services());
    EXPECT_FALSE(voice->hasPlayer()) << "nothing of the media back end before a press";
    EXPECT_FALSE(voice->canScrub());
    voice->onScrub(500);
    EXPECT_EQ(voice->position(), 0ms) << "no scrubbing before the length is known";

    // A press that leaves the button before it is let go (held into the
    // message's sheet, dragged into a reply) is no tap.
    pressAndRelease(voice, voice->buttonRect().center(), QPointF(-1000, -1000));
    QCoreApplication::processEvents();
    EXPECT_FALSE(voice->hasPlayer()) << "a press without its release on the button played";

    tap(voice, voice->buttonRect().center());
    ASSERT_TRUE(test::waitUntil([&] { return fake && !fake->calls.isEmpty(); }));
    EXPECT_EQ(playersMade, 1);
    EXPECT_EQ(fake->loads, (QList<QUrl>{QUrl::fromLocalFile(path)}));
    EXPECT_EQ(fake->calls, QStringList{QStringLiteral("play")});
    Q_EMIT fake->stateChanged(true, false);
    Q_EMIT fake->durationChanged(75s);
    Q_EMIT fake->positionChanged(30s);
    EXPECT_TRUE(voice->isPlaying());
    EXPECT_DOUBLE_EQ(voice->progress(), 0.4);
    test::saveScreenshot(background.get(), QStringLiteral("voice_message_playing"));

    // Scrub values are milliseconds as a double; the player is sought to a whole number, so
    // 45000.4 becomes 45000.
    voice->onScrub(45'000.4);
    EXPECT_EQ(voice->position(), 45'000ms);
    EXPECT_EQ(fake->calls.last(), QStringLiteral("seek 45000"));

    // Emptied so that the calls made at the end stand alone: back to 0 first, then pause. The
    // length stays known, only the position returns to the start.
    fake->calls.clear();
    Q_EMIT fake->stateChanged(false, true);
    EXPECT_FALSE(voice->isPlaying());
    EXPECT_EQ(voice->position(), 0ms);
    EXPECT_EQ(AudioMessageItem::formatDuration(voice->position()), QStringLiteral("00:00"));
    EXPECT_EQ(AudioMessageItem::formatDuration(voice->duration()), QStringLiteral("01:15"));
    EXPECT_EQ(fake->calls, (QStringList{QStringLiteral("seek 0"), QStringLiteral("pause")}));

    voice->togglePlay();
    ASSERT_TRUE(test::waitUntil([&] { return !fake->calls.isEmpty() && fake->calls.last() == QLatin1String("play"); }));
    EXPECT_EQ(fake->loads.size(), 1) << "a loaded recording plays again without a second load";
}

TEST_F(AudioMessageItemTest, WhileLoadingTheSpinnerStandsInTheButtonAndPressesWait) {
    cachedFile();
    auto s = services();
    auto gate = std::make_shared<AsyncEvent>();
    // Replaces the factory from services() so that the gate is in place before the load begins;
    // the load then hangs until gate->set(), and the test can look at the row in between.
    s->makeAudioPlayer = [this, gate]() -> std::unique_ptr<AudioPlayer> {
        auto player = std::make_unique<FakeAudioPlayer>();
        player->loadGate = gate;
        fake = player.get();
        return player;
    };
    auto *voice = item(voiceMessage(kEva), s);
    EXPECT_EQ(voice->findChild<BusySpinner *>(), nullptr);
    voice->togglePlay();
    ASSERT_TRUE(voice->isLoading());
    auto *spinner = voice->findChild<BusySpinner *>();
    ASSERT_NE(spinner, nullptr);
    EXPECT_TRUE(spinner->isVisible());
    voice->togglePlay();
    EXPECT_EQ(fake->loads.size(), 1) << "a press during the load starts nothing";
    gate->set();
    ASSERT_TRUE(test::waitUntil([&] { return !voice->isLoading(); }));
    // The spinner is hidden, not deleted, so the pointer found earlier is still good here. The
    // single play below shows that the press during the load was dropped and not kept for later.
    EXPECT_FALSE(spinner->isVisible());
    EXPECT_EQ(fake->calls, QStringList{QStringLiteral("play")});
}

// Whatever makes the load fail, the spinner goes, the play icon returns and
// the notice shows for two seconds.
TEST_F(AudioMessageItemTest, ARecordingThatCannotBeLoadedShowsTheNotice) {
    // missingFile fails in the real player, noPlayer has no factory at all, noMediaModule has one
    // that cannot work, and foreignHost is turned down before any load.
    enum class Cause { missingFile, noPlayer, noMediaModule, foreignHost };
    for (const Cause cause : {Cause::missingFile, Cause::noPlayer, Cause::noMediaModule, Cause::foreignHost}) {
        SCOPED_TRACE(int(cause));
        notices.clear();
        cache->files.clear();
        test::LogCapture log;
        // Declared outside the branch that fills it, since the module must stay absent until the
        // press has failed; it lasts to the end of the pass and not into the next.
        std::optional<test::MediaModuleAbsent> absent;
        // foreignHost runs in a group because the cache is empty then: a one-to-one row would show
        // only the deleted line and no player.
        auto s = services(cause == Cause::foreignHost);
        Message message = voiceMessage(cause == Cause::foreignHost ? QStringLiteral("group_family") : kEva);
        QString shown;
        if (cause == Cause::missingFile) {
            // The real player over a file the cache lists but that is gone.
            shown = tempPath(QStringLiteral("gone.m4a"));
            cache->files.insert(QStringLiteral("voice-1"), shown);
            s->makeAudioPlayer = QtAudioPlayer::factory();
        } else if (cause == Cause::noPlayer) {
            shown = cachedFile();
            s->makeAudioPlayer = nullptr;
        } else if (cause == Cause::noMediaModule) {
            // The program's player, in an installation that lost its media module.
            shown = cachedFile();
            absent.emplace();
            s->makeAudioPlayer = QtAudioPlayer::factory();
        } else {
            message.audioUrl = QStringLiteral("http://192.168.1.1/voice-1");
            shown = *message.audioUrl;
        }
        auto *voice = item(message, s);
        voice->togglePlay();
        ASSERT_TRUE(test::waitUntil([&] { return !notices.isEmpty(); }));
        EXPECT_EQ(notices, QStringList{QStringLiteral("The recording could not be played. (2000 ms)")});
        EXPECT_FALSE(voice->isLoading());
        EXPECT_FALSE(voice->isPlaying());
        EXPECT_EQ(log.count(QStringLiteral("[Velorin audio] could not open ") + shown + QStringLiteral(": ")), 1);
        if (cause == Cause::foreignHost) {
            // Only this cause keeps the factory from services(), so only here is fake the player
            // of this pass.
            EXPECT_TRUE(fake->loads.isEmpty()) << "nothing was fetched";
        }
    }
}

TEST_F(AudioMessageItemTest, AOneToOneRecordingGoneFromTheCacheIsALineUntilTheCacheHasIt) {
    // The cache is still empty here. cachedFile() below fills it while the row is open, so the row
    // must notice the change by itself.
    auto *voice = item(voiceMessage(kEva), services());
    EXPECT_FALSE(voice->showsPlayer());
    EXPECT_EQ(AudioMessageItem::deletedLine(AppLocalizationsEn()),
              QStringLiteral("🎤 Voice message (deleted from storage)"));
    EXPECT_EQ(AudioMessageItem::deletedLine(AppLocalizationsCs()), QStringLiteral("🎤 Hlasová zpráva (smazáno z paměti)"));
    cachedFile();
    EXPECT_TRUE(voice->showsPlayer());
    // item() replaces the background and deletes voice with it, so voice is not to be used after
    // this.
    EXPECT_TRUE(item(voiceMessage(QStringLiteral("group_family")), services(true))->showsPlayer())
        << "a group shows the player whether or not the file is here";
}

} // namespace
} // namespace velorin
