#pragma once

#include <QColor>
#include <QPainterPath>
#include <QString>

#include <optional>
#include <vector>

namespace velorin {

// How a pose draws the eyes: the configured ones, another shape, or a fixed
// picture in their place.
enum class PoseEyes { normal, closed, wide, tired, hearts, stars };

// One shape of a pose's scene: stroked at its width with round ends, or
// filled without one. Its colour is fixed, whatever the avatar's colours.
struct PoseShape {
    QString path;
    QRgb color = 0;
    std::optional<double> strokeWidth;
    QPainterPath shape;
};

// A sticker pose: an expression, an optional tilt and a small scene drawn
// over the avatar. Rows of one fixed table, handed around by reference;
// two poses are the same when their ids are.
struct AvatarPose {
    QString id;
    QString label;
    PoseEyes eyes = PoseEyes::normal;
    std::optional<QString> mouth;
    std::optional<QString> brows;
    // Degrees, positive turning clockwise.
    std::optional<double> tilt;
    std::vector<PoseShape> shapes;

    // The 24 poses in the order the sticker grid shows them, read once per
    // process; threads other than the application's get their own copy.
    static const std::vector<AvatarPose> &all();
    // The row with `id` in this thread's table, or none.
    static const AvatarPose *byId(const QString &id);
};

} // namespace velorin
