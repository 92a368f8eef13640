/*
 * Checks four settings helpers against the system state they read or change. Autostart and consent
 * work on the current user's real registry, so those tests set the values they need and delete
 * them again at the end. Screenshot blocking and the accent colour take the system function as a
 * parameter, which lets fakes record calls or choose the answer.
 */
#include "win32/facilities/consent_store.h"
#include "win32/facilities/run_key_autostart.h"
#include "win32/facilities/screenshot_blocking.h"
#include "win32/facilities/system_accent.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velorin::win32 {
namespace {

// Any failure reads as "<absent>", including a value of another type than REG_SZ or one too long
// for the buffer.
std::wstring RunValue() {
    wchar_t value[512] = {};
    DWORD size = sizeof(value);
    if (RegGetValueW(HKEY_CURRENT_USER, RunKeyAutostart::kRunKey, RunKeyAutostart::kValueName, RRF_RT_REG_SZ,
                     nullptr, value, &size) != ERROR_SUCCESS)
        return L"<absent>";
    return value;
}

TEST(RunKeyAutostart, WritesTheQuotedPathWithTheTrayArgumentReadsItBackAndRemovesIt) {
    const RunKeyAutostart autostart(HKEY_CURRENT_USER, L"C:\\Program Files\\Velorin\\velorin.exe");
    // Clears what an earlier run may have left, so the test starts from a known state.
    ASSERT_TRUE(autostart.SetEnabled(false));
    EXPECT_FALSE(autostart.IsEnabled());

    ASSERT_TRUE(autostart.SetEnabled(true));
    EXPECT_EQ(RunValue(), L"\"C:\\Program Files\\Velorin\\velorin.exe\" --start-in-tray");
    EXPECT_TRUE(autostart.IsEnabled());

    // A value that starts something else, or this program without the tray, is not this setting.
    const RunKeyAutostart elsewhere(HKEY_CURRENT_USER, L"C:\\Other\\velorin.exe");
    EXPECT_FALSE(elsewhere.IsEnabled());
    // An array rather than a pointer, so that sizeof gives the size in bytes with the terminator,
    // as the registry call needs.
    const wchar_t unquoted[] = L"C:\\Program Files\\Velorin\\velorin.exe --start-in-tray";
    RegSetKeyValueW(HKEY_CURRENT_USER, RunKeyAutostart::kRunKey, RunKeyAutostart::kValueName, REG_SZ, unquoted,
                    sizeof(unquoted));
    EXPECT_FALSE(autostart.IsEnabled());

    ASSERT_TRUE(autostart.SetEnabled(false));
    EXPECT_EQ(RunValue(), L"<absent>");
    // Switching off when no value exists still succeeds.
    EXPECT_TRUE(autostart.SetEnabled(false));
}

TEST(ConsentStore, ReadsTheUsersChoiceForEachDevice) {
    const wchar_t *base = L"Software\\Microsoft\\Windows\\CurrentVersion\\CapabilityAccessManager\\ConsentStore\\";
    struct Case {
        const wchar_t *value;  // null: absent
        Consent consent;
    };
    const Case cases[] = {{L"Allow", Consent::Allowed}, {L"Deny", Consent::Denied}, {nullptr, Consent::NotSet},
                          {L"Prompt", Consent::NotSet}};
    for (auto [device, name] : {std::pair{ConsentDevice::Microphone, L"microphone"},
                                std::pair{ConsentDevice::Camera, L"webcam"}}) {
        const std::wstring key = std::wstring(base) + name;
        for (const Case &each : cases) {
            // Deleted before each case so that the null case really finds no value instead of the
            // one from the case before.
            RegDeleteKeyValueW(HKEY_CURRENT_USER, key.c_str(), L"Value");
            if (each.value)
                RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), L"Value", REG_SZ, each.value,
                                static_cast<DWORD>((wcslen(each.value) + 1) * sizeof(wchar_t)));
            EXPECT_EQ(ReadConsent(HKEY_CURRENT_USER, device), each.consent);
        }
        RegDeleteKeyValueW(HKEY_CURRENT_USER, key.c_str(), L"Value");
    }
}

std::vector<DWORD> s_affinities;
// What the fake reports back; a test sets it to FALSE to play a refusal by the system.
BOOL s_affinityResult = TRUE;
BOOL WINAPI RecordAffinity(HWND, DWORD affinity) {
    s_affinities.push_back(affinity);
    return s_affinityResult;
}

TEST(ScreenshotBlocking, ExcludesTheWindowFromCaptureOnlyWhereTheSystemCan) {
    s_affinities.clear();
    s_affinityResult = TRUE;
    const ScreenshotBlocking older(RecordAffinity, 18363);
    EXPECT_FALSE(older.IsSupported());
    EXPECT_EQ(older.SetBlocking(nullptr, true), BlockingResult::Unsupported);
    // An unsupported build must be turned down before the system function is called at all.
    EXPECT_TRUE(s_affinities.empty());

    const ScreenshotBlocking current(RecordAffinity, 19041);
    EXPECT_TRUE(current.IsSupported());
    EXPECT_EQ(current.SetBlocking(nullptr, true), BlockingResult::Applied);
    EXPECT_EQ(current.SetBlocking(nullptr, false), BlockingResult::Applied);
    // The order is that of the two calls: 0x11 for blocking, then WDA_NONE for lifting it.
    EXPECT_EQ(s_affinities, (std::vector<DWORD>{0x11, WDA_NONE}));

    s_affinityResult = FALSE;
    EXPECT_EQ(current.SetBlocking(nullptr, true), BlockingResult::Failed);
}

TEST(SystemAccent, IsTheColourWithoutItsGlassAlphaOrNoneWhenNotTold) {
    // The top byte is dropped: 0xC40078D7 becomes 0x0078D7. The lambdas capture nothing, so they
    // can stand in for a plain function.
    EXPECT_EQ(ReadAccentColour([](DWORD *colour, BOOL *) -> HRESULT {
                  *colour = 0xC40078D7;
                  return S_OK;
              }),
              std::optional<uint32_t>(0x0078D7));
    EXPECT_EQ(ReadAccentColour([](DWORD *, BOOL *) -> HRESULT { return E_FAIL; }), std::nullopt);
}

} // namespace
} // namespace velorin::win32
