#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace velorin {

// How a list of file paths is kept in one text column of the media outbox: a
// JSON array of texts, so that any character of a path, "," among them,
// survives. Rows written before the array form hold the paths joined with
// ","; they are still read.
class OutboxPathList {
public:
    OutboxPathList() = delete;

    static QString encode(const QStringList &paths);
    // Empty paths are dropped; no text is no paths.
    static QStringList decode(const std::optional<QString> &stored);
};

} // namespace velorin
