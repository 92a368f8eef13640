#include "qt_first_frame_grab.h"

#include <QMediaPlayer>
#include <QVideoFrame>
#include <QVideoSink>

namespace velorin {

QtFirstFrameGrab::QtFirstFrameGrab(const QUrl &source, std::function<void(FrameToImage)> shown)
    : m_player(new QMediaPlayer) {
    // Whichever of frame and error comes first answers; the player may still
    // signal after this object is gone, so the connections hold the answer.
    auto answer = std::make_shared<std::function<void(FrameToImage)>>(std::move(shown));
    auto answerOnce = [answer](FrameToImage toImage) {
        if (!*answer) return;
        auto shownNow = std::move(*answer);
        *answer = nullptr;
        shownNow(std::move(toImage));
    };
    // The sink goes with its player.
    auto *sink = new QVideoSink(m_player);
    m_player->setVideoSink(sink);
    QObject::connect(sink, &QVideoSink::videoFrameChanged, sink, [answerOnce](const QVideoFrame &frame) {
        if (!frame.isValid()) return;
        answerOnce([frame]() mutable { return frame.toImage(); });
    });
    QObject::connect(m_player, &QMediaPlayer::errorOccurred, m_player, [answerOnce] { answerOnce(FrameToImage()); });
    m_player->setSource(source);
    // Paused, the player stops at the first frame it shows.
    m_player->pause();
}

QtFirstFrameGrab::~QtFirstFrameGrab() {
    m_player->stop();
    // Never inside one of its own signals: the answer may be running in one.
    m_player->deleteLater();
}

} // namespace velorin
