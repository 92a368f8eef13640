/*
 * Pins the list of network themes: the place of each in the list, its colour, and its names in
 * English and Czech. One table is walked alongside NetworkTheme::values(), row by row.
 */
#include "l10n/app_localizations.h"
#include "ui/theme/network_theme.h"

#include <gtest/gtest.h>

namespace velorin {
namespace {

TEST(NetworkTheme, EachPositionHasItsColourAndNames) {
    struct Row {
        NetworkTheme::Value value;
        QRgb color;
        const char *english;
        const char *czech;
        // Kept apart from the Czech label because the two differ for basic: "modrá" here, "Modrá"
        // as the label.
        const char *czechName;
    };
    const Row expected[] = {
        {NetworkTheme::none, 0x00000000, "None", "Žádné", "Žádné"},
        {NetworkTheme::basic, 0xFF0D47A1, "Blue", "Modrá", "modrá"},
        {NetworkTheme::white, 0xFFFFFFFF, "White", "Bílá", "Bílá"},
        {NetworkTheme::red, 0xFFF44336, "Red", "Červená", "Červená"},
        {NetworkTheme::gray, 0xFF9E9E9E, "Grey", "Šedá", "Šedá"},
        {NetworkTheme::green, 0xFF4CAF50, "Green", "Zelená", "Zelená"},
        {NetworkTheme::gold, 0xFFFFD700, "Gold", "Zlatá", "Zlatá"},
        {NetworkTheme::pink, 0xFFEC008C, "Pink", "Růžová", "Růžová"},
    };
    // The position is at once the table row, the index in values() and the expected ordinal, so
    // reordering the themes fails here. The bound is written out and has to grow with the table.
    for (int position = 0; position < 8; ++position) {
        const Row &row = expected[position];
        const NetworkTheme theme = NetworkTheme::values()[position];
        SCOPED_TRACE(row.english);
        EXPECT_EQ(theme, row.value);
        EXPECT_EQ(theme.ordinal(), position);
        EXPECT_EQ(theme.color().rgba(), row.color);
        EXPECT_EQ(theme.label(AppLocalizationsEn()), QString::fromUtf8(row.english));
        EXPECT_EQ(theme.label(AppLocalizationsCs()), QString::fromUtf8(row.czech));
        EXPECT_EQ(theme.czechName(), QString::fromUtf8(row.czechName));
    }
    // The "none" theme is fully transparent rather than black, although its red, green and blue
    // are zero as well.
    EXPECT_EQ(NetworkTheme(NetworkTheme::none).color().alpha(), 0);
}

} // namespace
} // namespace velorin
