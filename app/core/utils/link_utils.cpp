#include "core/utils/link_utils.h"

#include <QRegularExpression>

namespace velorin {

const QRegularExpression &LinkUtils::linkRegex() {
    static const QRegularExpression pattern(
        QStringLiteral(R"((?:https?://)?(?:www\.)?[\w-]{1,256}\.[a-z]{2,10}\b(?:[-a-zA-Z0-9@:%_+.~#?&/=]*))"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

QStringList LinkUtils::extractLinks(const QString &text) {
    QStringList links;
    auto matches = linkRegex().globalMatch(text);
    while (matches.hasNext()) links.append(matches.next().captured(0));
    return links;
}

QString LinkUtils::normalizeUrl(const QString &url) {
    if (url.startsWith(QLatin1String("http://")) || url.startsWith(QLatin1String("https://"))) return url;
    return QStringLiteral("https://") + url;
}

} // namespace velorin
