/*
 * Checks that a window's title bar follows the user's app theme, both on opening and on a colour
 * change. RecordAttribute stands in for the real attribute setter and stores each call in s_calls,
 * which the tests read back. The theme comes from the current user's registry, so the fixture
 * deletes that value before and after each test. The registry value and s_calls are shared state,
 * so a test clears old calls before the step it measures.
 */
#include "stub_engine.h"

#include "win32/title_bar_theme.h"
#include "win32/win32_window.h"

#include <gtest/gtest.h>

#include <vector>

namespace velorin::win32 {
namespace {

constexpr const wchar_t *kPersonalize = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

struct AttributeCall {
    DWORD attribute;
    BOOL value;
};
// At namespace scope because the setter is a plain function and has no object to record into.
std::vector<AttributeCall> s_calls;

HRESULT WINAPI RecordAttribute(HWND, DWORD attribute, LPCVOID value, DWORD size) {
    EXPECT_EQ(size, sizeof(BOOL));
    s_calls.push_back({attribute, *static_cast<const BOOL *>(value)});
    return S_OK;
}

class TitleBarTheme : public testing::Test {
protected:
    void SetUp() override {
        s_calls.clear();
        SetTitleBarAttributeSetter(RecordAttribute);
        RegDeleteKeyValueW(HKEY_CURRENT_USER, kPersonalize, L"AppsUseLightTheme");
    }
    void TearDown() override {
        SetTitleBarAttributeSetter(nullptr);
        RegDeleteKeyValueW(HKEY_CURRENT_USER, kPersonalize, L"AppsUseLightTheme");
    }
    // Static, so that the captureless lambdas in the case table can call it. A failed ASSERT here
    // leaves only this function, not the calling test.
    static void SetDword(DWORD value) {
        ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kPersonalize, L"AppsUseLightTheme", REG_DWORD, &value,
                                  sizeof(value)),
                  ERROR_SUCCESS);
    }
};

TEST_F(TitleBarTheme, FollowsTheUsersAppThemeWhenTheWindowOpens) {
    struct Case {
        const char *setting;
        void (*apply)();
        std::vector<BOOL> darkModeCalls;
    };
    // A missing value or one of the wrong type sets no attribute at all. The DWORD means light,
    // the attribute dark, so 0 gives TRUE and 1 gives FALSE.
    const Case cases[] = {
        {"absent", [] {}, {}},
        {"REG_SZ 0",
         [] {
             const wchar_t text[] = L"0";
             RegSetKeyValueW(HKEY_CURRENT_USER, kPersonalize, L"AppsUseLightTheme", REG_SZ, text, sizeof(text));
         },
         {}},
        {"DWORD 0", [] { SetDword(0); }, {TRUE}},
        {"DWORD 1", [] { SetDword(1); }, {FALSE}},
    };
    for (const Case &each : cases) {
        // Removes what the previous case wrote; each case then opens a new window, since opening
        // is what applies the setting.
        RegDeleteKeyValueW(HKEY_CURRENT_USER, kPersonalize, L"AppsUseLightTheme");
        each.apply();
        s_calls.clear();
        StubEngineEmbedding embedding;
        Win32Window window(embedding);
        ASSERT_TRUE(window.Open(L"velorin", POINT{10, 10}, SIZE{320, 240})) << each.setting;
        std::vector<BOOL> values;
        for (const AttributeCall &call : s_calls) {
            EXPECT_EQ(call.attribute, kUseImmersiveDarkMode);
            values.push_back(call.value);
        }
        EXPECT_EQ(values, each.darkModeCalls) << each.setting;
    }
}

TEST_F(TitleBarTheme, AppliesTheNewSettingWhenTheColourModeChanges) {
    SetDword(1);
    StubEngineEmbedding embedding;
    Win32Window window(embedding);
    ASSERT_TRUE(window.Open(L"velorin", POINT{10, 10}, SIZE{320, 240}));
    SetDword(0);
    // Drops the FALSE recorded on opening, so the single call left must come from the message.
    s_calls.clear();
    SendMessageW(window.GetHandle(), WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0);
    ASSERT_EQ(s_calls.size(), 1u);
    EXPECT_EQ(s_calls[0].value, TRUE);
}

} // namespace
} // namespace velorin::win32
