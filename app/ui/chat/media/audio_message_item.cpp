/*
 * Shows a voice recording inside a bubble, with a button, a waveform and two times, or one line of
 * text when showsPlayer says no. A click on the button loads the source if needed and then plays
 * or pauses; the player's signals set m_isPlaying, m_position and m_duration, and painting reads
 * those. A recording that still plays when its item goes is handed to PlayingVoices, and the next
 * item for the same message takes it back. m_closing keeps a load that wakes late, or a kept
 * signal, from using an item being destroyed.
 */
#include "ui/chat/media/audio_message_item.h"

#include "core/utils/async.h"
#include "core/utils/log.h"
#include "data/local/media_cache.h"
#include "data/local/media_cache_keys.h"
#include "data/services/url_image_loader.h"
#include "l10n/chat_media_texts.h"
#include "ui/chat/media/audio_player.h"
#include "ui/chat/media/playing_voices.h"
#include "ui/chat/readable_text_color.h"
#include "ui/components/busy_spinner.h"
#include "ui/theme/material_icons.h"
#include "ui/theme/theme_constants.h"
#include "ui/theme/typography.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRandomGenerator>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace velorin {

namespace {

constexpr const char *kTag = "[Velorin audio]";
constexpr int kIcon = 24;
constexpr int kSpinner = 22;
// The times line starts under the button and the waveform.
constexpr int kTextTop = AudioMessageItem::kButton + 2;
// Lines the times up with the waveform's left edge.
constexpr int kTextIndent = AudioMessageItem::kButton + AudioMessageItem::kGap;
constexpr double kBarUnit = 30;
constexpr double kMinBar = 2;
constexpr double kMaxBar = 40;
constexpr double kBarRadius = 3;
// Narrower bars than this would vanish in their gaps.
constexpr double kPxPerBar = 3;
// One way of the pulse; growing and shrinking together take twice this.
constexpr int kPulseMs = 250;
const QString kGroupPrefix = QStringLiteral("group_");

QFont fontAt(double px, double scale, bool italic = false) {
    QFont font;
    font.setPixelSize(Typography::pixelSizeAt(px, scale));
    font.setItalic(italic);
    return font;
}

// At most `count` bars, each the largest sample of its share of the list.
QList<double> mergedTo(const QList<double> &samples, qsizetype count) {
    if (samples.size() <= count) return samples;
    QList<double> merged;
    merged.reserve(count);
    for (qsizetype bar = 0; bar < count; ++bar) {
        // Integer bounds spread the remainder: 10 samples in 4 bars are split at 0, 2, 5, 7 and
        // 10. Each share starts where the last ended, so no sample is lost, and from + 1 keeps a
        // share from being empty, which max_element could not answer with a value.
        const qsizetype from = bar * samples.size() / count;
        const qsizetype to = std::max(from + 1, (bar + 1) * samples.size() / count);
        merged.append(*std::max_element(samples.begin() + from, samples.begin() + to));
    }
    return merged;
}

} // namespace

AudioMessageItem::AudioMessageItem(Message message, std::shared_ptr<const MessageMediaServices> services,
                                   QColor bubbleColor, QWidget *parent)
    : QWidget(parent), m_message(std::move(message)), m_services(std::move(services)),
      m_bubbleColor(std::move(bubbleColor)) {
    setObjectName(QStringLiteral("audioMessageItem"));
    setAttribute(Qt::WA_TranslucentBackground);
    // The waveform's width is fixed by the item's: its bars are made once.
    m_heights = waveformHeights(m_message.audioSamples, m_message.audioUrl.value_or(QString()),
                                kWidth - kButton - kGap);
    // showsPlayer asks the cache at each paint, so a repaint is enough to switch between the
    // player and the line of text.
    if (m_services->mediaCache)
        connect(m_services->mediaCache.get(), &MediaCache::changed, this, qOverload<>(&QWidget::update));
    if (const auto &voices = m_services->playingVoices) {
        // The item that had the row before may still be on its way out.
        connect(voices.get(), &PlayingVoices::kept, this, [this](const QString &messageId) {
            if (messageId == m_message.id && !m_player && !m_closing) takeBack();
        });
        // Covers the other order, in which the earlier item has already handed its player over.
        takeBack();
    }
}

