/*
 * Finds link-like text with a loose pattern, and separately decides what may be opened and how an
 * address is shown. The pattern takes a bare "example.com", so a match may still lack a scheme.
 * `normalizeUrl` only adds one, while `openableUrl` also parses the address and can refuse it.
 */
#include "core/utils/link_utils.h"

#include <QRegularExpression>

#include <algorithm>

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

std::optional<QUrl> LinkUtils::openableUrl(const QString &text) {
    static const QRegularExpression schemePattern(QStringLiteral(R"(^([A-Za-z][A-Za-z0-9+.-]*):(.*)$)"),
                                                  QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression portPattern(QStringLiteral(R"(^\d+([/?#].*)?$)"),
                                                QRegularExpression::DotMatchesEverythingOption);
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    QString candidate = trimmed;
    const auto scheme = schemePattern.match(trimmed);
    // "example.com:8080/a" looks like scheme "example.com" with the rest "8080/a"; digits up to
    // the end or a "/", "?" or "#" mark it as a port.
    if (!scheme.hasMatch() || portPattern.match(scheme.captured(2)).hasMatch()) {
        candidate = QStringLiteral("https://") + trimmed;
    } else {
        const QString name = scheme.captured(1).toLower();
        if (name != QLatin1String("http") && name != QLatin1String("https")) return std::nullopt;
        candidate = name + QLatin1Char(':') + scheme.captured(2);
    }
    QUrl url(candidate, QUrl::StrictMode);
    // "https:abc" passes the scheme test but has no host, so it is refused here.
    if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
    return url;
}

QString LinkUtils::displayHost(const QUrl &url) {
    const QString host = url.host(QUrl::FullyEncoded);
    // An IPv6 address is written in brackets, or its colons read as a port.
    if (host.contains(QLatin1Char(':'))) return QLatin1Char('[') + host + QLatin1Char(']');
    return host;
}

QString LinkUtils::displayUrl(const QUrl &url, int restLimit) {
    QString head = url.scheme() + QStringLiteral("://") + displayHost(url);
    if (url.port() != -1) head += QLatin1Char(':') + QString::number(url.port());
    const QString rest = url.toString(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::FullyEncoded);
    if (rest.size() <= restLimit) return head + rest;
    // A limit of 10 keeps 7 characters and the dots; a limit of 3 or less leaves just the dots.
    return head + rest.left(std::max(0, restLimit - 3)) + QStringLiteral("...");
}

QString LinkUtils::normalizeUrl(const QString &url) {
    if (url.startsWith(QLatin1String("http://")) || url.startsWith(QLatin1String("https://"))) return url;
    return QStringLiteral("https://") + url;
}

} // namespace velorin
