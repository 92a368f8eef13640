/*
 * Checks that logical text sizes are multiplied by a live scale, rounded to whole pixels and
 * pushed into widgets already on screen. The scale is an observable value that the typography
 * reads again after each change, so the tests set it and look at sizes at once, without running
 * the event loop.
 */
#include "ui/theme/typography.h"

#include <QFontInfo>
#include <QLabel>
#include <cmath>
#include <limits>
#include <gtest/gtest.h>

namespace velorin {
namespace {

// The products are 19.2, 16.8, 14.4 and 13.5, so the expected 19, 17, 14 and 14 tell rounding to
// the nearest from truncation, with a half going up.
TEST(Typography, ScalesLogicalSizesAndRoundsToWholePixels) {
    StateValue<double> scale(1.2);
    Typography typography(scale);
    EXPECT_EQ(typography.pixelSize(16), 19);
    EXPECT_EQ(typography.pixelSize(14), 17);
    scale.set(0.9);
    EXPECT_EQ(typography.pixelSize(16), 14);
    EXPECT_EQ(typography.pixelSize(15), 14);
}

TEST(Typography, AnUnusableScaleShowsTheBaseSize) {
    for (double unusable : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 0.0,
                            -2.0}) {
        StateValue<double> scale(unusable);
        EXPECT_EQ(Typography(scale).pixelSize(16), 16) << unusable;
    }
    // A huge but finite scale counts as usable; the result is capped at 1000 pixels, as the
    // product would not fit an int.
    StateValue<double> huge(1e300);
    EXPECT_EQ(Typography(huge).pixelSize(16), 1000);
}

TEST(Typography, AShownLabelFollowsEveryChangeOfTheScale) {
    StateValue<double> scale(1.2);
    Typography typography(scale);
    QWidget window;
    auto *label = new QLabel(QStringLiteral("Ahoj"), &window);
    // Gets no size of its own, so it follows the window's font through Qt's inheritance: 14 × 1.2
    // = 16.8 gives 17.
    auto *inheriting = new QLabel(QStringLiteral("Ahoj"), &window);
    typography.apply(&window, Typography::kBodyMedium);
    typography.apply(label, Typography::kBodyLarge);
    window.show();
    EXPECT_EQ(QFontInfo(label->font()).pixelSize(), 19);
    EXPECT_EQ(QFontInfo(inheriting->font()).pixelSize(), 17);

    int announced = 0;
    QObject::connect(&typography, &Typography::scaleChanged, [&] { ++announced; });
    scale.set(1.4);
    EXPECT_EQ(QFontInfo(label->font()).pixelSize(), 22);
    EXPECT_EQ(QFontInfo(inheriting->font()).pixelSize(), 20);
    EXPECT_EQ(announced, 1);

    // A widget that was given a size may be deleted before the typography; the next change has to
    // pass it over.
    delete label;
    scale.set(1.0);
    EXPECT_EQ(QFontInfo(inheriting->font()).pixelSize(), 14);
}

} // namespace
} // namespace velorin
