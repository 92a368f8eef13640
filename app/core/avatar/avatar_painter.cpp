/*
 * Paints an avatar as a stack of filled and stroked paths. `paint` scales the design square to the
 * requested size, lays down the badge if there is one, tilts and draws the avatar through Layers,
 * then draws the pose's own shapes untilted on top. Layers resolves the four base colours once and
 * draws from back to front, deriving shadows and highlights from them with `darken` and `lighten`.
 * Clip and transform are painter state, so the nested save and restore pairs decide which steps
 * they affect.
 */
#include "core/avatar/avatar_painter.h"

#include "core/avatar/avatar_pose.h"
#include "core/avatar/avatar_tables.h"
#include "core/avatar/svg_path_parser.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <cmath>
#include <utility>
#include <vector>

namespace velorin {

namespace {

constexpr double kDesign = 240;
constexpr QRgb kShade = 0xFF1B1207;
constexpr QRgb kWhite = 0xFFFFFFFF;
// In design units, on the vertical middle line and close to the neck shadow, so a tilted head
// swings about the neck.
constexpr QPointF kTiltCentre{120, 150};

// Interpolates each channel on its own and rounds to the nearest integer: 200 moved towards 27 by
// 0.14 is 175.78, stored as 176. With `t` from 0 to 1 the result stays between both inputs, so it
// fits the channel.
QRgb mix(QRgb from, QRgb to, double t) {
    auto channel = [t](int a, int b) { return int(std::lround(a + (b - a) * t)); };
    return qRgba(channel(qRed(from), qRed(to)), channel(qGreen(from), qGreen(to)), channel(qBlue(from), qBlue(to)),
                 channel(qAlpha(from), qAlpha(to)));
}

// Replaces the alpha of `color` instead of multiplying it, so the alpha byte of the argument has
// no effect.
QColor withOpacity(QRgb color, double opacity) {
    QColor c = QColor::fromRgba(color);
    c.setAlphaF(float(opacity));
    return c;
}

QPainterPath circle(QPointF centre, double radius) {
    QPainterPath path;
    path.addEllipse(centre, radius, radius);
    return path;
}

// The painter's own shapes, read once per thread like the tables.
struct FixedShapes {
    QPainterPath neck = parseSvgPath(u"M102 138H138V176C138 184 102 184 102 176Z");
    QPainterPath closedEyes = parseSvgPath(u"M89 109Q99 117 109 109M131 109Q141 117 151 109");
    QPainterPath heartEyes = parseSvgPath(
        u"M99 104C102 100 108 102 108 108C108 114 99 120 99 120C99 120 90 114 90 108C90 102 96 100 99 104Z"
        u"M141 104C144 100 150 102 150 108C150 114 141 120 141 120C141 120 132 114 132 108C132 102 138 100 141 104Z");
    QPainterPath starEyes = parseSvgPath(
        u"M99 100L102 108L110 108L104 113L106 121L99 116L92 121L94 113L88 108L96 108Z"
        u"M141 100L144 108L152 108L146 113L148 121L141 116L134 121L136 113L130 108L138 108Z");
    QPainterPath heavyLids = parseSvgPath(u"M88 106Q99 100 110 106M130 106Q141 100 152 106");

    static const FixedShapes &get() {
        // Built at a thread's first paint and kept until the thread ends.
        thread_local const FixedShapes shapes;
        return shapes;
    }
};

// Hair built from equal circles instead of a path; radius and centres are in design units.
struct CurlStyle {
    double radius;
    std::vector<QPointF> centres;
};

const CurlStyle kCurly{19, {{70, 96}, {76, 74}, {92, 56}, {112, 46}, {132, 46}, {152, 56}, {166, 74}, {172, 96},
                            {84, 62}, {156, 62}, {120, 42}}};
const CurlStyle kAfro{23, {{66, 92}, {72, 66}, {90, 46}, {112, 36}, {134, 36}, {156, 46}, {172, 66}, {178, 92},
                           {82, 54}, {158, 54}, {120, 32}, {120, 54}}};

bool isOneOf(const QString &id, std::initializer_list<const char *> ids) {
    for (const char *candidate : ids)
        if (id == QLatin1String(candidate)) return true;
    return false;
}

// One paint: the configuration's rows and colours looked up once.
class Layers {
public:
    // Members are initialised in the order of their declaration, so `c` and `t` must stay declared
    // above the four colours that are looked up through them. The object keeps references to the
    // painter and the configuration and must not outlive either.
    Layers(QPainter &painter, const AvatarConfig &config, const AvatarPose *pose)
        : p(painter), c(config), pose(pose), t(AvatarTables::get()), fixed(FixedShapes::get()),
          skin(colorOf(t.skin, c.skin).value), hair(colorOf(t.hairColors, c.hairColor).value),
          clothing(colorOf(t.clothingColors, c.clothingColor).value), eye(colorOf(t.eyeColors, c.eyeColor).value) {}

