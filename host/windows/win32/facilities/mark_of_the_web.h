#pragma once

#include <string>

namespace velorin::win32 {

enum class MarkResult { Marked, NoStreams, Failed };

// Marks a downloaded file as coming from the internet (zone 3) in its
// Zone.Identifier stream, so Windows warns before running or opening it
// with rights. A file system without named streams (FAT, some network
// shares) has no place for the mark; nothing else is written then.
MarkResult MarkAsDownloaded(const std::wstring &path);

inline constexpr const char *kZoneIdentifierText = "[ZoneTransfer]\r\nZoneId=3\r\n";

} // namespace velorin::win32
