/*
 * Pins the Czech texts that WireText puts on the wire and the way back from them: parsing a call
 * summary, telling a placeholder from ordinary text, knowing a sticker by its path and translating
 * a text for display. The wire stays Czech whatever language is shown, so a changed literal here
 * means a changed message format. Most tests walk a table whose rows are independent, and a
 * failing row prints its own input.
 */
#include "l10n/app_localizations.h"
#include "models/wire_text.h"

#include <gtest/gtest.h>

namespace velorin {
namespace {

// The literals hold emoji and Czech letters in UTF-8; read as Latin-1, each of their bytes would
// become a character of its own.
QString s(const char *text) {
    return QString::fromUtf8(text);
}

TEST(WireText, FixedAndCountedTexts) {
    EXPECT_EQ(WireText::photoCount(3), s("📷 3 fotek"));
    EXPECT_EQ(WireText::videoCount(12), s("🎥 12 videí"));
    EXPECT_EQ(WireText::gifCount(2), s("👾 2 GIFů"));
    EXPECT_EQ(WireText::itemCount(5), s("📷 5 položek"));
    EXPECT_EQ(WireText::fileNamed(s("smlouva.pdf")), s("📄 smlouva.pdf"));
    // An empty name is still a name and leaves the bare prefix, while the missing one below yields
    // the generic word.
    EXPECT_EQ(WireText::fileNamed(QString()), s("📄 "));
    EXPECT_EQ(WireText::fileNamed(std::nullopt), s("📄 Soubor"));
    EXPECT_EQ(WireText::location(), s("[📍 Poloha]"));
    EXPECT_EQ(WireText::sticker(), s("🧑 Samolepka"));
}

TEST(WireText, CallSummaries) {
    EXPECT_EQ(WireText::callSummary(true, 75, false), s("Hovor ukončen|audio|75"));
    // A missed call drops the number: 75 goes in, but the text ends after the kind.
    EXPECT_EQ(WireText::callSummary(false, 75, true), s("Zmeškaný hovor|video"));

    using Summary = WireText::CallSummary;
    // A summary holds the number, then whether the call was missed, then whether it was video. A
    // number too large to hold gives 0 and the row still parses, whereas an empty third field, a
    // fourth field or a kind in capitals rejects the whole text.
    const struct {
        const char *text;
        std::optional<Summary> summary;
    } cases[] = {
        {"  Zmeškaný hovor|video \n", Summary{0, true, true}},
        {"Hovor ukončen|audio", Summary{0, false, false}},
        {"Hovor ukončen|video|75", Summary{75, false, true}},
        {"Hovor ukončen|audio|0075", Summary{75, false, false}},
        {"Hovor ukončen|audio|99999999999999999999", Summary{0, false, false}},
        {"Hovor ukončen|AUDIO|75", std::nullopt},
        {"Hovor skončen|audio|75", std::nullopt},
        {"Hovor ukončen|audio|75|1", std::nullopt},
        {"Hovor ukončen|audio|75\nx", std::nullopt},
        {"Hovor ukončen|audio|", std::nullopt},
    };
    for (const auto &c : cases) EXPECT_EQ(WireText::parseCallSummary(s(c.text)), c.summary) << c.text;
}

TEST(WireText, Placeholders) {
    // The counted form needs digits and then a single word, so "📷 fotek" and "📷 3 dvě slova" fail.
    const struct {
        const char *text;
        bool placeholder;
    } cases[] = {
        {"  📷 Fotka  ", true}, {"🎥 Video", true},    {"🎤 Audio", true},     {"🎤 Hlasová zpráva", true},
        {"📄 Soubor", true},    {"[📍 Poloha]", true}, {"🧑 Samolepka", true}, {"📷 3 fotek", true},
        {"🎥 2 videí", true},   {"👾 4 GIFů", true},   {"📷 5 položek", true}, {"👾 GIF", false},
        {"📄 smlouva.pdf", false}, {"📷 fotek", false}, {"📷 3 dvě slova", false}, {"Ahoj", false},
        {"📷 Photo", false},
    };
    for (const auto &c : cases) EXPECT_EQ(WireText::isPlaceholder(s(c.text)), c.placeholder) << c.text;
}

TEST(WireText, StickerFilesAreKnownByTheirLastPathSegment) {
    // Both slashes separate segments, even mixed in one path, and the prefix must begin the last
    // segment.
    const struct {
        const char *path;
        bool sticker;
    } cases[] = {
        {R"(C:\Users\eva\AppData\Local\Temp\velorin_sticker_12.png)", true},
        {"/tmp/velorin_sticker_3.webp", true},
        {"velorin_sticker_x", true},
        {R"(C:/tmp\mix/velorin_sticker_1.png)", true},
        {"/tmp/velorin_sticker_dir/image.png", false},
        {R"(C:\velorin_sticker_dir\image.png)", false},
        {"/tmp/my_velorin_sticker_1.png", false},
    };
    for (const auto &c : cases) EXPECT_EQ(WireText::isStickerFile(s(c.path)), c.sticker) << c.path;
}

TEST(WireText, LocalizeInBothLanguages) {
    // No value means there is no translation. The emoji picks the wording and the word after the
    // count is ignored, so "👾 4 cokoli" becomes "👾 4 GIFs". The count is read as a number: 007
    // comes out as 7, and one that overflows gives no translation.
    const struct {
        const char *wire;
        std::optional<const char *> english;
        std::optional<const char *> czech;
    } cases[] = {
        {" 📷 Fotka ", "📷 Photo", "📷 Fotka"},
        {"🎥 Video", "🎥 Video", "🎥 Video"},
        {"🎤 Audio", "🎤 Audio", "🎤 Audio"},
        {"🎤 Hlasová zpráva", "🎤 Voice message", "🎤 Hlasová zpráva"},
        {"📄 Soubor", "📄 File", "📄 Soubor"},
        {"👾 GIF", "👾 GIF", "👾 GIF"},
        {"[📍 Poloha]", "[📍 Location]", "[📍 Poloha]"},
        {"📷 3 fotek", "📷 3 photos", "📷 3 fotek"},
        {"📷 007 fotek", "📷 7 photos", "📷 7 fotek"},
        {"📷 5 položek", "📷 5 photos", "📷 5 fotek"},
        {"🎥 2 videí", "🎥 2 videos", "🎥 2 videí"},
        {"👾 4 GIFů", "👾 4 GIFs", "👾 4 GIFů"},
        {"👾 4 cokoli", "👾 4 GIFs", "👾 4 GIFů"},
        {"📷 99999999999999999999 fotek", std::nullopt, std::nullopt},
        {"🧑 Samolepka", std::nullopt, std::nullopt},
        {"📄 smlouva.pdf", std::nullopt, std::nullopt},
        {"Ahoj", std::nullopt, std::nullopt},
    };
    for (const auto &c : cases) {
        const auto english = WireText::localize(s(c.wire), AppLocalizationsEn());
        const auto czech = WireText::localize(s(c.wire), AppLocalizationsCs());
        EXPECT_EQ(english, c.english ? std::optional(s(*c.english)) : std::nullopt) << c.wire;
        EXPECT_EQ(czech, c.czech ? std::optional(s(*c.czech)) : std::nullopt) << c.wire;
    }
}

} // namespace
} // namespace velorin
