#pragma once

#include "ui/chat/media/media_module.h"

class QMediaPlayer;

namespace velorin {

// A QMediaPlayer paused on a video, with a sink that takes its first frame.
class QtFirstFrameGrab : public FirstFrameGrab {
public:
    QtFirstFrameGrab(const QUrl &source, std::function<void(FrameToImage)> shown);
    ~QtFirstFrameGrab() override;

private:
    QMediaPlayer *m_player;
};

} // namespace velorin
