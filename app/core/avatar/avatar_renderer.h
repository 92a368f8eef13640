#pragma once

#include <QByteArray>
#include <qcoro/qcorotask.h>

#include <optional>

class QImage;

namespace velorin {

struct AvatarConfig;
struct AvatarPose;

// The avatar painted into a 512 × 512 picture with alpha, encoded as PNG,
// off the UI thread; none when the encoder gives no bytes. Without the
// circular badge the ground is transparent, as a sticker needs.
QCoro::Task<std::optional<QByteArray>> renderAvatarPng(AvatarConfig config, bool circular = true,
                                                        const AvatarPose *pose = nullptr);

// The same, synchronously on the calling thread.
std::optional<QByteArray> encodeAvatarPng(const AvatarConfig &config, bool circular, const AvatarPose *pose);
QImage renderAvatarImage(const AvatarConfig &config, bool circular, const AvatarPose *pose, int side);

} // namespace velorin
