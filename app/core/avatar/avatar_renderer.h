#pragma once

#include "core/avatar/avatar_pose.h"

#include <QByteArray>
#include <qcoro/qcorotask.h>

#include <optional>

namespace velorin {

struct AvatarConfig;

// The avatar painted into a 512 × 512 picture, encoded as PNG; none when the
// encoding yields no bytes. Painted off the UI thread. Until the avatar
// painter exists, every avatar is a plain silhouette in a disc (or filling
// the square when not circular), whatever the configuration and pose.
QCoro::Task<std::optional<QByteArray>> renderAvatarPng(AvatarConfig config, bool circular = true,
                                                        std::optional<AvatarPose> pose = std::nullopt);

} // namespace velorin
