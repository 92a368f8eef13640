/*
 * Pins down how WideToUtf8 treats missing, ill-formed and overlong text: the first two give an
 * empty string, the last is cut.
 */
#include "win32/launch_arguments.h"

#include <gtest/gtest.h>

#include <string>

namespace velorin::win32 {
namespace {

TEST(WideToUtf8, NullAndEmptyGiveEmptyText) {
    EXPECT_EQ(WideToUtf8(nullptr), "");
    EXPECT_EQ(WideToUtf8(L""), "");
}

// The three characters take 2, 3 and 4 bytes; the emoji is a surrogate pair in UTF-16.
TEST(WideToUtf8, ConvertsEveryPlaneToItsUtf8Bytes) {
    // z with caron, the euro sign and an emoji outside the basic plane.
    EXPECT_EQ(WideToUtf8(L"\u017E\u20AC\U0001F600"), "\xC5\xBE\xE2\x82\xAC\xF0\x9F\x98\x80");
    EXPECT_EQ(WideToUtf8(L"b c"), "b c");
}

TEST(WideToUtf8, IllFormedTextGivesEmptyText) {
    const wchar_t unpairedHigh[] = {0xD800, L'x', 0};
    const wchar_t unpairedLow[] = {L'a', 0xDC00, 0};
    EXPECT_EQ(WideToUtf8(unpairedHigh), "");
    EXPECT_EQ(WideToUtf8(unpairedLow), "");
}

// The limit counts input characters, not bytes: 32767 euro signs still give 98301 bytes.
TEST(WideToUtf8, ConvertsOnlyTheFirst32767Characters) {
    const std::wstring longText(40000, L'a');
    EXPECT_EQ(WideToUtf8(longText.c_str()), std::string(32767, 'a'));
    const std::wstring euros(40000, L'\u20AC');
    EXPECT_EQ(WideToUtf8(euros.c_str()).size(), 32767u * 3);
}

} // namespace
} // namespace velorin::win32
