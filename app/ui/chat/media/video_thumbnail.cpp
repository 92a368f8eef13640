/*
 * Paints the still picture of a video and fetches its first frame asynchronously. The constructor
 * starts load(), which awaits the shared extractor, stores the frame, asks for a repaint and emits
 * ready(). When no frame comes, the dark fill stays and ready() is not emitted.
 */
#include "ui/chat/media/video_thumbnail.h"

#include "core/utils/async.h"
#include "ui/chat/media/video_frame_extractor.h"
#include "ui/theme/material_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <cmath>

namespace velorin {

namespace {
constexpr const char *kTag = "[Velorin gallery]";
constexpr QRgb kDarkFill = 0xFF1A1A1A;
// The width pages are at most: the frame is never kept larger.
constexpr int kPageWidth = 240;
} // namespace

VideoThumbnail::VideoThumbnail(QString source, std::shared_ptr<VideoFrameExtractor> frames, QWidget *parent)
    : QWidget(parent), m_source(std::move(source)), m_frames(std::move(frames)) {
    setObjectName(QStringLiteral("videoThumbnail"));
    // Clicks pass through to the widget underneath, which handles the tap.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (m_frames && !m_source.isEmpty()) detach(load(), kTag);
}

void VideoThumbnail::setCornerRadius(double radius) {
    m_radius = radius;
    update();
}

int VideoThumbnail::frameWidth() const {
    // The page width in device pixels: 240 at a ratio of 1.5 gives 360. The extractor keys its
    // frames by this width, so another ratio means another extraction.
    return int(std::lround(kPageWidth * devicePixelRatioF()));
}

QCoro::Task<void> VideoThumbnail::load() {
    QPointer self(this);
    auto frame = co_await VideoFrameExtractor::firstFrame(m_frames, m_source, frameWidth());
    // The widget may have been deleted during the wait, so self is tested before any member is
    // touched.
    if (!self || !frame || frame->width() <= 0) co_return;
    m_frame = *frame;
    update();
    Q_EMIT ready();
}

void VideoThumbnail::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath page;
    page.addRoundedRect(QRectF(rect()), m_radius, m_radius);
    painter.setClipPath(page);
    if (m_frame.isNull()) {
        painter.fillRect(rect(), QColor::fromRgba(kDarkFill));
    } else {
        // Scaled to cover: the frame's middle fills the page.
        const QSizeF page = size();
        // The larger ratio covers both sides. A 360 x 640 frame on a 240 x 240 page gets max(0.67,
        // 0.375), is drawn about 240 x 427, and the clip cuts some 93 off the top and the bottom.
        const double scale = std::max(page.width() / m_frame.width(), page.height() / m_frame.height());
        const QSizeF drawn(m_frame.width() * scale, m_frame.height() * scale);
        painter.drawImage(QRectF(QPointF((page.width() - drawn.width()) / 2, (page.height() - drawn.height()) / 2), drawn),
                          m_frame);
    }
    const QRectF icon((width() - kPlayIconSize) / 2.0, (height() - kPlayIconSize) / 2.0, kPlayIconSize, kPlayIconSize);
    MaterialIcons::paint(painter, icon, "play_circle", kPlayIconSize, QColor(255, 255, 255, int(255 * 0.7)));
}

} // namespace velorin
