#include "core/avatar/avatar_renderer.h"

#include "core/avatar/avatar_config.h"
#include "core/utils/run_in_background.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

namespace velorin {

namespace {

constexpr int kSide = 512;

std::optional<QByteArray> paintPlaceholder(bool circular) {
    QImage image(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath frame;
        if (circular)
            frame.addEllipse(QRectF(0, 0, kSide, kSide));
        else
            frame.addRect(QRectF(0, 0, kSide, kSide));
        painter.setClipPath(frame);
        painter.fillPath(frame, QColor(0xFF37474F));
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0xFFB0BEC5));
        painter.drawEllipse(QPointF(kSide / 2.0, kSide * 0.38), kSide * 0.18, kSide * 0.18);
        painter.drawEllipse(QPointF(kSide / 2.0, kSide * 0.95), kSide * 0.34, kSide * 0.30);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG") || bytes.isEmpty()) return std::nullopt;
    return bytes;
}

} // namespace

QCoro::Task<std::optional<QByteArray>> renderAvatarPng(AvatarConfig config, bool circular,
                                                        std::optional<AvatarPose> pose) {
    Q_UNUSED(config);
    Q_UNUSED(pose);
    auto paint = [circular] { return paintPlaceholder(circular); };
    auto png = co_await runInBackground(std::move(paint));
    co_return png;
}

} // namespace velorin
