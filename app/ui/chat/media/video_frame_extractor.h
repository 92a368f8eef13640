#pragma once

#include "core/utils/keyed_serial_executor.h"

#include <QCache>
#include <QImage>
#include <QString>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

namespace velorin {

// The first frames of videos, for their still pictures in the chat: one
// media player at a time opens a video, stops at its first frame and is
// released, so a screen of videos holds no running pipeline. Frames (and
// videos that gave none) are kept per source while they fit a small budget.
class VideoFrameExtractor {
public:
    static constexpr std::chrono::milliseconds kFrameLimit{10000};
    static constexpr qint64 kBudgetBytes = 16 * 1024 * 1024;

    // How long each of the two players may stay silent.
    struct Limits {
        std::chrono::milliseconds firstPlayer = kFrameLimit;
        std::chrono::milliseconds secondPlayer = kFrameLimit;
    };

    VideoFrameExtractor();
    explicit VideoFrameExtractor(Limits limits);

    // The first frame of a local file or an http(s) URL, at most `width`
    // pixels wide; none when the video cannot be opened, when two players in
    // turn show nothing within the limit, or when the media module cannot be
    // loaded.
    static QCoro::Task<std::optional<QImage>> firstFrame(std::shared_ptr<VideoFrameExtractor> self, QString source,
                                                         int width);
    // What an earlier extraction gave, without opening anything: none when
    // never tried, a null image when the video gave no frame.
    std::optional<QImage> known(const QString &source, int width);
    // Players opened so far, and the most that were open at once.
    int playersOpened() const { return m_playersOpened; }
    int mostPlayersAtOnce() const { return m_mostAtOnce; }

private:
    static QString keyOf(const QString &source, int width);
    QCoro::Task<QImage> grab(QString source, int width);

    Limits m_limits;
    QCache<QString, QImage> m_frames;
    KeyedSerialExecutor m_oneAtATime;
    int m_playersOpened = 0;
    int m_playersOpen = 0;
    int m_mostAtOnce = 0;
};

} // namespace velorin