AudioMessageItem::~AudioMessageItem() {
    // A load still awaited wakes while the player goes; it must find the
    // item closing, not half destroyed.
    m_closing = true;
    // Only a playing recording is handed on; a paused one ends with its item.
    if (m_player && m_isPlaying && m_services->playingVoices) {
        // Cut off first, so that nothing the player reports during the hand-over reaches this
        // half-closed item.
        disconnect(m_player, nullptr, this, nullptr);
        AudioPlayer *playing = m_player;
        m_player = nullptr;
        m_services->playingVoices->keep(m_message.id, playing, m_position, m_duration);
    }
    // Null after a hand-over, and then this does nothing. Otherwise the player goes now, while the
    // members are still alive, and not later with the widget's children.
    delete m_player;
}

// Gives bar heights from 0.1 to 1, relative to the loudest bar, so a quiet recording fills the
// waveform as well as a loud one.
QList<double> AudioMessageItem::waveformHeights(const std::optional<QList<double>> &samples, const QString &audioUrl,
                                                double waveWidth) {
    QList<double> heights;
    if (samples && !samples->isEmpty()) {
        // A width of 200 gives at most 66 bars. The lower bound of 1 keeps the merged list from
        // being empty, since its largest value is read next.
        const qsizetype most = std::max<qsizetype>(1, qsizetype(waveWidth / kPxPerBar));
        const QList<double> merged = mergedTo(*samples, most);
        const double largest = *std::max_element(merged.begin(), merged.end());
        for (double sample : merged) {
            // A silent recording has a largest sample of 0; this avoids dividing by it and leaves
            // each bar at the least height.
            const double relative = largest > 0 ? sample / largest : 0;
            // Squaring widens the difference between loud and quiet: 0.5 becomes 0.25, and 0.2
            // becomes 0.04, which is raised to 0.1.
            heights.append(std::clamp(relative * relative, 0.1, 1.0));
        }
        return heights;
    }
    // Seeded by a hash that does not change between runs.
    QRandomGenerator generator(quint32(qHash(audioUrl, 0)));
    // Without samples the heights are made up, but the same address gives the same bars each time
    // the item is built.
    for (int i = 0; i < kPlaceholderBars; ++i) heights.append(std::clamp(generator.generateDouble(), 0.1, 1.0));
    return heights;
}

QList<AudioMessageItem::Bar> AudioMessageItem::bars(const QList<double> &heights, double progress, bool playing,
                                                    double pulse, const QRectF &area) {
    QList<Bar> bars;
    if (heights.isEmpty()) return bars;
    const auto count = double(heights.size());
    const double slot = area.width() / count;
    for (qsizetype i = 0; i < heights.size(); ++i) {
        Bar bar;
        // With 5 bars and a progress of 0.5 the product is 2.5: bars 0 and 1 are full, bar 2 is
        // half full and the rest are empty.
        bar.fill = std::clamp(progress * count - double(i), 0.0, 1.0);
        // Only the bar being played is partly filled, so at most one pulses.
        bar.pulses = playing && bar.fill > 0 && bar.fill < 1;
        const double scale = bar.pulses ? 1 + 0.25 * pulse : 1;
        // A full bar at the height of its pulse is 30 × 1.25 = 37.5, still under kMaxBar; the
        // lowest one at rest is 3.
        const double height = std::clamp(heights[i] * kBarUnit * scale, kMinBar, kMaxBar);
        bar.rect = QRectF(area.left() + double(i) * slot + kBarSpace, area.center().y() - height / 2,
                          slot - 2 * kBarSpace, height);
        bars.append(bar);
    }
    return bars;
}

