#pragma once

#include <QImage>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <memory>

namespace velorin {

class VideoFrameExtractor;

// The still picture of a video on its page: the video's first frame,
// scaled to cover, or a dark fill while there is none (or the video cannot
// be opened), with a play icon on top either way. `source` is the local
// path or the URL; an empty source never opens anything.
class VideoThumbnail : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPlayIconSize = 48;

    VideoThumbnail(QString source, std::shared_ptr<VideoFrameExtractor> frames, QWidget *parent = nullptr);

    const QString &source() const { return m_source; }
    // The corners of the page it fills.
    void setCornerRadius(double radius);
    // Whether the first frame is here to be shown.
    bool isReady() const { return !m_frame.isNull(); }

Q_SIGNALS:
    void ready();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QCoro::Task<void> load();
    int frameWidth() const;

    QString m_source;
    std::shared_ptr<VideoFrameExtractor> m_frames;
    QImage m_frame;
    double m_radius = 0;
};

} // namespace velorin
