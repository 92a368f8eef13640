/*
 * Checks that visibleReceivedText leaves readable text alone and replaces characters that reorder,
 * hide or break it with their code in brackets. A table pairs each received text with the form to
 * be shown, from plain names and emoji to lone surrogates and the empty string.
 */
#include "core/utils/received_text.h"

#include <gtest/gtest.h>

namespace velorin {
namespace {

TEST(ReceivedText, DirectionControlsAndInvisibleCharactersAreShownAsTheirCodes) {
    const struct {
        const char *name;
        // UTF-16 literals let a case hold half a surrogate pair, which valid UTF-8 cannot. The
        // lone surrogate's literal is split in two because the "b" after it would otherwise be
        // read as another hex digit of the escape.
        const char16_t *received;
        // Codes have at least four hex digits, so a line feed is [U+000A]. A surrogate pair counts
        // as one character: the tag character takes two units but gives the single code [U+E0041].
        const char16_t *shown;
    } cases[] = {
        {"a plain name stays", u"Report 2026.pdf", u"Report 2026.pdf"},
        {"letters of every script stay", u"Příloha – שלום – 報告.pdf", u"Příloha – שלום – 報告.pdf"},
        {"emoji stay", u"dovolená 🏖.jpg", u"dovolená 🏖.jpg"},
        {"right-to-left override", u"invoice\u202Efdp.exe", u"invoice[U+202E]fdp.exe"},
        {"zero-width space", u"pay\u200Bment.pdf", u"pay[U+200B]ment.pdf"},
        {"embeddings, marks and isolates",
         u"\u202Aa\u202Bb\u202Cc\u202Dd\u200Ee\u200Ff\u061Cg\u2066h\u2067i\u2068j\u2069.txt",
         u"[U+202A]a[U+202B]b[U+202C]c[U+202D]d[U+200E]e[U+200F]f[U+061C]g[U+2066]h[U+2067]i[U+2068]j[U+2069].txt"},
        {"joiners, word joiner, byte order mark and soft hyphen", u"a\u200Cb\u200Dc\u2060d\uFEFFe\u00ADf.doc",
         u"a[U+200C]b[U+200D]c[U+2060]d[U+FEFF]e[U+00AD]f.doc"},
        {"control characters and line separators", u"a\nb\tc\u0085d\u2028e\u2029f\u007F.txt",
         u"a[U+000A]b[U+0009]c[U+0085]d[U+2028]e[U+2029]f[U+007F].txt"},
        {"Hangul fillers and a variation selector", u"a\u3164b\u115Fc\uFE0F.zip", u"a[U+3164]b[U+115F]c[U+FE0F].zip"},
        {"a tag character beyond the first plane", u"a\U000E0041b.pdf", u"a[U+E0041]b.pdf"},
        {"a lone surrogate", u"a\xD800" "b.pdf", u"a[U+D800]b.pdf"},
        {"nothing but controls", u"\u202E\u202E", u"[U+202E][U+202E]"},
        {"empty", u"", u""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(visibleReceivedText(QString::fromUtf16(c.received)).toStdString(),
                  QString::fromUtf16(c.shown).toStdString());
    }
}

} // namespace
} // namespace velorin
