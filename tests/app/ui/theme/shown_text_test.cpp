#include "ui/theme/shown_text.h"

#include <gtest/gtest.h>

namespace velorin {
namespace {

std::string utf8(const QString &text) {
    return text.toStdString();
}

TEST(ShownText, ACutEndsWhereACharacterEndsCountsEmojiSixteenMoreAndSaysThatMoreFollows) {
    const struct {
        const char *name;
        const char16_t *text;
        qsizetype length;
        const char16_t *shown;
    } cases[] = {
        {"shorter than the bound", u"Ahoj", 5, u"Ahoj"},
        {"as long as the bound", u"Ahoj", 4, u"Ahoj"},
        {"one unit over", u"Ahoj!", 4, u"Ahoj…"},
        {"an emoji weighs its two units and sixteen", u"ab😀😀", 38, u"ab😀😀"},
        {"the second emoji is over", u"ab😀😀", 37, u"ab😀…"},
        {"an emoji's two units are not parted", u"a😀b", 12, u"a…"},
        {"a flag weighs its four units and sixteen", u"ab🇨🇿", 21, u"ab…"},
        {"flags pair up from the text's start", u"🇨🇿🇨🇿🇨🇿", 41, u"🇨🇿🇨🇿…"},
        {"a joined family is one emoji", u"x👨‍👩‍👧y", 25, u"x👨‍👩‍👧…"},
        {"a joined family is not parted", u"x👨‍👩‍👧y", 24, u"x…"},
        {"a letter keeps its marks", u"pe\u0301\u0301\u0301ro", 4, u"p…"},
        {"a character longer than the bound is cut between its code points", u"a\u0301\u0301\u0301\u0301\u0301", 3,
         u"a\u0301\u0301…"},
        {"a long character with marks beyond the first plane keeps their pairs",
         u"a\U0001D165\U0001D165\U0001D165", 4, u"a\U0001D165…"},
        {"empty", u"", 4, u""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(utf8(shown_text::cut(QString::fromUtf16(c.text), c.length)), utf8(QString::fromUtf16(c.shown)));
    }
}

TEST(ShownText, AOneLinePlaceShowsTheFirstLineAtMostItsBoundLong) {
    const QString bound(shown_text::kLinePrefixLength, QLatin1Char('a'));
    // 50 flags weigh 1000, the 51st would weigh 1020.
    const QString flags = QStringLiteral("🇨🇿").repeated(50);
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
        {"a first line of flags over the bound", QStringLiteral("🇨🇿").repeated(80) + QStringLiteral("\nb"),
         flags + QStringLiteral("…")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(utf8(shown_text::oneLinePrefix(c.text)), utf8(c.shown));
    }
}

TEST(ShownText, ALongFileNameShowsItsStartAndItsEnd) {
    const QString flag = QStringLiteral("🇨🇿");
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
         flag.repeated(25) + QStringLiteral("…") + flag.repeated(24) + QStringLiteral(".x")},
        {"flags, the end read from between two", flag.repeated(100'000) + QStringLiteral(".pdf"),
         flag.repeated(25) + QStringLiteral("…") + flag.repeated(24) + QStringLiteral(".pdf")},
        {"a letter keeps its marks at the end", QString(1000, QLatin1Char('a')) + QStringLiteral("e\u0301\u0301.pdf"),
         QString(500, QLatin1Char('a')) + QStringLiteral("…") + QString(493, QLatin1Char('a')) +
             QStringLiteral("e\u0301\u0301.pdf")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(utf8(shown_text::startAndEnd(c.text)), utf8(c.shown));
    }
}

TEST(ShownText, AFileNameShowsWhatDrawsNothingAsItsCodeAfterItIsCut) {
    EXPECT_EQ(utf8(shown_text::fileName(QStringLiteral("invoice\u202Efdp.exe"))), "invoice[U+202E]fdp.exe");
    const QString hidden = QString(1 << 20, QChar(0x200B)) + QStringLiteral(".exe");
    EXPECT_EQ(utf8(shown_text::fileName(hidden)),
              utf8(QStringLiteral("[U+200B]").repeated(500) + QStringLiteral("…") +
                   QStringLiteral("[U+200B]").repeated(496) + QStringLiteral(".exe")));
}

} // namespace
} // namespace velorin
