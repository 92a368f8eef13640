#pragma once

#include <string>
#include <vector>

namespace velorin::win32 {

// Windows arguments are UTF-16; the app reads UTF-8. Only the first 32,767
// characters are converted (the longest command line Windows accepts).
// Null, empty or ill-formed text (an unpaired surrogate) gives "".
std::string WideToUtf8(const wchar_t *text);

// The process's arguments after the program path, each as UTF-8. One that
// cannot be converted keeps its place as "", so positions stay meaningful.
std::vector<std::string> ReadLaunchArguments();

} // namespace velorin::win32
