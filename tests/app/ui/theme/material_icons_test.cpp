/*
 * Checks the lookup of icons by name and the drawing of their glyphs. Names are turned into
 * codepoints and one-character strings first; then glyphs are drawn into images, whose opaque
 * pixels are measured to find where the ink fell. Unknown names must give an empty result and
 * leave the image untouched.
 */
#include "ui/theme/material_icons.h"

#include <QImage>
#include <QPainter>
#include <QRect>
#include <gtest/gtest.h>

namespace velorin {
namespace {

TEST(MaterialIcons, FindsIconsByTheirMaterialNames) {
    struct Row {
        const char *name;
        char32_t code;
    };
    // Codepoints as the Material Icons font publishes them; "add" and
    // "add_a_photo" check that a name is found beside its longer relatives.
    const Row rows[] = {
        {"delete", 0xe872},   {"archive", 0xe149}, {"volume_off", 0xe04f}, {"volume_up", 0xe050},
        {"settings", 0xe8b8}, {"search", 0xe8b6},  {"close", 0xe5cd},      {"add", 0xe145},
        {"add_a_photo", 0xe439}, {"10k", 0xe951}, {"zoom_out_map", 0xe56b},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(MaterialIcons::codepoint(row.name), row.code);
        // The length 1 is needed because row.code is a single character with no terminating zero
        // after it.
        EXPECT_EQ(MaterialIcons::text(row.name), QString::fromUcs4(&row.code, 1));
    }
    // Names match exactly: a capital letter or a trailing space already makes them unknown.
    for (const char *unknown : {"", "Delete", "delete ", "no_such_icon", "zzz"}) {
        SCOPED_TRACE(unknown);
        EXPECT_EQ(MaterialIcons::codepoint(unknown), 0u);
        EXPECT_TRUE(MaterialIcons::text(unknown).isEmpty());
    }
}

// The rectangle of the pixels that are not transparent.
QRect inkBounds(const QImage &image) {
    // Starts as a null rectangle, which uniting ignores, so an image without ink gives a null
    // result. The alpha limit of 128 leaves out faint antialiased edges.
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 128) bounds |= QRect(x, y, 1, 1);
    return bounds;
}

TEST(MaterialIcons, DrawsTheGlyphCentredInItsSquareInTheGivenColour) {
    ASSERT_TRUE(MaterialIcons::load());
    // "stop" is a filled square from 6 to 18 of the icon's 24-unit grid.
    const QImage image = MaterialIcons::pixmap("stop", 48, QColor(0xE5, 0x39, 0x35)).toImage();
    ASSERT_EQ(image.size(), QSize(48, 48));
    const QRect ink = inkBounds(image);
    // At 48 pixels a grid unit is 2 pixels wide, so the square runs from 6 * 2 = 12 up to 18 * 2 =
    // 36. QRect::right() and bottom() name the last pixel inside, hence 35.
    EXPECT_NEAR(ink.left(), 12, 1);
    EXPECT_NEAR(ink.top(), 12, 1);
    EXPECT_NEAR(ink.right(), 35, 1);
    EXPECT_NEAR(ink.bottom(), 35, 1);
    EXPECT_EQ(image.pixel(24, 24), qRgba(0xE5, 0x39, 0x35, 0xFF));
    EXPECT_EQ(qAlpha(image.pixel(2, 2)), 0);

    // A size of 24 at a pixel ratio of 2 gives 48 real pixels, so the ink must match the first
    // image exactly.
    const QImage doubled = MaterialIcons::pixmap("stop", 24, Qt::white, 2.0).toImage();
    EXPECT_EQ(doubled.size(), QSize(48, 48));
    EXPECT_EQ(inkBounds(doubled), ink);
}

TEST(MaterialIcons, PaintsIntoAnyBoxAndNothingForAnUnknownName) {
    QImage image(QSize(100, 40), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is read.
        QPainter painter(&image);
        MaterialIcons::paint(painter, QRectF(60, 0, 40, 40), "stop", 20, Qt::white);
        MaterialIcons::paint(painter, QRectF(0, 0, 40, 40), "no_such_icon", 20, Qt::white);
    }
    const QRect ink = inkBounds(image);
    // The box starts at 60 and is 40 wide, so its centre is 80. Ink from the unknown icon in the
    // left box would widen the bounds and pull the centre away.
    EXPECT_NEAR(ink.center().x(), 80, 1);
    EXPECT_NEAR(ink.center().y(), 20, 1);
    // At size 20 the square is 20 * 12 / 24 = 10 pixels wide; 12 leaves room for the edges.
    EXPECT_LE(ink.width(), 12);
}

} // namespace
} // namespace velorin
