/*
 * Puts one QMediaPlayer behind the MediaPlayback interface. Commands and queries go straight to
 * the player, and its signals come back through the callbacks in m_listener, each tested before
 * its call because it may be unset. The constructor makes the player, its audio output and, for
 * video, the widget it draws into; teardown silences the listener before it deletes them.
 */
#include "qt_media_playback.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QVideoWidget>

namespace velorin {

namespace {

// There is no default case, so the compiler can warn when the enum gains a status; a value outside
// the listed ones ends as invalid.
MediaPlayback::Status statusOf(QMediaPlayer::MediaStatus status) {
    switch (status) {
    case QMediaPlayer::NoMedia: return MediaPlayback::Status::noMedia;
    case QMediaPlayer::LoadingMedia: return MediaPlayback::Status::loading;
    case QMediaPlayer::LoadedMedia: return MediaPlayback::Status::loaded;
    case QMediaPlayer::StalledMedia: return MediaPlayback::Status::stalled;
    case QMediaPlayer::BufferingMedia: return MediaPlayback::Status::buffering;
    case QMediaPlayer::BufferedMedia: return MediaPlayback::Status::buffered;
    case QMediaPlayer::EndOfMedia: return MediaPlayback::Status::ended;
    case QMediaPlayer::InvalidMedia: return MediaPlayback::Status::invalid;
    }
    return MediaPlayback::Status::invalid;
}

} // namespace

// A null videoParent makes an audio-only playback: the player then has no parent, m_video stays
// null and the destructor alone frees the player.
QtMediaPlayback::QtMediaPlayback(QWidget *videoParent)
    : m_player(new QMediaPlayer(videoParent)), m_output(new QAudioOutput(m_player)) {
    m_player->setAudioOutput(m_output);
    if (videoParent) {
        m_video = new QVideoWidget(videoParent);
        m_video->setAspectRatioMode(Qt::KeepAspectRatio);
        m_player->setVideoOutput(m_video);
        // A video plays once and stops at its end.
        m_player->setLoops(QMediaPlayer::Once);
    }
    // The player is the context object of these connections, so they end when it is deleted,
    // before the captured this goes.
    QObject::connect(m_player, &QMediaPlayer::mediaStatusChanged, m_player, [this](QMediaPlayer::MediaStatus status) {
        if (m_listener.statusChanged) m_listener.statusChanged(statusOf(status));
    });
    QObject::connect(m_player, &QMediaPlayer::errorOccurred, m_player, [this](QMediaPlayer::Error, const QString &text) {
        if (m_listener.failed) m_listener.failed(text);
    });
    // Paused and stopped both reach the listener as false.
    QObject::connect(m_player, &QMediaPlayer::playbackStateChanged, m_player, [this](QMediaPlayer::PlaybackState state) {
        if (m_listener.playingChanged) m_listener.playingChanged(state == QMediaPlayer::PlayingState);
    });
    QObject::connect(m_player, &QMediaPlayer::positionChanged, m_player, [this](qint64 ms) {
        if (m_listener.positionChanged) m_listener.positionChanged(ms);
    });
    QObject::connect(m_player, &QMediaPlayer::durationChanged, m_player, [this](qint64 ms) {
        if (m_listener.durationChanged) m_listener.durationChanged(ms);
    });
}

QtMediaPlayback::~QtMediaPlayback() {
    // What the player reports while it is torn down reaches no one; it goes
    // before the view it draws into.
    m_listener = Listener();
    // The audio output goes with the player as its child. If the parent widget has already deleted
    // the player or the view, its QPointer is null and the delete does nothing.
    delete m_player;
    delete m_video;
}

// Replaces all callbacks at once. A status reached earlier is not repeated to the new listener;
// status() tells it.
void QtMediaPlayback::setListener(Listener listener) {
    m_listener = std::move(listener);
}

void QtMediaPlayback::setSource(const QUrl &source) {
    m_player->setSource(source);
}

QUrl QtMediaPlayback::source() const {
    return m_player->source();
}

MediaPlayback::Status QtMediaPlayback::status() const {
    return statusOf(m_player->mediaStatus());
}

QString QtMediaPlayback::errorText() const {
    return m_player->errorString();
}

void QtMediaPlayback::play() {
    m_player->play();
}

void QtMediaPlayback::pause() {
    m_player->pause();
}

bool QtMediaPlayback::isPlaying() const {
    return m_player->playbackState() == QMediaPlayer::PlayingState;
}

void QtMediaPlayback::setPosition(qint64 ms) {
    m_player->setPosition(ms);
}

qint64 QtMediaPlayback::position() const {
    return m_player->position();
}

qint64 QtMediaPlayback::duration() const {
    return m_player->duration();
}

void QtMediaPlayback::setPlaybackRate(double rate) {
    m_player->setPlaybackRate(rate);
}

double QtMediaPlayback::playbackRate() const {
    return m_player->playbackRate();
}

// Muting acts on the output, so playback goes on and the volume setting is kept.
void QtMediaPlayback::setMuted(bool muted) {
    m_output->setMuted(muted);
}

QWidget *QtMediaPlayback::videoView() const {
    return m_video;
}

} // namespace velorin
