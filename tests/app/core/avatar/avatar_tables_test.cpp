/*
 * Guards the fixed data that avatars are drawn from: colour rows, shape rows with up to three
 * layers, back hair and poses. Row order matters because an unknown id falls back to the first
 * row, so the tests pin first rows and counts as well as ids. Path texts are run through the SVG
 * parser and measured against the 240 unit design box. Poses refer to mouth and brow rows by id,
 * and those references are checked against the same tables.
 */
#include "core/avatar/avatar_pose.h"
#include "core/avatar/avatar_tables.h"
#include "core/avatar/svg_path_parser.h"

#include <QSet>
#include <gtest/gtest.h>

namespace velorin {
namespace {

// Expected facts about one table. The first id is the row that unknown ids fall back to, so for
// many tables it has to be "none".
struct NamedParts {
    const char *name;
    const AvatarParts *rows;
    const char *first;
    int count;
};

// Shared by the tests that walk the shape tables. The pointers lead into what AvatarTables::get()
// returns, so the tables must outlive this call. Adding a row to a table means raising its count
// here.
std::vector<NamedParts> partTables() {
    const AvatarTables &t = AvatarTables::get();
    return {{"face", &t.faces, "oval", 6},          {"ears", &t.ears, "small", 3},
            {"nose", &t.noses, "none", 6},          {"eyes", &t.eyes, "almond", 7},
            {"brows", &t.brows, "soft", 6},         {"mouth", &t.mouths, "smile", 10},
            {"hair", &t.hair, "bald", 22},          {"facial hair", &t.facialHair, "none", 7},
            {"glasses", &t.glasses, "none", 7},     {"headwear", &t.headwear, "none", 7},
            {"earrings", &t.earrings, "none", 4},   {"piercing", &t.piercings, "none", 5},
            {"tattoo", &t.tattoos, "none", 6},      {"freckles", &t.freckles, "none", 4},
            {"age", &t.ageLines, "young", 5},       {"clothing", &t.clothing, "crew", 12}};
}

TEST(AvatarTablesTest, ColourTablesHoldTheirRowsInOrder) {
    const AvatarTables &t = AvatarTables::get();
    struct Case {
        const AvatarColors *rows;
        int count;
        const char *first;
        QRgb firstValue;
        const char *last;
        QRgb lastValue;
    };
    const Case cases[] = {
        {&t.skin, 10, "s1", 0xFFFDE7D6, "s10", 0xFF5B3620},
        {&t.hairColors, 16, "h1", 0xFF241C16, "h16", 0xFF8E3B3B},
        {&t.eyeColors, 10, "e1", 0xFF3E2C1E, "e10", 0xFF2A2A2E},
        {&t.clothingColors, 14, "c1", 0xFF4A7CB5, "c14", 0xFF8A6244},
        {&t.backgrounds, 14, "b1", 0xFFEBD9C6, "b14", 0xFF4A4F58},
    };
    for (const Case &c : cases) {
        // Has to stop the test on a mismatch, as the loop below indexes up to the expected count.
        ASSERT_EQ(int(c.rows->size()), c.count);
        EXPECT_EQ(c.rows->front().id, QLatin1String(c.first));
        EXPECT_EQ(c.rows->front().value, c.firstValue);
        EXPECT_EQ(c.rows->back().id, QLatin1String(c.last));
        EXPECT_EQ(c.rows->back().value, c.lastValue);
        // Ids are a letter and the position counted from 1. Cutting the last character off "s1"
        // leaves "s", so index 9 must hold "s10".
        for (int i = 0; i < c.count; ++i) EXPECT_EQ((*c.rows)[i].id, QLatin1String(c.first).chopped(1) + QString::number(i + 1));
    }
    EXPECT_EQ(colorOf(t.hairColors, QStringLiteral("h7")).label, QStringLiteral("Platinová"));
    // There is no "b99", so the colour of the first background, "b1", comes back.
    EXPECT_EQ(colorOf(t.backgrounds, QStringLiteral("b99")).color(), QColor::fromRgba(0xFFEBD9C6));
}

TEST(AvatarTablesTest, PartTablesHaveUniqueIdsAndFallBackToTheirFirstRow) {
    for (const NamedParts &table : partTables()) {
        SCOPED_TRACE(table.name);
        ASSERT_EQ(int(table.rows->size()), table.count);
        EXPECT_EQ(table.rows->front().id, QLatin1String(table.first));
        QSet<QString> ids;
        for (const AvatarPart &row : *table.rows) {
            EXPECT_FALSE(ids.contains(row.id)) << row.id.toStdString();
            ids.insert(row.id);
            EXPECT_FALSE(row.label.isEmpty());
        }
        // Compares addresses, not contents: partOf must return a reference to the row in the table
        // itself, not a copy or a separate default.
        EXPECT_EQ(&partOf(*table.rows, QStringLiteral("no such row")), &table.rows->front());
    }
    const AvatarTables &t = AvatarTables::get();
    EXPECT_EQ(partOf(t.hair, QStringLiteral("wavylong")).label, QStringLiteral("Vlnité dlouhé"));
    EXPECT_EQ(partOf(t.clothing, QStringLiteral("overalls")).label, QStringLiteral("Montérky"));
}

TEST(AvatarTablesTest, TheLayersOfEachRowAreThoseItsTableGives) {
    const AvatarTables &t = AvatarTables::get();
    // Rows with a second or a third layer, by table.
    struct Layers {
        const AvatarParts *rows;
        QStringList second;
        QStringList third;
    };
    // Lists the ids that must have a second and a third layer. An empty list means that no row of
    // that table may have one.
    const Layers cases[] = {
        {&t.ears, {"small", "medium", "big"}, {}},
        {&t.mouths, {"open"}, {"open", "tongue"}},
        {&t.hair, {"short", "sidepart"}, {}},
        {&t.facialHair, {"full", "long"}, {}},
        {&t.headwear, {"beanie", "cap", "hat"}, {"flower"}},
        {&t.clothing,
         {"crew", "vneck", "hoodie", "collar", "suit", "turtleneck", "tank", "striped", "dress", "overalls", "scarf",
          "jacket"},
         {"hoodie", "collar", "suit", "striped", "dress", "overalls", "scarf", "jacket"}},
        {&t.faces, {}, {}}, {&t.noses, {}, {}}, {&t.eyes, {}, {}}, {&t.brows, {}, {}}, {&t.glasses, {}, {}},
    };
    for (const Layers &c : cases)
        for (const AvatarPart &row : *c.rows) {
            SCOPED_TRACE(row.id.toStdString());
            // The comparison works both ways: a missing layer fails, and so does one that the list
            // does not name.
            EXPECT_EQ(row.path2.has_value(), c.second.contains(row.id));
            EXPECT_EQ(row.path3.has_value(), c.third.contains(row.id));
        }
    const QString body = QStringLiteral("M36 240C36 199 76 180 120 180C164 180 204 199 204 240Z");
    // All clothes share one body outline and differ only in their other layers, so a change to the
    // body has to be made in every row.
    for (const AvatarPart &row : t.clothing) EXPECT_EQ(row.path, body) << row.id.toStdString();
    // These two texts are markers and not path data. Code that parses hair paths must recognise
    // them first, as the path test below does by their leading underscores.
    EXPECT_EQ(partOf(t.hair, QStringLiteral("curly")).path, QStringLiteral("__curly__"));
    EXPECT_EQ(partOf(t.hair, QStringLiteral("afro")).path, QStringLiteral("__afro__"));
    EXPECT_TRUE(partOf(t.hair, QStringLiteral("afro")).shape.isEmpty());
    // The size together with the nine ids below proves that the map holds exactly these styles, so
    // a back layer added for another style fails here.
    EXPECT_EQ(t.hairBackPaths.size(), 9);
    for (const char *id : {"long", "verylong", "bob", "ponytail", "pigtails", "bun", "topknot", "braid", "wavylong"})
        EXPECT_TRUE(t.hairBackPaths.contains(QLatin1String(id))) << id;
}

TEST(AvatarTablesTest, EveryPathParsesInsideTheDesignBox) {
    auto check = [&](const QString &where, const QString &text) {
        // Skips layers that a row does not have, passed in as empty text, and the "__" markers,
        // which the parser is not meant to see.
        if (text.isEmpty() || text.startsWith(QLatin1String("__"))) return;
        const QPainterPath path = parseSvgPath(text);
        EXPECT_FALSE(path.isEmpty()) << where.toStdString();
        // A straight line has bounds without area, which QRectF::contains refuses.
        const QRectF bounds = path.boundingRect();
        // The limits are inclusive, so shapes may touch the edge, as the clothing body does at y =
        // 240. The bounds are those of the curve itself; control points may lie outside the box.
        EXPECT_TRUE(bounds.left() >= 0 && bounds.top() >= 0 && bounds.right() <= 240 && bounds.bottom() <= 240)
            << where.toStdString();
    };
    for (const NamedParts &table : partTables())
        for (const AvatarPart &row : *table.rows) {
            const QString where = QLatin1String(table.name) + QLatin1Char(' ') + row.id;
            check(where, row.path);
            // An absent layer becomes empty text, which check() passes over.
            check(where + QStringLiteral(" 2"), row.path2.value_or(QString()));
            check(where + QStringLiteral(" 3"), row.path3.value_or(QString()));
        }
    const AvatarTables &t = AvatarTables::get();
    for (auto it = t.hairBackPaths.cbegin(); it != t.hairBackPaths.cend(); ++it)
        check(QStringLiteral("hair back ") + it.key(), it.value());
    // The steering wheel is the one scene shape that runs off the bottom edge.
    for (const AvatarPose &pose : AvatarPose::all())
        for (const PoseShape &shape : pose.shapes) {
            const QPainterPath path = parseSvgPath(shape.path);
            // Only a "drive" shape that really passes the bottom edge is excused, and it must
            // still overlap the box. The pose's other shapes go through the normal check.
            if (pose.id == QLatin1String("drive") && path.boundingRect().bottom() > 240) {
                EXPECT_TRUE(QRectF(0, 0, 240, 240).intersects(path.boundingRect()));
                continue;
            }
            check(QStringLiteral("pose ") + pose.id, shape.path);
        }
}

// An eye is a closed outline whose first curve is the upper edge and whose second is the lower
// one. The lid keeps the start and the first curve of each eye and drops the rest, with the
// closing Z, leaving an open line.
TEST(AvatarTablesTest, TheUpperLidIsCutFromTheEyeText) {
    struct Case {
        const char *eye;
        std::optional<QString> lid;
    };
    // In the first case "Q99 124 87 109Z" and "Q141 124 129 109Z" are cut away. An outline with a
    // single curve gives no lid. A second piece without a curve is dropped, but one with a single
    // curve after a proper eye is kept whole, its Z included.
    const Case cases[] = {
        {"M87 109Q99 92 111 109Q99 124 87 109ZM129 109Q141 92 153 109Q141 124 129 109Z",
         QStringLiteral("M87 109Q99 92 111 109M129 109Q141 92 153 109")},
        {"M1 1Q2 2 3 3Z", std::nullopt},
        {"M1 1Q2 2 3 3Q4 4 5 5Z", QStringLiteral("M1 1Q2 2 3 3")},
        {"M1 1Q2 2 3 3Q4 4 5 5ZM6 6L7 7Z", QStringLiteral("M1 1Q2 2 3 3")},
        {"M1 1Q2 2 3 3Q4 4 5 5ZM6 6Q7 7 8 8Z", QStringLiteral("M1 1Q2 2 3 3M6 6Q7 7 8 8Z")},
        {"M1 1Q2 2 3 3Q4 4 5 5Z", QStringLiteral("M1 1Q2 2 3 3")},
    };
    for (const Case &c : cases) EXPECT_EQ(upperLidOf(QLatin1String(c.eye)), c.lid) << c.eye;
    // Every eye shape of the table has a lid over both eyes.
    for (const AvatarPart &eye : AvatarTables::get().eyes) {
        const auto lid = upperLidOf(eye.path);
        // Stops the test before the optional is used, as reading an empty one is undefined.
        ASSERT_TRUE(lid) << eye.id.toStdString();
        // Two starts and two curves mean one upper edge for each eye. A new eye shape drawn with
        // other path commands would fail here.
        EXPECT_EQ(lid->count(u'M'), 2) << eye.id.toStdString();
        EXPECT_EQ(lid->count(u'Q'), 2) << eye.id.toStdString();
    }
}

TEST(AvatarPosesTest, TheTwentyFourPosesAndTheRowsTheyName) {
    const auto &poses = AvatarPose::all();
    ASSERT_EQ(poses.size(), 24u);
    EXPECT_EQ(poses.front().id, QStringLiteral("hello"));
    EXPECT_EQ(poses.back().id, QStringLiteral("wave"));
    EXPECT_EQ(poses.back().label, QStringLiteral("Pá pá"));
    const AvatarTables &t = AvatarTables::get();
    QSet<QString> ids;
    for (const AvatarPose &pose : poses) {
        SCOPED_TRACE(pose.id.toStdString());
        EXPECT_FALSE(ids.contains(pose.id));
        ids.insert(pose.id);
        for (const QChar c : pose.id) EXPECT_TRUE(c >= u'a' && c <= u'z');
        // partOf silently gives the first row for an unknown id, so a misspelt mouth or brow in a
        // pose would draw the wrong shape without any error. hasRow makes it visible.
        EXPECT_TRUE(!pose.mouth || hasRow(t.mouths, *pose.mouth));
        EXPECT_TRUE(!pose.brows || hasRow(t.brows, *pose.brows));
        EXPECT_FALSE(pose.shapes.empty());
        // Only these two poses turn the figure. A new tilted pose has to be added here.
        const bool tilted = pose.id == QLatin1String("rush") || pose.id == QLatin1String("wave");
        EXPECT_EQ(pose.tilt.has_value(), tilted);
    }
    // The renderer test builds its expected positions from this same angle, so the two have to
    // change together.
    EXPECT_EQ(AvatarPose::byId(QStringLiteral("rush"))->tilt, -8.0);
    EXPECT_EQ(AvatarPose::byId(QStringLiteral("wave"))->tilt, 6.0);
    const AvatarPose &coffee = *AvatarPose::byId(QStringLiteral("coffee"));
    EXPECT_EQ(coffee.eyes, PoseEyes::normal);
    ASSERT_EQ(coffee.shapes.size(), 4u);
    EXPECT_EQ(coffee.shapes[1].strokeWidth, 5.0);
    // The stroke width is optional: the second shape has one and the third has none.
    EXPECT_FALSE(coffee.shapes[2].strokeWidth);
    EXPECT_EQ(coffee.shapes[2].color, 0xFF7A4A2Bu);
    EXPECT_EQ(coffee.shapes[3].path, QStringLiteral("M142 180Q148 172 142 164M160 180Q166 172 160 164"));
    // Unlike the tables, poses have no fallback row. An unknown id gives a null pointer, which the
    // drawing functions take as no pose, so callers must check before they dereference it.
    EXPECT_EQ(AvatarPose::byId(QStringLiteral("nope")), nullptr);
}

} // namespace
} // namespace velorin
