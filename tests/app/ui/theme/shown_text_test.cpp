/*
 * Checks how long text is shortened for display: a plain cut at a weighted length, the first line
 * for a one-line place, the start and end of a file name, and a file name whose invisible
 * characters are spelled out. Three of the tests are tables whose rows pair an input with the
 * exact text expected, built from the header's own constants where the emoji weight matters. The
 * rows lean on UTF-16 lengths, since a flag is four units and a combining mark at least one, and a
 * cut at the wrong unit would change what is drawn.
 */
#include "ui/theme/shown_text.h"

#include <gtest/gtest.h>

namespace velorin {
namespace {

// Comparing as std::string lets GoogleTest print readable text when a row fails.
std::string utf8(const QString &text) {
    return text.toStdString();
}

// An emoji weighs its units and this.
constexpr qsizetype kEmoji = shown_text::kEmojiWeight;

// The bound limits the text kept, and the ellipsis comes on top: "Ahoj!" at 4 gives "Ahoj…", which
// is five units. In "pe" with three marks, p takes 1 and e with its marks 4, so a bound of 4 keeps
// only p. A single character longer than the bound is split between code points instead, but not
// inside a surrogate pair: a is 1 and each U+1D165 is 2, so a bound of 4 keeps 3 units.
TEST(ShownText, ACutEndsWhereACharacterEndsCountsAnEmojiHeavierAndSaysThatMoreFollows) {
    const struct {
        const char *name;
        const char16_t *text;
        qsizetype length;
        const char16_t *shown;
    } cases[] = {
        {"shorter than the bound", u"Ahoj", 5, u"Ahoj"},
        {"as long as the bound", u"Ahoj", 4, u"Ahoj"},
        {"one unit over", u"Ahoj!", 4, u"Ahoj…"},
        {"two emoji within the bound", u"ab😀😀", 2 + 2 * (2 + kEmoji), u"ab😀😀"},
        {"the second emoji over it", u"ab😀😀", 2 + 2 * (2 + kEmoji) - 1, u"ab😀…"},
        {"an emoji's two units are not parted", u"a😀b", 2, u"a…"},
        {"a flag is not parted", u"ab🇨🇿", 2 + 4 + kEmoji - 1, u"ab…"},
        {"flags pair up from the text's start", u"🇨🇿🇨🇿🇨🇿", 2 * (4 + kEmoji) + 1, u"🇨🇿🇨🇿…"},
        {"a joined family is one emoji", u"x👨‍👩‍👧y", 1 + 8 + kEmoji, u"x👨‍👩‍👧…"},
        {"a joined family is not parted", u"x👨‍👩‍👧y", 1 + 8 + kEmoji - 1, u"x…"},
        {"a letter keeps its marks", u"pe\u0301\u0301\u0301ro", 4, u"p…"},
        {"a character longer than the bound is cut between its code points", u"a\u0301\u0301\u0301\u0301\u0301", 3,
         u"a\u0301\u0301…"},
        {"a long character with marks beyond the first plane keeps their pairs",
         u"a\U0001D165\U0001D165\U0001D165", 4, u"a\U0001D165…"},
        {"empty", u"", 4, u""},
    };
    for (const auto &c : cases) {
        // Names the row in a failure message, since every row fails at the same line.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(utf8(shown_text::cut(QString::fromUtf16(c.text), c.length)), utf8(QString::fromUtf16(c.shown)));
    }
}

TEST(ShownText, AOneLinePlaceShowsTheFirstLineAtMostItsBoundLong) {
    const QString bound(shown_text::kLinePrefixLength, QLatin1Char('a'));
    // As many flags as fit the bound, each of four units.
    const QString flags = QStringLiteral("🇨🇿").repeated(shown_text::kLinePrefixLength / (4 + kEmoji));
    // A line break ends the text and turns into the ellipsis, so an empty first line shows the
    // ellipsis alone. A hundred flags are only 400 units; it is the weight added to each that
    // takes them over the bound.
    const struct {
        const char *name;
        QString text;
        QString shown;
    } cases[] = {
        {"one short line", QStringLiteral("Ahoj 👋"), QStringLiteral("Ahoj 👋")},
        {"several lines", QStringLiteral("Ahoj\nsvěte"), QStringLiteral("Ahoj…")},
        {"a carriage return", QStringLiteral("Ahoj\r\nsvěte"), QStringLiteral("Ahoj…")},
        {"a line separator", QStringLiteral("Ahoj\u2028světe"), QStringLiteral("Ahoj…")},
        {"a paragraph separator", QStringLiteral("Ahoj\u2029světe"), QStringLiteral("Ahoj…")},
        {"an empty first line", QStringLiteral("\nsvěte"), QStringLiteral("…")},
        {"exactly the bound", bound, bound},
        {"the bound and a line after it", bound + QStringLiteral("\nb"), bound + QStringLiteral("…")},
        {"a megabyte on one line", QString(1 << 20, QLatin1Char('a')), bound + QStringLiteral("…")},
        {"a megabyte with its first break far beyond the bound", QString(1 << 20, QLatin1Char('a')) + QStringLiteral("\nb"),
         bound + QStringLiteral("…")},
        {"100,000 flags", QStringLiteral("🇨🇿").repeated(100'000), flags + QStringLiteral("…")},
        {"a first line of flags over the bound", QStringLiteral("🇨🇿").repeated(100) + QStringLiteral("\nb"),
         flags + QStringLiteral("…")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(utf8(shown_text::oneLinePrefix(c.text)), utf8(c.shown));
    }
}

// The start and the end get half the bound each, 500 units. For "e" with two marks before ".pdf"
// the end is 493 + 3 + 4 = 500, so the marked letter just fits.
TEST(ShownText, ALongFileNameShowsItsStartAndItsEnd) {
    const QString flag = QStringLiteral("🇨🇿");
    // Half the bound each: how many flags, and how many beside an extension.
    const qsizetype half = shown_text::kLinePrefixLength / 2;
    // The extension uses up room in the end half, so callers pass half less its length. With ".x"
    // the name has 400,002 units and its last 500 begin at 399,502, two units into a flag; with
    // ".pdf" they begin at 399,504, a multiple of four and so between two flags.
    const auto flags = [&](qsizetype room) { return flag.repeated(room / (4 + kEmoji)); };
    const struct {
        const char *name;
        QString text;
        QString shown;
    } cases[] = {
        {"a short name", QStringLiteral("Zápis z porady.pdf"), QStringLiteral("Zápis z porady.pdf")},
        {"a name of exactly the bound", QString(996, QLatin1Char('a')) + QStringLiteral(".pdf"),
         QString(996, QLatin1Char('a')) + QStringLiteral(".pdf")},
        {"a megabyte name", QString(1 << 20, QLatin1Char('a')) + QStringLiteral(".pdf"),
         QString(500, QLatin1Char('a')) + QStringLiteral("…") + QString(496, QLatin1Char('a')) + QStringLiteral(".pdf")},
        // The end is read from inside a flag: its letters still pair as the
        // whole name pairs them.
        {"flags, the end read from inside one", flag.repeated(100'000) + QStringLiteral(".x"),
         flags(half) + QStringLiteral("…") + flags(half - 2) + QStringLiteral(".x")},
        {"flags, the end read from between two", flag.repeated(100'000) + QStringLiteral(".pdf"),
         flags(half) + QStringLiteral("…") + flags(half - 4) + QStringLiteral(".pdf")},
        {"a letter keeps its marks at the end", QString(1000, QLatin1Char('a')) + QStringLiteral("e\u0301\u0301.pdf"),
         QString(500, QLatin1Char('a')) + QStringLiteral("…") + QString(493, QLatin1Char('a')) +
             QStringLiteral("e\u0301\u0301.pdf")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(utf8(shown_text::startAndEnd(c.text)), utf8(c.shown));
    }
}

// U+202E turns the direction of what follows, so unescaped this name would read as if it ended in
// "exe.pdf".
TEST(ShownText, AFileNameShowsWhatDrawsNothingAsItsCodeAfterItIsCut) {
    EXPECT_EQ(utf8(shown_text::fileName(QStringLiteral("invoice\u202Efdp.exe"))), "invoice[U+202E]fdp.exe");
    // Cutting comes first and counts the original characters: 500 stay at the start and 496 before
    // ".exe". Each then grows to an eight-character code, so the result is far longer than the
    // bound. Escaping first would leave room for only 62 codes in a half.
    const QString hidden = QString(1 << 20, QChar(0x200B)) + QStringLiteral(".exe");
    EXPECT_EQ(utf8(shown_text::fileName(hidden)),
              utf8(QStringLiteral("[U+200B]").repeated(500) + QStringLiteral("…") +
                   QStringLiteral("[U+200B]").repeated(496) + QStringLiteral(".exe")));
}

} // namespace
} // namespace velorin
