#include "ui/components/elided_label.h"
#include "ui/theme/widget_colors.h"

#include "support/pixel_colours.h"

#include <QImage>

#include <gtest/gtest.h>

namespace velorin {
namespace {

int pixelsNear(const QImage &image, QRgb colour) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (test::nearColour(image.pixel(x, y), colour, 20)) ++count;
    return count;
}

// The names and previews it shows (a chat's title, a pinned message, the
// message a reply answers) hold emoji: they are drawn in colour, the text
// around them in the label's colour and where its alignment puts it.
TEST(ElidedLabel, DrawsEmojiInColourWithTheTextInItsColourAndPlace) {
    const QColor red(0xE0, 0x20, 0x20);
    for (const Qt::Alignment alignment : {Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter), Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter)}) {
        SCOPED_TRACE(alignment & Qt::AlignRight ? "right" : "left");
        ElidedLabel label(QStringLiteral("Díky \U0001F600"));
        setTextColor(&label, red);
        label.setAlignment(alignment);
        label.resize(400, 30);
        QImage shot = label.grab().toImage();
        EXPECT_GT(test::emojiYellowPixels(shot, shot.rect()), 20);
        EXPECT_GT(pixelsNear(shot, red.rgb()), 10) << "the text is not in the label's colour";
        const QRect left(0, 0, 200, shot.height());
        const QRect right(200, 0, 200, shot.height());
        const bool onTheRight = alignment & Qt::AlignRight;
        EXPECT_EQ(test::emojiYellowPixels(shot, onTheRight ? left : right), 0);
        EXPECT_GT(test::emojiYellowPixels(shot, onTheRight ? right : left), 20);
    }
}

} // namespace
} // namespace velorin
