#pragma once

#include <QString>

namespace velorin {
class MediaCache;
} // namespace velorin

namespace velorin::test {

// A new file copied into `cache` under `key` as a photo, its source written
// in `scratchFolder`; answers the cached path, empty when nothing was cached.
QString cacheNewFile(MediaCache &cache, const QString &key, const QString &scratchFolder);

// Puts a folder with a file in it where the file `path` was: no deletion
// of a file removes it, even one run by root, whom permissions do not stop.
// Answers whether it is in place.
bool makeUndeletable(const QString &path);

} // namespace velorin::test
