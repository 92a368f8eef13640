#include "ui/theme/emoji_text.h"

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

} // namespace
} // namespace velorin
