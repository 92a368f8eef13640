/*
 * Pins down how a soft line shares its colour among pixels, by drawing on a 20 × 20 image and
 * reading single pixels back. On a clear image the alpha is the share a pixel got; on opaque blue
 * the mix of red and blue shows it.
 */
#include "ui/components/soft_line.h"

#include <QImage>
#include <gtest/gtest.h>

namespace velorin {
namespace {

QImage blank() {
    QImage image(20, 20, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

TEST(SoftLineTest, ALineThroughPixelCentresFillsOneRowAndOneBetweenRowsSharesItFairly) {
    QImage image = blank();
    drawSoftLine(image, QPointF(2.5, 10.5), QPointF(12.5, 10.5), Qt::white, 1.0);
    EXPECT_EQ(image.pixel(5, 10), qRgba(255, 255, 255, 255));
    EXPECT_EQ(qAlpha(image.pixel(5, 9)), 0);
    EXPECT_EQ(qAlpha(image.pixel(5, 11)), 0);
    EXPECT_EQ(qAlpha(image.pixel(15, 10)), 0);

    image = blank();
    // The line now lies on the edge between rows 9 and 10, so each gets half: 255 / 2 = 127.5, or
    // 128 within 1.
    drawSoftLine(image, QPointF(2.5, 10.0), QPointF(12.5, 10.0), Qt::white, 1.0);
    EXPECT_NEAR(qAlpha(image.pixel(5, 9)), 128, 1);
    EXPECT_NEAR(qAlpha(image.pixel(5, 10)), 128, 1);

    // Steep lines run along the columns.
    image = blank();
    drawSoftLine(image, QPointF(7.5, 1.5), QPointF(7.5, 18.5), Qt::white, 0.5);
    EXPECT_NEAR(qAlpha(image.pixel(7, 9)), 128, 1);
    EXPECT_EQ(qAlpha(image.pixel(8, 9)), 0);
}

TEST(SoftLineTest, TheLineBlendsOverWhatIsThereAndStaysInsideTheImage) {
    QImage image(20, 20, QImage::Format_ARGB32_Premultiplied);
    image.fill(qRgba(0, 0, 255, 255));
    // Both ends lie outside the image, which is 20 pixels wide. At 0.5 red gets half of 255 and
    // blue keeps the other half.
    drawSoftLine(image, QPointF(-30.5, 4.5), QPointF(50.5, 4.5), QColor(255, 0, 0), 0.5);
    const QRgb mixed = image.pixel(10, 4);
    EXPECT_NEAR(qRed(mixed), 128, 1);
    EXPECT_NEAR(qBlue(mixed), 127, 1);
    EXPECT_EQ(qAlpha(mixed), 255);
    EXPECT_EQ(image.pixel(10, 5), qRgba(0, 0, 255, 255));
}

} // namespace
} // namespace velorin
