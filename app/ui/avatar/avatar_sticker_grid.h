#pragma once

#include "core/avatar/avatar_pose.h"

#include <QWidget>

#include <functional>

namespace velorin {

// The stickers of the user's avatar in its poses; a tap hands the pose to
// the pick callback. Avatar stickers are not available yet: the grid shows
// a line saying so and offers no pose.
class AvatarStickerGrid : public QWidget {
    Q_OBJECT
public:
    using PickCallback = std::function<void(AvatarPose)>;

    explicit AvatarStickerGrid(PickCallback onPick, QWidget *parent = nullptr);

private:
    PickCallback m_onPick;
};

} // namespace velorin
