#include "ui/theme/emoji_text.h"

#include "ui/theme/emoji_line.h"

#include <QFontMetrics>

#include <gtest/gtest.h>

namespace velorin {
namespace {

using Runs = QList<emoji_text::Run>;

TEST(EmojiText, FindsWholeEmojiAndLeavesTextPresentationAlone) {
    struct Row {
        const char *what;
        QString text;
        Runs runs;
    };
    const Row rows[] = {
        {"a smiley between words", QStringLiteral("Hi 😁 there"), {{3, 2}}},
        {"neighbours join one run", QStringLiteral("😀🎉👍"), {{0, 6}}},
        {"a skin tone stays with its hand", QStringLiteral("ok 👍🏽"), {{3, 4}}},
        {"a joined family is one character", QStringLiteral("👨‍👩‍👧!"), {{0, 8}}},
        {"the polar bear ends in U+FE0F", QStringLiteral("🐻‍❄️"), {{0, 5}}},
        {"two flags", QStringLiteral("🇨🇿 🇸🇰"), {{0, 4}, {5, 4}}},
        {"a keycap, its digit beside it stays text", QStringLiteral("1️⃣2"), {{0, 3}}},
        {"emoji of the basic plane drawn as emoji by default", QStringLiteral("☕ and ⚽"), {{0, 1}, {6, 1}}},
        {"a heart asking for emoji presentation", QStringLiteral("❤️"), {{0, 2}}},
        // A character is judged by what it begins with and what it asks
        // for, whatever mark or tag it ends in.
        {"the flag of England ends in tag characters",
         QStringLiteral("go \U0001F3F4\U000E0067\U000E0062\U000E0065\U000E006E\U000E0067\U000E007F!"), {{3, 14}}},
        {"a keycap without U+FE0F ends in its combining mark", QStringLiteral("#\u20E3 "), {{0, 2}}},
        {"an emoji with a combining enclosing circle", QStringLiteral("\u26BD\u20DD ok"), {{0, 2}}},
        {"a letter with a combining mark stays text", QStringLiteral("e\u0301 \u2605\u0301"), {}},
        {"a bare heart, the copyright and the trade mark stay text", QStringLiteral("❤ © ™ ★"), {}},
        {"letters, digits and punctuation", QStringLiteral("Agenda at 10:30, ok?"), {}},
        {"nothing", QString(), {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const Runs found = emoji_text::runs(row.text);
        EXPECT_EQ(found.size(), row.runs.size());
        for (qsizetype i = 0; i < std::min(found.size(), row.runs.size()); ++i) {
            EXPECT_EQ(found[i].start, row.runs[i].start) << "run " << i;
            EXPECT_EQ(found[i].length, row.runs[i].length) << "run " << i;
        }
    }
}

QFont fontOf(int pixelSize, QFont::Weight weight = QFont::Normal) {
    QFont font;
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

qreal drawnWidth(const QString &text, const QFont &font) {
    return EmojiLine::of(text, font)->width();
}

// A cut line ends in an ellipsis and takes no more than its width as drawn,
// emoji in colour included, which the text font alone measures narrower
// (a heart) or not at all (a hand).
TEST(EmojiText, ACutLineFitsItsWidthAsDrawn) {
    const QFont font = fontOf(14);
    const QFontMetrics metrics(font);
    const QString plain = QStringLiteral("Posílám ti ten dokument, co jsi chtěl včera večer");
    const QString hearts = QStringLiteral("\u2764\uFE0F\U0001F44D\u2615 ok ").repeated(30);
    for (int width = 0; width <= 320; width += 12) {
        SCOPED_TRACE(width);
        EXPECT_EQ(emoji_text::elidedLine(plain, font, width), metrics.elidedText(plain, Qt::ElideRight, width));
        const QString cut = emoji_text::elidedLine(hearts, font, width);
        EXPECT_LE(drawnWidth(cut, font), width);
        if (width >= 60) {
            EXPECT_TRUE(cut.endsWith(QStringLiteral("…")));
            EXPECT_TRUE(hearts.startsWith(cut.chopped(1)));
            // Not cut more than a character short of the width.
            EXPECT_GT(drawnWidth(cut, font), width - 2 * metrics.height());
        }
    }
    const QString fits = QStringLiteral("Ahoj \u2764\uFE0F");
    EXPECT_EQ(emoji_text::elidedLine(fits, font, 200), fits);
}

} // namespace
} // namespace velorin
