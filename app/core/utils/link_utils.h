#pragma once

#include <QString>
#include <QStringList>

class QRegularExpression;

namespace velorin {

// Finds web links in message text and makes them openable.
class LinkUtils {
public:
    LinkUtils() = delete;

    // Case-insensitive; "\w" means ASCII letters, digits and "_". The message
    // bubble marks links with the same pattern.
    static const QRegularExpression &linkRegex();
    // Every match, in order, without overlaps.
    static QStringList extractLinks(const QString &text);
    // "https://" in front unless the url starts with "http://" or "https://"
    // exactly as written here.
    static QString normalizeUrl(const QString &url);
};

} // namespace velorin
