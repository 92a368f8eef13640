#include "ui/components/elided_label.h"
#include "ui/theme/widget_colors.h"

#include "support/long_texts.h"
#include "support/pixel_colours.h"

#include <QImage>
#include <QToolTip>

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

// A chat's title, a pinned message and the message a reply answers come
// from another party and may be a megabyte long: the label lays out only the
// start of the text that one line can show, whenever it is made, resized,
// painted or hovered, and keeps the whole text.
TEST(ElidedLabel, AMegabyteLongTextHoldsTheUiThreadNoLongerThanTheBound) {
    for (const auto &[name, text] : test::longTexts()) {
        SCOPED_TRACE(name);
        QWidget window;
        window.resize(1800, 40);
        ElidedLabel *label = nullptr;
        const double ms = test::longestThreadCpuMsOf({
            [&] {
                label = new ElidedLabel(text, &window);
                label->setGeometry(0, 0, 1800, 40);
                window.show();
            },
            [&] { label->grab(); },
            [&] { label->resize(1200, 40); },
            [&] { label->setFullText(text); },
            [&] { label->grab(); },
            [&] { QToolTip::showText(label->mapToGlobal(QPoint(5, 5)), label->toolTip(), label); },
        });
        QToolTip::hideText();
        EXPECT_LT(ms, test::kUiThreadBoundMs);
        EXPECT_EQ(label->fullText(), text);
        ASSERT_TRUE(label->text().endsWith(QChar(0x2026))) << "the cut is not marked";
        EXPECT_TRUE(text.startsWith(label->text().chopped(1))) << "it shows no start of the text";
    }
}

} // namespace
} // namespace velorin
