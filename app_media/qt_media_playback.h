/*
 * Declares a MediaPlayback that forwards its calls to a QMediaPlayer and the player's signals to a
 * single Listener.
 */
#pragma once

#include "ui/chat/media/media_module.h"

#include <QPointer>

class QAudioOutput;
class QMediaPlayer;
class QVideoWidget;

namespace velorin {

// A QMediaPlayer to the default audio output, and to a video widget when
// made for one.
class QtMediaPlayback : public MediaPlayback {
public:
    explicit QtMediaPlayback(QWidget *videoParent);
    ~QtMediaPlayback() override;

    void setListener(Listener listener) override;
    void setSource(const QUrl &source) override;
    QUrl source() const override;
    Status status() const override;
    QString errorText() const override;
    void play() override;
    void pause() override;
    bool isPlaying() const override;
    void setPosition(qint64 ms) override;
    qint64 position() const override;
    qint64 duration() const override;
    void setPlaybackRate(double rate) override;
    double playbackRate() const override;
    void setMuted(bool muted) override;
    QWidget *videoView() const override;

private:
    // Guarded because a video parent owns the player and may delete it before this object goes.
    QPointer<QMediaPlayer> m_player;
    QAudioOutput *m_output;
    // Null without a video parent, and again once that parent has deleted the widget.
    QPointer<QVideoWidget> m_video;
    // Emptied first in the destructor, so no callback runs during teardown.
    Listener m_listener;
};

} // namespace velorin
