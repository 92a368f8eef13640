/*
 * Pins how phone numbers and room ids are reduced to digits, using tables and single examples.
 * Only ASCII digits count, and a room id with the exact group prefix stays as written.
 */
#include "core/phone_utils.h"

#include <gtest/gtest.h>

namespace velorin {
namespace {

// Decodes UTF-8, as the tables hold Arabic-Indic digits that a Latin-1 conversion would turn into
// other characters.
QString s(const char *text) {
    return QString::fromUtf8(text);
}

TEST(PhoneUtils, DigitsOnlyKeepsTheAsciiDigits) {
    const struct {
        const char *in;
        const char *out;
    } cases[] = {
        {"+4 (20) 7-7", "42077"}, {"abc", ""}, {"", ""}, {"٤٢٠ 12", "12"}, {"group_12", "12"},
    };
    for (const auto &c : cases) EXPECT_EQ(digitsOnly(s(c.in)), s(c.out)) << c.in;
}

TEST(PhoneUtils, HasDigitsOfComparesTheAsciiDigitsInOrder) {
    // The digits are compared whole: one more, one fewer or a different last digit is no match,
    // while a text without digits matches an empty string.
    const struct {
        const char *text;
        const char *digits;
        bool has;
    } cases[] = {
        {"+420 (777) 111-222", "420777111222", true}, {"420777111222", "420777111222", true},
        {"4207771112223", "420777111222", false},    {"42077711122", "420777111222", false},
        {"420777111223", "420777111222", false},     {"٤٢٠777111222", "777111222", true},
        {"group_12", "12", true},                     {"abc", "", true},
        {"", "1", false},                             {"1", "", false},
    };
    for (const auto &c : cases) EXPECT_EQ(hasDigitsOf(s(c.text), s(c.digits)), c.has) << c.text << " / " << c.digits;
}

TEST(PhoneUtils, CleanPhoneOrRoomIdKeepsGroupIds) {
    EXPECT_EQ(cleanPhoneOrRoomId(s("group_Ab-1 2")), s("group_Ab-1 2"));
    // The prefix is case-sensitive, so this is treated as a number and loses its letters.
    EXPECT_EQ(cleanPhoneOrRoomId(s("Group_12")), s("12"));
    EXPECT_EQ(cleanPhoneOrRoomId(s("+420 777 111 222")), s("420777111222"));
}

TEST(PhoneUtils, NormalizePhoneLast9KeepsTheLastNineDigits) {
    EXPECT_EQ(normalizePhoneLast9(s("+420 777 111 222")), s("777111222"));
    // Eight digits are fewer than nine, so all of them stay.
    EXPECT_EQ(normalizePhoneLast9(s("7771 1122")), s("77711122"));
    EXPECT_EQ(normalizePhoneLast9(s("777111222")), s("777111222"));
    EXPECT_EQ(normalizePhoneLast9(s("")), s(""));
}

} // namespace
} // namespace velorin
