/*
 * Checks the pair that turns a double into text and back: shortestRealText writes the shortest
 * digits that still name the value, and parseReal reads them or answers nullopt. The first test
 * sends values both ways, the other two feed parseReal alone with malformed text and with numbers
 * outside a double's range.
 */
#include "core/utils/real_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velorin {
namespace {

// Fixed notation holds up to 1e20 and down to 0.000001; 1e21 and 1e-7 switch to an exponent, which
// gets no ".0". The sum 0.1 + 0.2 needs 17 digits, since fewer would read back as another double.
TEST(RealText, ShortestFormWithWholeNumbersKeepingPointZero) {
    const struct {
        double value;
        const char *text;
    } cases[] = {
        {1, "1.0"},          {0.25, "0.25"},    {-3, "-3.0"},        {0.1, "0.1"},   {0, "0.0"},
        {100, "100.0"},      {1e20, "100000000000000000000.0"},      {1e21, "1e+21"}, {1.5e300, "1.5e+300"},
        {0.000001, "0.000001"}, {1e-7, "1e-7"}, {-2.5e-8, "-2.5e-8"}, {0.1 + 0.2, "0.30000000000000004"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"}, {std::numeric_limits<double>::infinity(), "Infinity"},
        {-std::numeric_limits<double>::infinity(), "-Infinity"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(shortestRealText(c.value), QLatin1String(c.text)) << c.text;
        const auto back = parseReal(QLatin1String(c.text));
        ASSERT_TRUE(back.has_value()) << c.text;
        // NaN is unequal to itself, so it needs its own check.
        if (std::isnan(c.value))
            EXPECT_TRUE(std::isnan(*back));
        else
            EXPECT_EQ(*back, c.value) << c.text;
    }
}

TEST(RealText, ParseRealRefusesWhatIsNoNumber) {
    // "inf" and "nan" are refused although "Infinity" and "NaN" are read above: just the spellings
    // that shortestRealText writes count. Spaces may surround a number, as the next check shows,
    // but not split it.
    for (const char *text : {"", " ", "abc", "1,5", "0x10", "1.0.0", "inf", "nan", "--1", "1 2"})
        EXPECT_EQ(parseReal(QLatin1String(text)), std::nullopt) << text;
    EXPECT_EQ(parseReal(QStringLiteral(" +2.5 ")), 2.5);
    EXPECT_EQ(parseReal(QStringLiteral("1e3")), 1000.0);
    EXPECT_EQ(parseReal(QStringLiteral(".5")), 0.5);
}

// A number beyond a real's range reads as the parse of a JSON number does: too
// small is 0 of its sign, too large is no real at all.
TEST(RealText, ParseRealReadsAnUnderflowAsZeroAndRefusesAnOverflow) {
    // The smallest double is about 4.9e-324, and 2e-324 is less than half of it, so it rounds to
    // 0. Exponents too long for an integer type must still land on the right side: zero when
    // negative, refused when positive.
    const struct {
        const char *text;
        std::optional<double> value;
        bool negative = false;
    } cases[] = {
        {"1e-400", 0.0},
        {"-1e-400", 0.0, true},
        {" +2e-324 ", 0.0},
        {"1e-99999999999999999999999", 0.0},
        {".5e-400", 0.0},
        {"0.000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "00000000000000000000001",
         0.0},
        // The smallest real there is still reads as itself.
        {"4.9e-324", 4.9e-324},
        {"1e999", std::nullopt},
        {"-1e999", std::nullopt},
        {"5.e400", std::nullopt},
        {"1e99999999999999999999999", std::nullopt},
    };
    for (const auto &c : cases) {
        const auto read = parseReal(QLatin1String(c.text));
        EXPECT_EQ(read, c.value) << c.text;
        if (read) {
            // 0.0 and -0.0 compare equal, so the check above cannot tell them apart; "-1e-400"
            // must give -0.0.
            EXPECT_EQ(std::signbit(*read), c.negative) << c.text;
        }
    }
}

} // namespace
} // namespace velorin
