#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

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

    // What opening a link from a message may open: the text with "https://"
    // in front when it names no scheme (a host with a port names none), an
    // http or https scheme in any case, and nothing else (no "javascript:",
    // "file:" or other scheme), with a host.
    static std::optional<QUrl> openableUrl(const QString &text);
    // The host as the user must see it to judge the link: in full, in its
    // ASCII form, so that look-alike letters show as what they are.
    static QString displayHost(const QUrl &url);
    // Scheme, host and port in full, then the rest (path, query, fragment)
    // cut to `restLimit` characters ending in "...".
    static QString displayUrl(const QUrl &url, int restLimit);
};

} // namespace velorin