    // The order is the stacking order. The face is filled after the neck and ears and covers them
    // where they overlap, freckles and tattoo come before the beard, and the front hair goes over
    // the brows. Accessories come last so that hats and glasses lie on top of the hair.
    void draw() {
        hairBack();
        clothes();
        neck();
        ears();
        fill(partOf(t.faces, c.face).shape, skin);
        faceDetails();
        facialHair();
        nose();
        mouth();
        eyes();
        brows();
        hairFront();
        accessories();
    }

private:
    void fill(const QPainterPath &path, const QColor &color) {
        // Parts may have empty shapes, so callers pass second and third shapes without checking
        // them first.
        if (!path.isEmpty()) p.fillPath(path, color);
    }
    void fill(const QPainterPath &path, QRgb color) { fill(path, QColor::fromRgba(color)); }
    void stroke(const QPainterPath &path, const QColor &color, double width) {
        if (path.isEmpty()) return;
        p.strokePath(path, QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    }
    void stroke(const QPainterPath &path, QRgb color, double width) { stroke(path, QColor::fromRgba(color), width); }

    void hairBack() {
        // Only some hair styles have a part behind the head; a style without an entry draws
        // nothing here.
        const auto it = t.hairBackShapes.constFind(c.hair);
        if (it != t.hairBackShapes.constEnd()) fill(*it, darken(hair, 0.14));
    }

    void clothes() {
        const AvatarPart &row = partOf(t.clothing, c.clothing);
        fill(row.shape, clothing);
        // For these cuts the second shape is an opening that shows shaded skin; for the others it
        // is a darker piece of the cloth.
        const bool skinNeckline = isOneOf(row.id, {"crew", "vneck", "tank", "dress", "scarf"});
        fill(row.shape2, skinNeckline ? darken(skin, 0.12) : darken(clothing, 0.18));
        // The third shape of these two is drawn as lines, so it is stroked; elsewhere it is an
        // area to fill.
        if (isOneOf(row.id, {"hoodie", "overalls"}))
            stroke(row.shape3, lighten(clothing, 0.14), 4);
        else
            fill(row.shape3, lighten(clothing, 0.2));
    }

    void neck() {
        fill(fixed.neck, darken(skin, 0.14));
        QPainterPath shadow;
        shadow.addEllipse(QPointF(120, 148), 27, 11);
        fill(shadow, darken(skin, 0.24));
    }

    void ears() {
        const AvatarPart &row = partOf(t.ears, c.ears);
        fill(row.shape, skin);
        fill(row.shape2, darken(skin, 0.14));
    }

    void faceDetails() {
        if (c.blush) {
            QPainterPath cheeks;
            cheeks.addEllipse(QPointF(93, 128), 12, 7);
            cheeks.addEllipse(QPointF(147, 128), 12, 7);
            fill(cheeks, withOpacity(0xFFE07A63, 0.18));
        }
        fill(partOf(t.freckles, c.freckles).shape, withOpacity(darken(skin, 0.28), 0.55));
        stroke(partOf(t.ageLines, c.age).shape, darken(skin, 0.22), 1.8);
        const AvatarPart &tattoo = partOf(t.tattoos, c.tattoo);
        const QColor ink = withOpacity(0xFF3A4A63, 0.75);
        if (tattoo.id == QLatin1String("tribal"))
            stroke(tattoo.shape, ink, 3);
        else
            fill(tattoo.shape, ink);
    }

    void facialHair() {
        const AvatarPart &row = partOf(t.facialHair, c.facialHair);
        if (row.shape.isEmpty()) return;
        const QRgb beard = darken(hair, 0.1);
        // Stubble uses the beard colour at low opacity, so the skin shows through.
        fill(row.shape, row.id == QLatin1String("stubble") ? withOpacity(beard, 0.24) : QColor::fromRgba(beard));
        fill(row.shape2, darken(hair, 0.2));
    }

    void nose() {
        const AvatarPart &row = partOf(t.noses, c.nose);
        const QRgb shade = darken(skin, 0.3);
        if (row.id == QLatin1String("round"))
            fill(row.shape, withOpacity(shade, 0.5));
        else
            stroke(row.shape, withOpacity(shade, 0.75), 3);
    }

    void mouth() {
        // A mouth given by the pose replaces the configured one; without it the configured mouth
        // stays.
        const AvatarPart &row = partOf(t.mouths, pose && pose->mouth ? *pose->mouth : c.mouth);
        // A row with only its first path is a plain line, except for the three ids named here,
        // whose single shape is filled as an open mouth.
        const bool line = !row.path2 && !row.path3 && !isOneOf(row.id, {"small", "kiss", "surprised"});
        if (line) {
            stroke(row.shape, darken(skin, 0.42), 4);
            return;
        }
        fill(row.shape, darken(skin, 0.62));
        fill(row.shape2, kWhite);
        fill(row.shape3, 0xFFE08585);
    }

    void eyes() {
        // Darkened in two steps, each rounded: a red channel of 200 becomes 176 and then 94.
        const QRgb lid = darken(darken(skin, 0.14), 0.55);
        const PoseEyes style = pose ? pose->eyes : PoseEyes::normal;
        switch (style) {
        // Closed, heart and star eyes replace the whole eye and return early, so the configured
        // eye shape and colour play no part in them.
        case PoseEyes::closed:
            stroke(fixed.closedEyes, lid, 3.4);
            return;
        case PoseEyes::hearts:
            fill(fixed.heartEyes, 0xFFE05A6B);
            return;
        case PoseEyes::stars:
            fill(fixed.starEyes, 0xFFF2C14E);
            return;
        case PoseEyes::normal:
        case PoseEyes::wide:
        case PoseEyes::tired:
            break;
        }
        // A wide pose swaps the eye shape, while normal and tired keep the configured one.
        const AvatarPart &shape = partOf(t.eyes, style == PoseEyes::wide ? QStringLiteral("wide") : c.eyes);
        fill(shape.shape, 0xFFFBFAF8);
        p.save();
        // Keeps iris, pupil and highlight inside the white of the eye. The clip must intersect,
        // since replacing it would drop the badge's clip for these circles.
        p.setClipPath(shape.shape, Qt::IntersectClip);
        // Tired eyes look down by 1.5 units. The highlight is placed relative to the iris: for a
        // normal left eye it is centred at (96.8, 108).
        const double y = style == PoseEyes::tired ? 112 : 110.5;
        for (const double x : {99.0, 141.0}) {
            fill(circle({x, y}, 6.4), eye);
            fill(circle({x, y}, 2.9), 0xFF181410);
            fill(circle({x - 2.2, y - 2.5}, 1.9), withOpacity(kWhite, 0.92));
        }
        // The clip ends before the lid is stroked; otherwise the part of the line outside the eye
        // shape would be cut off.
        p.restore();
        stroke(shape.upperLid, lid, 2.2);
        if (style == PoseEyes::tired) stroke(fixed.heavyLids, lid, 3.6);
    }

    void brows() {
        const AvatarPart &row = partOf(t.brows, pose && pose->brows ? *pose->brows : c.brows);
        // The width follows the configured brows, also when the pose supplies the shape.
        stroke(row.shape, darken(hair, 0.25), c.brows == QLatin1String("thick") ? 6 : 4.6);
    }

    void hairFront() {
        const AvatarPart &row = partOf(t.hair, c.hair);
        if (row.path.isEmpty()) return;
        // For these two styles the path text is a marker and not path data, so the hair is built
        // from circles.
        if (row.path == QLatin1String("__curly__") || row.path == QLatin1String("__afro__")) {
            curls(row.path == QLatin1String("__afro__") ? kAfro : kCurly);
        } else {
            fill(row.shape, hair);
            fill(row.shape2, withOpacity(darken(hair, 0.18), 0.5));
        }
        // The knot is an extra circle over the style's ordinary shape; for the topknot it reaches
        // from y 11 to 41.
        if (row.id == QLatin1String("bun")) fill(circle({120, 34}, 20), hair);
        if (row.id == QLatin1String("topknot")) fill(circle({120, 26}, 15), hair);
    }

    void curls(const CurlStyle &style) {
        for (const QPointF &centre : style.centres) fill(circle(centre, style.radius), hair);
        // The highlights are 0.65 of a curl, so 12.35 for curly and 14.95 for afro. They are drawn
        // after all the curls, or later curls would cover them.
        const double small = 0.65 * style.radius;
        for (const QPointF centre : {QPointF(92, 66), QPointF(148, 66), QPointF(120, 54)})
            fill(circle(centre, small), lighten(hair, 0.1));
    }

    void accessories() {
        const AvatarPart &glasses = partOf(t.glasses, c.glasses);
        if (!glasses.shape.isEmpty()) {
            // The tint goes under the frame, so the frame's line stays visible over the dark
            // lenses.
            if (glasses.id == QLatin1String("sunglasses")) fill(glasses.shape, withOpacity(0xFF2E2B28, 0.85));
            stroke(glasses.shape, withOpacity(0xFF3A3733, 0.85), 3.2);
        }
        const AvatarPart &hat = partOf(t.headwear, c.headwear);
        if (!hat.shape.isEmpty()) {
            // A crown is always gold; other headwear takes the clothing colour, and its second
            // shape is a darker tone of whichever was chosen.
            const QRgb color = hat.id == QLatin1String("crown") ? 0xFFF2C14E : clothing;
            fill(hat.shape, color);
            fill(hat.shape2, darken(color, 0.2));
            fill(hat.shape3, 0xFFF2C14E);
        }
        const AvatarPart &earrings = partOf(t.earrings, c.earrings);
        if (isOneOf(earrings.id, {"hoop", "drop"}))
            stroke(earrings.shape, 0xFFE0B23C, 2.6);
        else
            fill(earrings.shape, 0xFFE0B23C);
        const AvatarPart &piercing = partOf(t.piercings, c.piercing);
        if (piercing.id == QLatin1String("septum"))
            stroke(piercing.shape, 0xFFC9CDD4, 2.4);
        else
            fill(piercing.shape, 0xFFC9CDD4);
    }

    QPainter &p;
    const AvatarConfig &c;
    // Null when the avatar has no pose; each use tests it first.
    const AvatarPose *pose;
    const AvatarTables &t;
    const FixedShapes &fixed;
    const QRgb skin;
    const QRgb hair;
    const QRgb clothing;
    const QRgb eye;
};

} // namespace

QRgb darken(QRgb color, double t) {
    return mix(color, kShade, t);
}

QRgb lighten(QRgb color, double t) {
    return mix(color, kWhite, t);
}

AvatarPainter::AvatarPainter(AvatarConfig config, const AvatarPose *pose, bool circular)
    : m_config(std::move(config)), m_pose(pose), m_circular(circular) {}

void AvatarPainter::paint(QPainter &painter, const QSizeF &size) const {
    // The pose row of this thread's own table, so its shapes are not shared
    // with a paint on another thread.
    const AvatarPose *pose = m_pose ? AvatarPose::byId(m_pose->id) : nullptr;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // A side of 480 gives a factor of 2. Width and height scale separately, so a size that is not
    // square stretches the drawing.
    painter.scale(size.width() / kDesign, size.height() / kDesign);
    if (m_circular) {
        const AvatarTables &tables = AvatarTables::get();
        const QRgb background = colorOf(tables.backgrounds, m_config.background).value;
        const QPainterPath badge = circle({kDesign / 2, kDesign / 2}, kDesign / 2);
        // This clip stays in force until the last restore, so avatar and pose shapes are cut at
        // the badge's edge. Without the badge nothing is clipped here.
        painter.setClipPath(badge);
        painter.fillPath(badge, QColor::fromRgba(background));
        // A slightly darker disc behind the shoulders; it reaches from y 102 to 314, and the clip
        // removes what lies outside the badge.
        painter.fillPath(circle({120, 208}, 106), QColor::fromRgba(darken(background, 0.05)));
    }
    painter.save();
    // Tests whether a tilt is given, not its size. The calls apply to points in reverse order: the
    // centre moves to the origin, the rotation follows, and the last step moves it back, so the
    // centre itself stays in place.
    if (pose && pose->tilt) {
        painter.translate(kTiltCentre);
        painter.rotate(*pose->tilt);
        painter.translate(-kTiltCentre);
    }
    Layers(painter, m_config, pose).draw();
    // Undoes only the tilt; scale and clip stay for the pose's shapes.
    painter.restore();
    if (pose) {
        for (const PoseShape &shape : pose->shapes) {
            if (shape.strokeWidth)
                painter.strokePath(shape.shape, QPen(QColor::fromRgba(shape.color), *shape.strokeWidth, Qt::SolidLine,
                                                     Qt::RoundCap, Qt::RoundJoin));
            else
                painter.fillPath(shape.shape, QColor::fromRgba(shape.color));
        }
    }
    painter.restore();
}

bool AvatarPainter::shouldRepaint(const AvatarPainter &previous) const {
    const QString ownPose = m_pose ? m_pose->id : QString();
    const QString previousPose = previous.m_pose ? previous.m_pose->id : QString();
    // Poses are compared by id because threads hold separate copies of the table, so one pose can
    // have several addresses. Comparing the null states as well keeps no pose apart from a pose
    // with an empty id.
    const bool samePose = bool(m_pose) == bool(previous.m_pose) && ownPose == previousPose;
    return !(samePose && m_circular == previous.m_circular && m_config.encode() == previous.m_config.encode());
}

} // namespace velorin
