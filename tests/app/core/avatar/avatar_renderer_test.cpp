/*
 * Draws avatars and checks single pixels of the result, first through the PNG path at 512 pixels,
 * then through direct painting at 240, where a pixel is a design unit. Expected colours are those
 * of the avatar tables, compared with a small tolerance because edges and scaling blend. The PNG
 * tests decode what the asynchronous renderer returns, while the painter tests compare
 * configurations and poses side by side. A last test paints table rows and poses onto one sheet
 * and saves it for viewing.
 */
#include "core/avatar/avatar_renderer.h"
#include "support/build_paths.h"

#include "core/avatar/avatar_config.h"
#include "core/avatar/avatar_painter.h"
#include "core/avatar/avatar_pose.h"
#include "core/avatar/avatar_tables.h"
#include "support/wait_for.h"

#include <QDir>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QTransform>
#include <gtest/gtest.h>

#include <cmath>

namespace velorin {
namespace {

// Avatar shapes are laid out in a 240 by 240 design box and the PNG is 512 wide, so one design
// unit is about 2.133 pixels.
constexpr double kScale = 512.0 / 240;

// Uses EXPECT rather than ASSERT because a function that returns a value cannot use ASSERT. When
// there is no PNG the image stays null and the caller's own checks run on that.
QImage decode(const std::optional<QByteArray> &png) {
    EXPECT_TRUE(png.has_value());
    QImage image;
    if (png) {
        EXPECT_TRUE(image.loadFromData(*png, "PNG"));
    }
    return image.convertToFormat(QImage::Format_ARGB32);
}

// Takes design units and truncates to a pixel: (120, 126) reads pixel (256, 268). Both coordinates
// must stay below 240, since 240 itself maps to 512, one past the last pixel.
QRgb at(const QImage &image, QPointF design) {
    return image.pixel(int(design.x() * kScale), int(design.y() * kScale));
}

// The tolerance is inclusive and applies to each channel separately, alpha too, so a
// half-transparent pixel does not pass for an opaque one of the same colour.
bool near(QRgb a, QRgb b, int tolerance = 3) {
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance && std::abs(qAlpha(a) - qAlpha(b)) <= tolerance;
}

TEST(AvatarRendererTest, APngOf512SquarePixels) {
    const auto png = test::waitFor(renderAvatarPng(AvatarConfig()));
    ASSERT_TRUE(png);
    EXPECT_TRUE(png->startsWith(QByteArray("\x89PNG\r\n\x1a\n", 8)));
    const QImage image = decode(png);
    EXPECT_EQ(image.size(), QSize(512, 512));
    EXPECT_TRUE(image.hasAlphaChannel());
}

TEST(AvatarRendererTest, WithoutTheBadgeTheGroundIsTransparent) {
    const QImage image = decode(test::waitFor(renderAvatarPng(AvatarConfig(), false)));
    for (const QPoint corner : {QPoint(0, 0), QPoint(511, 0), QPoint(0, 511), QPoint(511, 511)})
        EXPECT_EQ(qAlpha(image.pixel(corner)), 0) << corner.x() << "," << corner.y();
    // Beside the head and above it nothing is drawn; the face is skin.
    EXPECT_EQ(qAlpha(at(image, {20, 110})), 0);
    // Design (120, 20) lies on the middle axis above the default hair. The bun test below finds
    // hair two units lower, so this point depends on the default hair style.
    EXPECT_EQ(qAlpha(at(image, {120, 20})), 0);
    EXPECT_TRUE(near(at(image, {120, 126}), 0xFFF5D3B3, 6));
}

TEST(AvatarRendererTest, TheBadgeIsOpaqueOnlyInsideItsCircle) {
    const QImage image = decode(test::waitFor(renderAvatarPng(AvatarConfig(), true)));
    // Serves as both radius and centre coordinate, as the circle fills the 512 pixel square.
    const double r = 256;
    int inside = 0;
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 512; ++x) {
            // Measures from the pixel's centre, hence the added half. Without it the distances
            // would be lopsided and the two margins below would not hold evenly round the circle.
            const double d = std::hypot(x + 0.5 - r, y + 0.5 - r);
            // Pixels between r - 1.5 and r + 0.75 are left unchecked, because smoothing gives the
            // rim partial alpha.
            if (d > r + 0.75) {
                // ASSERT stops at the first bad pixel; EXPECT could report thousands.
                ASSERT_EQ(qAlpha(image.pixel(x, y)), 0) << x << "," << y;
            }
            if (d < r - 1.5) inside += qAlpha(image.pixel(x, y)) == 255;
        }
    // A disc of radius 254.5 covers about 203,480 pixels and the bound is 196,250, so nearly the
    // whole inside must be fully opaque, with some slack for the count.
    EXPECT_GT(inside, int(3.14 * 250 * 250));
    // Above the head: the background colour of "b2".
    EXPECT_TRUE(near(at(image, {120, 12}), 0xFFD9E4EE));
}

// Compares the same points in an upright and a tilted drawing. The expected positions come from a
// transform built here, not from the renderer, so a wrong angle or pivot shows up as a wrong
// colour.
TEST(AvatarRendererTest, ATiltTurnsTheFigureButNotTheScene) {
    const QImage upright = decode(test::waitFor(renderAvatarPng(AvatarConfig(), false)));
    const QImage rushing =
        decode(test::waitFor(renderAvatarPng(AvatarConfig(), false, AvatarPose::byId(QStringLiteral("rush")))));
    const QRgb clothing = 0xFF4A7CB5;
    QTransform tilt;
    // Turns by -8 degrees, the tilt of "rush", about (120, 150). Qt applies the last call to a
    // point first: move the pivot to the origin, turn, move back. The shirt point (190, 228) ends
    // near (200, 218).
    tilt.translate(120, 150).rotate(-8).translate(-120, -150);
    // A point of the shirt moves with the figure.
    const QPointF shirt(190, 228);
    EXPECT_TRUE(near(at(upright, shirt), clothing));
    EXPECT_TRUE(near(at(rushing, tilt.map(shirt)), clothing));
    // Right of the shirt's lower corner: empty upright, shirt when tilted.
    const QPointF corner = tilt.map(QPointF(200, 236));
    // Proves that the next check can only pass because of the tilt.
    EXPECT_EQ(qAlpha(at(upright, corner)), 0);
    EXPECT_TRUE(near(at(rushing, corner), clothing));
    // The speed lines stay where the pose puts them.
    for (const QPointF line : {QPointF(28, 112), QPointF(20, 138), QPointF(33, 164)})
        EXPECT_TRUE(near(at(rushing, line), 0xFF8C93A0)) << line.x() << "," << line.y();
}

// At size 240 design units and pixels coincide, so the tests below read pixel(x, y) directly,
// without at().
QImage paintAt240(const AvatarConfig &config, const AvatarPose *pose = nullptr, bool circular = false) {
    return renderAvatarImage(config, circular, pose, 240).convertToFormat(QImage::Format_ARGB32);
}

TEST(AvatarPainterTest, LayersFollowTheConfigurationAndThePose) {
    const AvatarConfig base;
    // Bald: the forehead shows skin where short hair would be.
    EXPECT_TRUE(near(paintAt240(base).pixel(120, 52), 0xFF5C3A24, 6));
    // Same pixel as above, now in the colour of the default skin: only the hair layer has changed.
    EXPECT_TRUE(near(paintAt240(base.copyWith({.hair = QStringLiteral("bald")})).pixel(120, 52), 0xFFF5D3B3, 6));
    // An unknown hair id draws the first row, "bald", not the default.
    EXPECT_EQ(paintAt240(base.copyWith({.hair = QStringLiteral("xyz")})),
              paintAt240(base.copyWith({.hair = QStringLiteral("bald")})));
    // Bun: the front circle in the hair colour over the top of the head.
    EXPECT_TRUE(near(paintAt240(base.copyWith({.hair = QStringLiteral("bun")})).pixel(120, 22), 0xFF5C3A24, 6));
    // Long hair: the darker back hair shows beside the neck, behind the front hair.
    const QImage longHair = paintAt240(base.copyWith({.hair = QStringLiteral("long")}));
    // The two points tell the layers apart: back hair is the hair colour darkened by 0.14, front
    // hair is the plain colour.
    EXPECT_TRUE(near(longHair.pixel(188, 160), darken(0xFF5C3A24, 0.14), 6));
    EXPECT_TRUE(near(longHair.pixel(181, 140), 0xFF5C3A24, 6));
    // An unknown background fills the first background colour.
    EXPECT_TRUE(near(paintAt240(base.copyWith({.background = QStringLiteral("zz")}), nullptr, true).pixel(120, 8),
                     0xFFEBD9C6));
    // Eyes: the iris at the configured colour, inside the eye outline only.
    const QImage eyes = paintAt240(base.copyWith({.eyeColor = QStringLiteral("e6"), .eyes = QStringLiteral("narrow")}));
    EXPECT_TRUE(near(eyes.pixel(95, 110), 0xFF3E6B8A, 10));
    // The point sits just above the narrow eye. The wide tolerance makes this negative check
    // stricter, as even a faint trace close to the iris colour fails it.
    EXPECT_FALSE(near(eyes.pixel(99, 102), 0xFF3E6B8A, 40));
    // Thick brows stay thick when a pose brings its own brows.
    const QImage thin = paintAt240(base, AvatarPose::byId(QStringLiteral("angry")));
    const QImage thick = paintAt240(base.copyWith({.brows = QStringLiteral("thick")}), AvatarPose::byId(QStringLiteral("angry")));
    // Counts pixels close to the brow colour, the hair colour darkened by 0.25, in a window around
    // one brow. The area stands in for the thickness.
    auto browPixels = [](const QImage &image) {
        int count = 0;
        for (int y = 80; y < 104; ++y)
            for (int x = 84; x < 114; ++x) count += near(image.pixel(x, y), darken(0xFF5C3A24, 0.25), 12);
        return count;
    };
    // Thick brows must cover over a quarter more: 100 thin pixels demand at least 126 thick ones.
    // Multiplying before dividing keeps the integer rounding small.
    EXPECT_GT(browPixels(thick), browPixels(thin) * 5 / 4);
    // A pose's hand keeps its colour whatever the skin.
    const QImage dark = paintAt240(base.copyWith({.skin = QStringLiteral("s10")}), AvatarPose::byId(QStringLiteral("thumbsup")));
    // Skin "s10" is a dark brown, so a hand tinted by the skin would miss this light colour by
    // far.
    EXPECT_TRUE(near(dark.pixel(200, 200), 0xFFEDC4A0));
}

TEST(AvatarPainterTest, RepaintsOnlyForAnotherConfigurationPoseOrForm) {
    const AvatarPose *hello = AvatarPose::byId(QStringLiteral("hello"));
    const AvatarPose *sleep = AvatarPose::byId(QStringLiteral("sleep"));
    const AvatarConfig config;
    // Two separately built default configurations count as equal, so comparison is by value and
    // not by address.
    EXPECT_FALSE(AvatarPainter(config).shouldRepaint(AvatarPainter(AvatarConfig())));
    EXPECT_FALSE(AvatarPainter(config, hello).shouldRepaint(AvatarPainter(config, hello)));
    EXPECT_TRUE(AvatarPainter(config, sleep).shouldRepaint(AvatarPainter(config, hello)));
    EXPECT_TRUE(AvatarPainter(config, hello).shouldRepaint(AvatarPainter(config)));
    // Pose and configuration match here, so only the form can ask for the repaint; a painter built
    // without that argument is circular.
    EXPECT_TRUE(AvatarPainter(config, nullptr, false).shouldRepaint(AvatarPainter(config)));
    EXPECT_TRUE(AvatarPainter(config.copyWith({.blush = false})).shouldRepaint(AvatarPainter(config)));
}

// Both functions mix towards a fixed colour. Darkening by 1 reaches 0xFF1B1207 rather than black,
// and 0 changes nothing. Halves round up: 127.5 becomes 128. Alpha is mixed as well, so a
// transparent colour darkened by 0.5 gets alpha 128.
TEST(AvatarPainterTest, DarkenAndLightenMoveEveryChannel) {
    EXPECT_EQ(darken(0xFFFFFFFF, 0), 0xFFFFFFFFu);
    EXPECT_EQ(darken(0xFFFFFFFF, 1), 0xFF1B1207u);
    EXPECT_EQ(lighten(0xFF000000, 0.5), qRgba(128, 128, 128, 255));
    EXPECT_EQ(qAlpha(darken(0x00FFFFFF, 0.5)), 128);
}

// Every row of every table, and every pose, on one sheet for a person to
// look at: each row is drawn on the default avatar.
TEST(AvatarContactSheetTest, EveryRowAndPoseDrawn) {
    const AvatarTables &t = AvatarTables::get();
    struct Table {
        const char *name;
        const AvatarParts *rows;
        // Points to the member of Changes that this table feeds, so one loop can set a different
        // field for each table.
        std::optional<QString> AvatarConfig::Changes::*field;
    };
    const Table tables[] = {
        {"face", &t.faces, &AvatarConfig::Changes::face},
        {"ears", &t.ears, &AvatarConfig::Changes::ears},
        {"nose", &t.noses, &AvatarConfig::Changes::nose},
        {"eyes", &t.eyes, &AvatarConfig::Changes::eyes},
        {"brows", &t.brows, &AvatarConfig::Changes::brows},
        {"mouth", &t.mouths, &AvatarConfig::Changes::mouth},
        {"hair", &t.hair, &AvatarConfig::Changes::hair},
        {"facial hair", &t.facialHair, &AvatarConfig::Changes::facialHair},
        {"glasses", &t.glasses, &AvatarConfig::Changes::glasses},
        {"headwear", &t.headwear, &AvatarConfig::Changes::headwear},
        {"earrings", &t.earrings, &AvatarConfig::Changes::earrings},
        {"piercing", &t.piercings, &AvatarConfig::Changes::piercing},
        {"tattoo", &t.tattoos, &AvatarConfig::Changes::tattoo},
        {"freckles", &t.freckles, &AvatarConfig::Changes::freckles},
        {"age", &t.ageLines, &AvatarConfig::Changes::age},
        {"clothing", &t.clothing, &AvatarConfig::Changes::clothing},
    };
    constexpr int kCell = 120;
    constexpr int kLabel = 14;
    constexpr int kColumns = 12;
    // Starts with the two lines that 24 poses need at 12 a line. Each table then adds its rows
    // divided by 12, rounded up: 22 hair styles take (22 + 11) / 12 = 2 lines.
    int lines = 2;
    for (const Table &table : tables) lines += (int(table.rows->size()) + kColumns - 1) / kColumns;
    QImage sheet(kColumns * kCell, lines * (kCell + kLabel), QImage::Format_ARGB32_Premultiplied);
    sheet.fill(QColor(0x30, 0x30, 0x36));
    QPainter painter(&sheet);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(10);
    painter.setFont(font);
    int line = 0;
    int column = 0;
    // Draws at the current line and column, then moves on and wraps after the twelfth cell. The
    // position is shared with the loops below, so the order of the calls sets the layout.
    auto cell = [&](const QString &label, const QImage &image) {
        const QPoint origin(column * kCell, line * (kCell + kLabel));
        painter.drawImage(origin, image);
        painter.setPen(Qt::white);
        painter.drawText(QRect(origin + QPoint(0, kCell), QSize(kCell, kLabel)), Qt::AlignCenter, label);
        if (++column == kColumns) {
            column = 0;
            ++line;
        }
    };
    // Starts from a bald head so that hair does not cover ears, earrings or headwear.
    const AvatarConfig base = AvatarConfig().copyWith({.hair = QStringLiteral("bald")});
    for (const Table &table : tables) {
        for (const AvatarPart &row : *table.rows) {
            AvatarConfig::Changes change;
            change.*table.field = row.id;
            // Hair and headwear show best on their own; other rows on a bald head too.
            const AvatarConfig config = base.copyWith(change);
            QImage image = renderAvatarImage(config, true, nullptr, kCell);
            cell(QLatin1String(table.name) + QLatin1Char(' ') + row.id, image);
        }
        // Ends a partly filled line so the next table starts at the left. A table with exactly 12
        // rows has already wrapped in cell(); moving on again would leave a blank line and push
        // the last poses off the sheet.
        if (column) {
            column = 0;
            ++line;
        }
    }
    for (const AvatarPose &pose : AvatarPose::all()) cell(pose.id, renderAvatarImage(AvatarConfig(), false, &pose, kCell));
    painter.end();
    const QString dir = test::screenshotDir();
    // QImage::save does not create folders, so the folder has to exist first.
    QDir().mkpath(dir);
    EXPECT_TRUE(sheet.save(QDir(dir).filePath(QStringLiteral("avatar_contact_sheet.png"))));
}

} // namespace
} // namespace velorin
