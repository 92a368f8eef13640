#pragma once

#include "ui/chat/media/audio_player.h"

namespace velorin {

class AsyncEvent;
class MediaPlayback;

// A voice message's player on Qt Multimedia (through the media module), to
// the default audio output.
class QtAudioPlayer : public AudioPlayer {
    Q_OBJECT
public:
    explicit QtAudioPlayer(std::unique_ptr<MediaPlayback> playback);
    ~QtAudioPlayer() override;

    // Loads the media module at the first player it makes; makes none when
    // the module cannot be loaded.
    static AudioPlayerFactory factory();

    QCoro::Task<void> load(QUrl source) override;
    bool hasSource() const override;
    void play() override;
    void pause() override;
    void seek(std::chrono::milliseconds position) override;

private:
    void settleLoad(const QString &error);

    std::unique_ptr<MediaPlayback> m_player;
    // The load being awaited, and why it failed (empty: it did not).
    std::shared_ptr<AsyncEvent> m_loaded;
    QString m_loadError;
    // Set while the player is being destroyed: a load that wakes then only fails.
    bool m_closing = false;
};

} // namespace velorin
