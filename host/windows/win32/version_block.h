#pragma once

#include <string>

namespace velorin::win32 {

// The ProductVersion of a file's version block ("1.4.2+142"); of the running
// executable when `path` is empty. Empty when the file has none.
std::string ReadProductVersion(const std::wstring &path = {});

} // namespace velorin::win32