// Part seconds are dropped and minutes run on past the hour: 1999 ms gives 00:01 and 3725 s gives
// 62:05. A negative duration gives 00:00.
QString AudioMessageItem::formatDuration(std::chrono::milliseconds duration) {
    const qint64 seconds = std::max<qint64>(0, duration.count() / 1000);
    return QStringLiteral("%1:%2").arg(seconds / 60, 2, 10, QLatin1Char('0')).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// The font sizes must match those in paintEvent, or the text is cut off or leaves a gap.
int AudioMessageItem::heightFor(bool player, double textScale) {
    if (!player) return QFontMetrics(fontAt(12, textScale, true)).height();
    return kTextTop + QFontMetrics(fontAt(11, textScale)).height();
}

QString AudioMessageItem::deletedLine(const AppLocalizations &strings) {
    return chat_media_texts::kVoiceDeleted.in(strings);
}

// Either sign is enough: the flag from the services or the prefix of the room's id.
bool AudioMessageItem::isGroup() const {
    return m_services->isGroup || m_message.roomId.startsWith(kGroupPrefix);
}

std::optional<QString> AudioMessageItem::localPath() const {
    if (!m_services->mediaCache) return std::nullopt;
    return m_services->mediaCache->localPathFor(MediaCacheKeys::single(m_message.id));
}

bool AudioMessageItem::showsPlayer() const {
    const bool cached = m_services->mediaCache && m_services->mediaCache->isCached(MediaCacheKeys::single(m_message.id));
    return showsPlayer(isGroup(), cached);
}

// 0 while the recording cannot be scrubbed. Otherwise the position is held between 0 and the
// duration, so 15 s of 60 s gives 0.25 and a late report past the end gives 1.
double AudioMessageItem::progress() const {
    if (!canScrub()) return 0;
    return double(std::clamp(m_position, std::chrono::milliseconds(0), m_duration).count()) / double(m_duration.count());
}

QRectF AudioMessageItem::buttonRect() const {
    return QRectF(0, 0, kButton, kButton);
}

QRectF AudioMessageItem::waveArea() const {
    return QRectF(kButton + kGap, (kButton - kWaveHeight) / 2.0, std::max(0, width() - kButton - kGap), kWaveHeight);
}

// May leave m_player null, when there is no factory or it makes nothing; loadAndToggle reports
// that as an error.
void AudioMessageItem::makePlayer() {
    if (!m_services->makeAudioPlayer) return;
    std::unique_ptr<AudioPlayer> player = m_services->makeAudioPlayer();
    if (!player) return;
    attachPlayer(player.release());
}

// Used for new players and for those taken back. The item becomes the player's parent and from
// here on owns it.
void AudioMessageItem::attachPlayer(AudioPlayer *player) {
    m_player = player;
    m_player->setParent(this);
    connect(m_player, &AudioPlayer::stateChanged, this, &AudioMessageItem::onStateChanged);
    connect(m_player, &AudioPlayer::positionChanged, this, [this](std::chrono::milliseconds position) {
        // While the user scrubs, the player's reports would pull the thumb away from the pointer.
        if (m_scrubbing) return;
        m_position = position;
        update();
    });
    connect(m_player, &AudioPlayer::durationChanged, this, [this](std::chrono::milliseconds duration) {
        // A duration of zero or less is ignored, so the last known one stays.
        if (duration.count() <= 0) return;
        m_duration = duration;
        update();
    });
}

// Does nothing when no player is kept for this message. The recording is already running, so its
// position, duration and playing state are set by hand and not awaited from signals.
void AudioMessageItem::takeBack() {
    const PlayingVoices::Kept kept = m_services->playingVoices->take(m_message.id);
    if (!kept.player) return;
    attachPlayer(kept.player);
    m_position = kept.position;
    m_duration = kept.duration;
    onStateChanged(true, false);
}

// The spinner is made at the first load, in the middle of the button, and afterwards only shown
// and hidden.
void AudioMessageItem::setLoading(bool loading) {
    m_isLoading = loading;
    if (loading && !m_spinner) {
        m_spinner = new BusySpinner(kSpinner, readableTextColorFor(m_bubbleColor), this);
        const QPointF centre = buttonRect().center();
        m_spinner->move(int(centre.x() - kSpinner / 2.0), int(centre.y() - kSpinner / 2.0));
    }
    if (m_spinner) m_spinner->setVisible(loading);
    update();
}

void AudioMessageItem::onStateChanged(bool playing, bool completed) {
    // A report may say playing and completed at once; completed wins.
    m_isPlaying = playing && !completed;
    if (completed) {
        // A finished recording stands ready at its start.
        m_position = std::chrono::milliseconds(0);
        m_player->seek(m_position);
        m_player->pause();
    }
    if (m_isPlaying && !m_pulse) {
        m_pulse = new QVariantAnimation(this);
        m_pulse->setStartValue(0.0);
        m_pulse->setKeyValueAt(0.5, 1.0);
        m_pulse->setEndValue(0.0);
        m_pulse->setDuration(2 * kPulseMs);
        m_pulse->setLoopCount(-1);
        connect(m_pulse, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    }
    // The pulse runs only while something plays.
    if (m_pulse) {
        // Starting a pulse that already runs has no effect, so repeated reports of playing do not
        // set it back.
        if (m_isPlaying) m_pulse->start();
        else m_pulse->stop();
    }
    update();
}

void AudioMessageItem::togglePlay() {
    // A click during a load is dropped; otherwise two loads would run on one player.
    if (m_isLoading) return;
    detach(loadAndToggle(), kTag);
}

// Plays or pauses, and first loads the recording if the player has no source yet. The ways to fail
// each fill `error` and meet at one exit, which logs it and shows a notice.
QCoro::Task<void> AudioMessageItem::loadAndToggle() {
    // Tells after the wait whether the item still exists.
    QPointer self(this);
    if (!m_isPlaying && (!m_player || !m_player->hasSource())) {
        const std::optional<QString> local = localPath();
        const QString url = m_message.audioUrl.value_or(QString());
        const QString shown = local ? *local : url;
        // Set before the wait, as it is what makes togglePlay drop further clicks.
        setLoading(true);
        if (!m_player) makePlayer();
        QString error;
        if (!m_player) {
            error = QStringLiteral("this system has no audio player");
        } else if (!local && !(m_services->images && m_services->images->isAllowed(url))) {
            // A peer's message must not make the program fetch from any address.
            error = QStringLiteral("the recording is not on the server");
        } else {
            auto *player = m_player;
            const QUrl source = local ? QUrl::fromLocalFile(*local) : QUrl(url);
            try {
                co_await player->load(source);
            } catch (const std::exception &failure) {
                error = QString::fromUtf8(failure.what());
            }
            // The order matters: m_closing may be read only if the item still exists. It covers
            // the time in which the destructor is running and the pointer is not yet cleared.
            if (!self || m_closing) co_return;
        }
        // Runs after failures as well, or the button would stay blocked behind the spinner.
        setLoading(false);
        if (!error.isEmpty()) {
            logTagged(kTag) << "could not open " + shown + ": " + error;
            if (m_services->showNoticeFor) m_services->showNoticeFor(chat_media_texts::kPlaybackFailed.in(m_services->strings), kNoticeTime);
            co_return;
        }
    }
    // The state is read again here, as it may have changed during the load. A player exists on
    // both branches: playing implies one, and the failed cases have returned.
    if (m_isPlaying) m_player->pause();
    else m_player->play();
}

// The position moves at once, without waiting for the player to confirm it.
void AudioMessageItem::onScrub(double positionMs) {
    if (!canScrub()) return;
    m_position = std::chrono::milliseconds(std::llround(positionMs));
    update();
    if (m_player) m_player->seek(m_position);
}

void AudioMessageItem::scrubTo(double x) {
    const QRectF area = waveArea();
    if (area.width() <= 0) return;
    // A pointer past either end counts as that end. A quarter of the way along a 60 s recording
    // seeks to 15 s.
    const double share = std::clamp((x - area.left()) / area.width(), 0.0, 1.0);
    onScrub(share * double(m_duration.count()));
}

void AudioMessageItem::mousePressEvent(QMouseEvent *event) {
    // Accepted in all cases, so the press is not passed on to the parent widget.
    event->accept();
    if (event->button() != Qt::LeftButton || !showsPlayer()) return;
    const QPointF at = event->position();
    if (buttonRect().contains(at)) {
        // The button plays on its release: a press held into the message's
        // sheet, or dragged into a reply, is not a tap.
        m_buttonPressed = true;
    } else if (canScrub() && waveArea().adjusted(-kThumbRadius, 0, kThumbRadius, 0).contains(at)) {
        // The area tested reaches one thumb radius past both ends, because the thumb is centred on
        // the very edge at the start and the end. The flag is set before the first seek, so a
        // position reported by it is already ignored.
        m_scrubbing = true;
        scrubTo(at.x());
    }
}

void AudioMessageItem::mouseMoveEvent(QMouseEvent *event) {
    event->accept();
    if (m_scrubbing) scrubTo(event->position().x());
}

void AudioMessageItem::mouseReleaseEvent(QMouseEvent *event) {
    event->accept();
    if (m_buttonPressed) {
        // Cleared whichever button was released, so a press that ends outside does not stay armed
        // for a later release.
        m_buttonPressed = false;
        if (event->button() == Qt::LeftButton && buttonRect().contains(event->position())) togglePlay();
        return;
    }
    if (!m_scrubbing) return;
    m_scrubbing = false;
    update();
}

void AudioMessageItem::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double scale = m_services->textScale;
    if (!showsPlayer()) {
        painter.setFont(fontAt(12, scale, true));
        painter.setPen(Qt::gray);
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetrics(painter.font()).elidedText(deletedLine(m_services->strings), Qt::ElideRight, width()));
        return;
    }
    const QColor c = readableTextColorFor(m_bubbleColor);
    const QRectF button = buttonRect();
    painter.setPen(Qt::NoPen);
    painter.setBrush(withAlpha(c, 0.15));
    painter.drawEllipse(button);
    // While loading, the spinner stands in the button instead of the icon.
    if (!m_isLoading) MaterialIcons::paint(painter, button, m_isPlaying ? "pause" : "play_arrow", kIcon, c);

    const QRectF area = waveArea();
    const double pulse = m_pulse ? m_pulse->currentValue().toDouble() : 0;
    const double shown = progress();
    painter.setPen(Qt::NoPen);
    // Each bar is painted twice: pale in full, then in the full colour as far as it has been
    // played.
    for (const Bar &bar : bars(m_heights, shown, m_isPlaying, pulse, area)) {
        QPainterPath path;
        path.addRoundedRect(bar.rect, kBarRadius, kBarRadius);
        painter.fillPath(path, withAlpha(c, 0.25));
        if (bar.fill <= 0) continue;
        painter.save();
        // The clip cuts the same rounded shape, so the played part keeps the bar's corners; a bar
        // 4 wide with a fill of 0.5 is covered over 2.
        painter.setClipRect(QRectF(bar.rect.left(), bar.rect.top(), bar.rect.width() * bar.fill, bar.rect.height()));
        painter.fillPath(path, c);
        painter.restore();
    }
    const QPointF thumb(area.left() + shown * area.width(), area.center().y());
    // The halo is drawn first and lies under the thumb.
    if (m_scrubbing) {
        painter.setBrush(withAlpha(c, 0.2));
        painter.drawEllipse(thumb, 2.0 * kThumbRadius, 2.0 * kThumbRadius);
    }
    // A pale thumb shows that scrubbing is not possible now.
    painter.setBrush(canScrub() ? c : withAlpha(c, 0.4));
    painter.drawEllipse(thumb, double(kThumbRadius), double(kThumbRadius));

    const QFont small = fontAt(11, scale);
    painter.setFont(small);
    painter.setPen(withAlpha(c, 0.6));
    // Both times share one rectangle, the position at its left edge and the duration at its right;
    // a very narrow item gives a width of 0, not a negative one.
    const QRect times(kTextIndent, kTextTop, std::max(0, width() - kTextIndent), QFontMetrics(small).height());
    painter.drawText(times, Qt::AlignLeft | Qt::AlignVCenter, formatDuration(m_position));
    painter.drawText(times, Qt::AlignRight | Qt::AlignVCenter, formatDuration(m_duration));
}

} // namespace velorin
