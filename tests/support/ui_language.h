#pragma once

#include <QLocale>

namespace velorin::test {

// The system locale comes from the environment a process starts with, so a
// test that checks what static code words in one UI language runs in a
// child process of this test program started in that language. In the
// child this answers whether `language` is the one it was started in (the
// test's checks follow); in the parent it runs the child, expects it to pass
// and answers false.
bool runsInUiLanguage(QLocale::Language language);

// The same for the screen's device pixel ratio, which Qt reads from the
// environment once, when the application starts.
bool runsAtPixelRatio(int ratio);

// Set in such a child; a test program without it runs with a neutral
// system locale, whatever the machine's.
inline constexpr const char *kUiLanguageVariable = "VELORIN_TEST_UI_LANGUAGE";
inline constexpr const char *kPixelRatioVariable = "VELORIN_TEST_PIXEL_RATIO";

} // namespace velorin::test
