#pragma once

#include <QColor>
#include <QHash>
#include <QPainterPath>
#include <QString>

#include <optional>
#include <vector>

namespace velorin {

// One row of a colour table: a stored id, its Czech label and the colour.
struct AvatarColor {
    QString id;
    QString label;
    QRgb value = 0;

    QColor color() const { return QColor::fromRgba(value); }
};

// One row of a part table: a stored id, its Czech label and up to three
// layers of path data, each with its shape read once.
struct AvatarPart {
    QString id;
    QString label;
    QString path;
    std::optional<QString> path2;
    std::optional<QString> path3;
    // Empty where the text is empty, absent or a marker ("__curly__").
    QPainterPath shape;
    QPainterPath shape2;
    QPainterPath shape3;
    // Eye shapes only: the upper edge of both eyes.
    QPainterPath upperLid;
};

using AvatarColors = std::vector<AvatarColor>;
using AvatarParts = std::vector<AvatarPart>;

// The built-in colour and part tables the avatar is assembled from, in the
// order the editor offers them. Read from the program's data file once per
// process; threads other than the application's get their own copy of the
// shapes, since a path caches what it computes while being drawn.
struct AvatarTables {
    AvatarColors skin;
    AvatarColors hairColors;
    AvatarColors eyeColors;
    AvatarColors clothingColors;
    AvatarColors backgrounds;
    AvatarParts faces;
    AvatarParts ears;
    AvatarParts noses;
    AvatarParts eyes;
    AvatarParts brows;
    AvatarParts mouths;
    AvatarParts hair;
    AvatarParts facialHair;
    AvatarParts glasses;
    AvatarParts headwear;
    AvatarParts earrings;
    AvatarParts piercings;
    AvatarParts tattoos;
    AvatarParts freckles;
    AvatarParts ageLines;
    AvatarParts clothing;
    // Hair drawn behind the head, by hair id, for the styles that have it.
    QHash<QString, QString> hairBackPaths;
    QHash<QString, QPainterPath> hairBackShapes;

    static const AvatarTables &get();
};

// The row with `id`, else the table's first row.
const AvatarPart &partOf(const AvatarParts &table, const QString &id);
const AvatarColor &colorOf(const AvatarColors &table, const QString &id);
bool hasRow(const AvatarParts &table, const QString &id);
bool hasRow(const AvatarColors &table, const QString &id);

// The upper edges of an eye-shape text: its first quadratic segment and the
// first one of the next outline, cut out of the text as it stands. None when
// the text holds fewer than two "Q".
std::optional<QString> upperLidOf(const QString &eyePath);

// A copy that shares no cached state with `path`, for drawing on another
// thread.
QPainterPath detachedPath(const QPainterPath &path);

} // namespace velorin
