#include "core/phone_utils.h"

#include <gtest/gtest.h>

namespace velorin {
namespace {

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

TEST(PhoneUtils, CleanPhoneOrRoomIdKeepsGroupIds) {
    EXPECT_EQ(cleanPhoneOrRoomId(s("group_Ab-1 2")), s("group_Ab-1 2"));
    EXPECT_EQ(cleanPhoneOrRoomId(s("Group_12")), s("12"));
    EXPECT_EQ(cleanPhoneOrRoomId(s("+420 777 111 222")), s("420777111222"));
}

TEST(PhoneUtils, NormalizePhoneLast9KeepsTheLastNineDigits) {
    EXPECT_EQ(normalizePhoneLast9(s("+420 777 111 222")), s("777111222"));
    EXPECT_EQ(normalizePhoneLast9(s("7771 1122")), s("77711122"));
    EXPECT_EQ(normalizePhoneLast9(s("777111222")), s("777111222"));
    EXPECT_EQ(normalizePhoneLast9(s("")), s(""));
}

} // namespace
} // namespace velorin
