#include "ui/chat/media/qt_audio_player.h"

#include "core/utils/async_event.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QPointer>

namespace velorin {

QtAudioPlayer::QtAudioPlayer() : m_player(new QMediaPlayer(this)), m_output(new QAudioOutput(this)) {
    m_player->setAudioOutput(m_output);
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        switch (status) {
        case QMediaPlayer::LoadedMedia:
        case QMediaPlayer::BufferingMedia:
        case QMediaPlayer::BufferedMedia:
            settleLoad(QString());
            break;
        case QMediaPlayer::InvalidMedia:
            settleLoad(m_player->errorString().isEmpty() ? QStringLiteral("the recording cannot be read")
                                                         : m_player->errorString());
            break;
        case QMediaPlayer::EndOfMedia:
            Q_EMIT stateChanged(false, true);
            break;
        default:
            break;
        }
    });
    connect(m_player, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error, const QString &text) {
        settleLoad(text.isEmpty() ? QStringLiteral("the recording cannot be played") : text);
    });
    connect(m_player, &QMediaPlayer::playbackStateChanged, this, [this](QMediaPlayer::PlaybackState state) {
        Q_EMIT stateChanged(state == QMediaPlayer::PlayingState, false);
    });
    connect(m_player, &QMediaPlayer::positionChanged, this,
            [this](qint64 ms) { Q_EMIT positionChanged(std::chrono::milliseconds(ms)); });
    connect(m_player, &QMediaPlayer::durationChanged, this,
            [this](qint64 ms) { Q_EMIT durationChanged(std::chrono::milliseconds(ms)); });
}

QtAudioPlayer::~QtAudioPlayer() {
    m_closing = true;
    settleLoad(QStringLiteral("the player was closed"));
}

AudioPlayerFactory QtAudioPlayer::factory() {
    return [] { return std::make_unique<QtAudioPlayer>(); };
}

void QtAudioPlayer::settleLoad(const QString &error) {
    if (!m_loaded || m_loaded->isSet()) return;
    m_loadError = error;
    m_loaded->set();
}

QCoro::Task<void> QtAudioPlayer::load(QUrl source) {
    QPointer self(this);
    auto loaded = std::make_shared<AsyncEvent>();
    m_loaded = loaded;
    m_loadError.clear();
    m_player->setSource(source);
    if (m_player->mediaStatus() == QMediaPlayer::LoadedMedia) settleLoad(QString());
    co_await loaded->wait();
    if (!self || m_closing) throw AudioPlayerError("the player was closed");
    const QString error = m_loadError;
    m_loaded.reset();
    if (!error.isEmpty()) {
        // The next press loads again.
        m_player->setSource(QUrl());
        throw AudioPlayerError(error.toStdString());
    }
}

bool QtAudioPlayer::hasSource() const {
    return !m_player->source().isEmpty();
}

void QtAudioPlayer::play() {
    m_player->play();
}

void QtAudioPlayer::pause() {
    m_player->pause();
}

void QtAudioPlayer::seek(std::chrono::milliseconds position) {
    m_player->setPosition(position.count());
}

} // namespace velorin
