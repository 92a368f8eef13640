#include "ui/theme/emoji_line.h"

#include "support/pixel_colours.h"
#include "ui/theme/emoji_text.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <memory>

namespace velorin {
namespace {

QFont fontOf(int pixelSize, QFont::Weight weight = QFont::Normal) {
    QFont font;
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

constexpr QPointF kBaselineStart(6, 30);

QImage canvas() {
    QImage image(700, 44, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    return image;
}

// The line as Qt lays it out whole, its emoji given the colour font.
std::unique_ptr<QTextLayout> laidOutWhole(const QString &text, const QFont &font) {
    auto layout = std::make_unique<QTextLayout>(text, font);
    layout->setFormats(emoji_text::formats(text));
    layout->beginLayout();
    QTextLine line = layout->createLine();
    line.setLineWidth(10000);
    line.setPosition(QPointF(0, 0));
    layout->endLayout();
    return layout;
}

QImage drawnWhole(const QString &text, const QFont &font) {
    QImage image = canvas();
    const auto layout = laidOutWhole(text, font);
    QPainter painter(&image);
    painter.setPen(Qt::white);
    layout->draw(&painter, kBaselineStart - QPointF(0, layout->lineAt(0).ascent()));
    return image;
}

QImage drawnByLine(const QString &text, const QFont &font) {
    QImage image = canvas();
    QPainter painter(&image);
    painter.setPen(Qt::white);
    EmojiLine::of(text, font)->draw(painter, kBaselineStart);
    return image;
}

// Each emoji is shaped apart from the text around it: the line must look
// as the same line laid out whole, whatever it holds.
TEST(EmojiLine, LooksAsTheLineLaidOutWhole) {
    const struct {
        const char *what;
        QString text;
    } rows[] = {
        {"emoji between words", QStringLiteral("Díky \U0001F600, uvidíme se \u2615 zítra")},
        {"neighbours, a skin tone, a flag, a keycap and a family",
         QStringLiteral("ok \U0001F44D\U0001F3FD\U0001F1E8\U0001F1FF 1\uFE0F\u20E3 \U0001F468\u200D\U0001F469\u200D\U0001F467")},
        {"a heart the text font also has", QStringLiteral("\u2764\uFE0F\u2764\uFE0F and \u2764")},
        {"emoji first and last, spaces after", QStringLiteral("\U0001F389 party \U0001F389  ")},
        {"Hebrew, read right to left", QStringLiteral("שלום \U0001F600 עולם")},
        {"Arabic after Latin", QStringLiteral("Hi \U0001F44B مرحبا بك")},
        {"a tab", QStringLiteral("\U0001F389 Party\t10:30")},
        {"no emoji", QStringLiteral("Agenda at 10:30, ok?")},
    };
    const QFont font = fontOf(16);
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        const QImage whole = drawnWhole(row.text, font);
        EXPECT_EQ(drawnByLine(row.text, font), whole);
        if (!emoji_text::runs(row.text).isEmpty()) {
            EXPECT_GT(test::colouredPixels(whole, whole.rect()), 20);
        }
    }
}

TEST(EmojiLine, IsAsWideAsItsAdvance) {
    const QFont font = fontOf(16);
    const QString text = QStringLiteral("Hi \U0001F600 ");
    EXPECT_DOUBLE_EQ(EmojiLine::of(text, font)->width(), laidOutWhole(text, font)->lineAt(0).horizontalAdvance());
    EXPECT_EQ(EmojiLine::of(QString(), font)->width(), 0);
}

// A line is laid out once for its text and font, and a line of another
// font is its own.
TEST(EmojiLine, IsKeptForItsTextAndFont) {
    const QString text = QStringLiteral("Díky \u2764\uFE0F, uvidíme se \U0001F600");
    const auto first = EmojiLine::of(text, fontOf(14));
    EXPECT_EQ(EmojiLine::of(QString(text), fontOf(14)).get(), first.get());
    const struct {
        const char *what;
        QString text;
        QFont font;
    } others[] = {
        {"larger", text, fontOf(20)},
        {"bold", text, fontOf(14, QFont::Bold)},
        {"another text", text + QStringLiteral("!"), fontOf(14)},
    };
    for (const auto &other : others) {
        SCOPED_TRACE(other.what);
        const auto line = EmojiLine::of(other.text, other.font);
        EXPECT_NE(line.get(), first.get());
        EXPECT_EQ(drawnByLine(other.text, other.font), drawnWhole(other.text, other.font));
    }
}

// Every text a peer sends can become a line: the kept lines have a bound,
// the oldest going first, and a line longer than all of them is drawn
// without being kept.
TEST(EmojiLine, TheKeptLinesHaveABound) {
    const QFont font = fontOf(14);
    // Plain lines are kept alike, and lay out fast.
    const auto lineOf = [](int number) { return QStringLiteral("line %1 ").arg(number, 4).repeated(10); };
    const auto oldest = EmojiLine::of(lineOf(0), font);
    // 2,000 lines of 100 units: three times what is kept.
    for (int number = 1; number < 2000; ++number) EmojiLine::of(lineOf(number), font);
    EXPECT_EQ(EmojiLine::of(lineOf(1999), font).get(), EmojiLine::of(lineOf(1999), font).get());
    EXPECT_NE(EmojiLine::of(lineOf(0), font).get(), oldest.get());

    const QString longest = QStringLiteral("\U0001F44D").append(QStringLiteral("a").repeated(70000));
    const auto once = EmojiLine::of(longest, font);
    EXPECT_GT(once->width(), 70000 * 5);
    EXPECT_NE(EmojiLine::of(longest, font).get(), once.get());
}

} // namespace
} // namespace velorin
