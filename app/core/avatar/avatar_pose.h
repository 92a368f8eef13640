#pragma once

#include <QString>

namespace velorin {

// A sticker pose of the user's avatar. Callers pass it on without reading it;
// the avatar subsystem gives it its poses.
struct AvatarPose {
    QString id;
};

} // namespace velorin
