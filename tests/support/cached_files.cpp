/*
 * Prepares files for tests of the media cache: one stored through the cache itself, and a path
 * that cannot be deleted as a file.
 */
#include "support/cached_files.h"

#include "data/local/media_cache.h"
#include "support/wait_for.h"

#include <QDir>
#include <QFile>

namespace velorin::test {

QString cacheNewFile(MediaCache &cache, const QString &key, const QString &scratchFolder) {
    QString name = key;
    // Changes `name` in place, which is why it is a copy: key "a:b" gives "source-a_b".
    const QString source = QDir(scratchFolder).filePath(QStringLiteral("source-") + name.replace(QLatin1Char(':'), QLatin1Char('_')));
    QFile file(source);
    // 7 is the length of "picture"; a short write answers empty, just as a failed caching does.
    if (!QDir().mkpath(scratchFolder) || !file.open(QIODevice::WriteOnly) || file.write("picture") != 7) return {};
    // Writes out the buffered bytes before the cache reads the file.
    file.close();
    const auto path = test::waitFor(cache.cacheLocalFile(QStringLiteral("jpg"), key, source));
    return path.value_or(QString());
}

bool makeUndeletable(const QString &path) {
    if (QFile::exists(path) && !QFile::remove(path)) return false;
    if (!QDir().mkpath(path)) return false;
    QFile inside(QDir(path).filePath(QStringLiteral("inside")));
    return inside.open(QIODevice::WriteOnly) && inside.write("kept") == 4;
}

} // namespace velorin::test
