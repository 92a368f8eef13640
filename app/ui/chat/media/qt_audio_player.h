#pragma once

#include "ui/chat/media/audio_player.h"

class QAudioOutput;
class QMediaPlayer;

namespace velorin {

class AsyncEvent;

// A voice message's player on Qt Multimedia, to the default audio output.
class QtAudioPlayer : public AudioPlayer {
    Q_OBJECT
public:
    QtAudioPlayer();
    ~QtAudioPlayer() override;

    static AudioPlayerFactory factory();

    QCoro::Task<void> load(QUrl source) override;
    bool hasSource() const override;
    void play() override;
    void pause() override;
    void seek(std::chrono::milliseconds position) override;

private:
    void settleLoad(const QString &error);

    QMediaPlayer *m_player;
    QAudioOutput *m_output;
    // The load being awaited, and why it failed (empty: it did not).
    std::shared_ptr<AsyncEvent> m_loaded;
    QString m_loadError;
    // Set while the player is being destroyed: a load that wakes then only fails.
    bool m_closing = false;
};

} // namespace velorin
