#pragma once

#include "core/avatar/avatar_config.h"

#include <QColor>

class QPainter;
class QSizeF;

namespace velorin {

struct AvatarPose;

// Draws an avatar, optionally posed, as flat vector art in a 240 × 240
// design space scaled to the given square: in its circular badge with the
// background, or alone on a transparent ground. An id its table lacks draws
// that table's first row.
class AvatarPainter {
public:
    // `pose` is a row of the pose table (or none); rows live for the process.
    explicit AvatarPainter(AvatarConfig config, const AvatarPose *pose = nullptr, bool circular = true);

    void paint(QPainter &painter, const QSizeF &size) const;
    // False only for the same encoded configuration, pose id and form.
    bool shouldRepaint(const AvatarPainter &previous) const;

    const AvatarConfig &config() const { return m_config; }
    const AvatarPose *pose() const { return m_pose; }
    bool circular() const { return m_circular; }

private:
    AvatarConfig m_config;
    const AvatarPose *m_pose;
    bool m_circular;
};

// Each channel, alpha included, moved towards a warm near-black or towards
// white by the fraction `t`.
QRgb darken(QRgb color, double t);
QRgb lighten(QRgb color, double t);

} // namespace velorin
