/*
 * Turns the callbacks of a media playback into the signals of an audio player and into a load that
 * can be awaited. load() stores an event, sets the source and sleeps until settleLoad() sets that
 * event, with an empty text for success. The listener, load() itself and the destructor all report
 * through settleLoad(), and only the first report of a load counts.
 */
#include "ui/chat/media/qt_audio_player.h"

#include "core/utils/async_event.h"
#include "ui/chat/media/media_module.h"
#include "ui/chat/media/media_module_loader.h"

#include <QPointer>

namespace velorin {

QtAudioPlayer::QtAudioPlayer(std::unique_ptr<MediaPlayback> playback) : m_player(std::move(playback)) {
    MediaPlayback::Listener listener;
    listener.statusChanged = [this](MediaPlayback::Status status) {
        switch (status) {
        case MediaPlayback::Status::loaded:
        case MediaPlayback::Status::buffering:
        case MediaPlayback::Status::buffered:
            settleLoad(QString());
            break;
        case MediaPlayback::Status::invalid:
            settleLoad(m_player->errorText().isEmpty() ? QStringLiteral("the recording cannot be read")
                                                       : m_player->errorText());
            break;
        case MediaPlayback::Status::ended:
            // Sent as not playing and completed, which is how a listener tells the end from a
            // pause.
            Q_EMIT stateChanged(false, true);
            break;
        default:
            break;
        }
    };
    listener.failed = [this](const QString &reason) {
        settleLoad(reason.isEmpty() ? QStringLiteral("the recording cannot be played") : reason);
    };
    listener.playingChanged = [this](bool playing) { Q_EMIT stateChanged(playing, false); };
    listener.positionChanged = [this](qint64 ms) { Q_EMIT positionChanged(std::chrono::milliseconds(ms)); };
    listener.durationChanged = [this](qint64 ms) { Q_EMIT durationChanged(std::chrono::milliseconds(ms)); };
    m_player->setListener(std::move(listener));
}

QtAudioPlayer::~QtAudioPlayer() {
    // The flag goes first: QObject has not yet cleared the QPointer in load(), so only the flag
    // tells a load woken here that the player is closing.
    m_closing = true;
    settleLoad(QStringLiteral("the player was closed"));
    // Before the members its listener reads.
    m_player.reset();
}

AudioPlayerFactory QtAudioPlayer::factory() {
    return []() -> std::unique_ptr<AudioPlayer> {
        MediaModule *module = MediaModuleLoader::module();
        if (!module) return nullptr;
        return std::make_unique<QtAudioPlayer>(module->createPlayback(nullptr));
    };
}

void QtAudioPlayer::settleLoad(const QString &error) {
    // Status changes outside a load end here, and a second failure does not replace the text of
    // the first.
    if (!m_loaded || m_loaded->isSet()) return;
    m_loadError = error;
    m_loaded->set();
}

QCoro::Task<void> QtAudioPlayer::load(QUrl source) {
    QPointer self(this);
    auto loaded = std::make_shared<AsyncEvent>();
    // In place before setSource(), so a callback made during that call already finds the event to
    // settle.
    m_loaded = loaded;
    m_loadError.clear();
    m_player->setSource(source);
    // Covers a source that is already loaded when setSource() returns, with no later status change
    // to wait for.
    if (m_player->status() == MediaPlayback::Status::loaded) settleLoad(QString());
    co_await loaded->wait();
    // The pointer is tested first, because m_closing cannot be read once the player is gone.
    if (!self || m_closing) throw AudioPlayerError("the player was closed");
    const QString error = m_loadError;
    // From here settleLoad() does nothing, so clearing the source below cannot settle this load
    // again.
    m_loaded.reset();
    if (!error.isEmpty()) {
        // The next press loads again.
        m_player->setSource(QUrl());
        throw AudioPlayerError(error.toStdString());
    }
}

bool QtAudioPlayer::hasSource() const {
    // False again after a failed load, which clears the source.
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
