#include "core/avatar/avatar_renderer.h"

#include "core/avatar/avatar_config.h"
#include "support/wait_for.h"

#include <QImage>
#include <gtest/gtest.h>

namespace velorin {
namespace {

TEST(AvatarRendererTest, PaintsA512SquarePngRoundOrFilled) {
    for (const bool circular : {true, false}) {
        const AvatarConfig config;
        auto png = test::waitFor(renderAvatarPng(config, circular));
        ASSERT_TRUE(png.has_value());
        QImage image;
        ASSERT_TRUE(image.loadFromData(*png, "PNG"));
        EXPECT_EQ(image.size(), QSize(512, 512));
        EXPECT_EQ(qAlpha(image.pixel(2, 2)), circular ? 0 : 255) << "circular " << circular;
        EXPECT_EQ(qAlpha(image.pixel(256, 20)), 255);
    }
}

} // namespace
} // namespace velorin
