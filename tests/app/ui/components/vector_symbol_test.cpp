/*
 * Checks that a symbol drawn in a 24 × 24 box fills a pixmap of the asked size and pixel ratio,
 * and that an icon carries it at both scales. The drawing covers one quarter only, so clear and
 * coloured pixels show whether it kept its place.
 */
#include "ui/components/vector_symbol.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace velorin {
namespace {

// Fills the lower right quarter of the 24 × 24 box.
void drawQuarter(QPainter &painter, QColor color) {
    painter.fillRect(QRectF(12, 12, 12, 12), color);
}

TEST(VectorSymbolTest, TheDrawingIsScaledFromItsBoxToTheSizeAndTheScreen) {
    const struct {
        int size;
        qreal ratio;
    } cases[] = {{24, 1.0}, {48, 1.0}, {20, 2.0}, {36, 1.5}};
    for (const auto &c : cases) {
        const QPixmap pixmap = VectorSymbol::pixmap(drawQuarter, c.size, Qt::red, c.ratio);
        const int physical = qRound(c.size * c.ratio);
        ASSERT_EQ(pixmap.size(), QSize(physical, physical)) << c.size << " " << c.ratio;
        EXPECT_EQ(pixmap.devicePixelRatio(), c.ratio);
        const QImage image = pixmap.toImage();
        // Beside the drawing the pixmap stays clear.
        EXPECT_EQ(qAlpha(image.pixel(physical / 4, physical / 4)), 0) << c.size;
        EXPECT_EQ(qAlpha(image.pixel(physical * 3 / 4, physical / 4)), 0) << c.size;
        // For size 36 at ratio 1.5 the pixmap is 54 pixels wide and the quarter starts at 27:
        // pixel 13 is clear and pixel 40 is red.
        EXPECT_EQ(image.pixel(physical * 3 / 4, physical * 3 / 4), qRgb(255, 0, 0)) << c.size;
        EXPECT_EQ(image.pixel(physical - 1, physical - 1), qRgb(255, 0, 0)) << c.size;
    }
}

TEST(VectorSymbolTest, AnIconHoldsTheSymbolForOrdinaryAndDoubledScreens) {
    const QIcon icon = VectorSymbol::icon(drawQuarter, 16, Qt::blue);
    const QList<QSize> sizes = icon.availableSizes();
    EXPECT_TRUE(sizes.contains(QSize(16, 16)));
    EXPECT_TRUE(sizes.contains(QSize(32, 32)));
    const QImage doubled = icon.pixmap(QSize(16, 16), 2.0).toImage();
    // The doubled pixmap is 32 pixels wide, so the quarter starts at 16.
    EXPECT_EQ(doubled.pixel(28, 28), qRgb(0, 0, 255));
    EXPECT_EQ(qAlpha(doubled.pixel(4, 4)), 0);
}

} // namespace
} // namespace velorin
