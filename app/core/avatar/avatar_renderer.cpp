/*
 * Paints an avatar into a square image in memory and encodes it as PNG. `renderAvatarPng` runs the
 * synchronous `encodeAvatarPng` in the background, which in turn paints through
 * `renderAvatarImage`; a failed or empty encoding comes back as none.
 */
#include "core/avatar/avatar_renderer.h"

#include "core/avatar/avatar_config.h"
#include "core/avatar/avatar_painter.h"
#include "core/utils/run_in_background.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QPainter>

namespace velorin {

namespace {
constexpr int kPngSide = 512;
constexpr int kPngQuality = 80;
} // namespace

QImage renderAvatarImage(const AvatarConfig &config, bool circular, const AvatarPose *pose, int side) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so it must be cleared before painting, above all where no
    // badge covers the ground.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    AvatarPainter(config, pose, circular).paint(painter, QSizeF(side, side));
    return image;
}

std::optional<QByteArray> encodeAvatarPng(const AvatarConfig &config, bool circular, const AvatarPose *pose) {
    QByteArray bytes;
    {
        const QImage image = renderAvatarImage(config, circular, pose, kPngSide);
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "png");
        // A light deflate level: half the encoding time of the default for
        // files about a fifth larger, and encoding is most of a render.
        writer.setQuality(kPngQuality);
        if (!writer.write(image)) return std::nullopt;
    }
    if (bytes.isEmpty()) return std::nullopt;
    return bytes;
}

QCoro::Task<std::optional<QByteArray>> renderAvatarPng(AvatarConfig config, bool circular, const AvatarPose *pose) {
    // The job owns its configuration, but the pose is captured as a bare pointer and must stay
    // valid until the job ends.
    auto render = [config = std::move(config), circular, pose] { return encodeAvatarPng(config, circular, pose); };
    auto png = co_await runInBackground(std::move(render));
    co_return png;
}

} // namespace velorin
