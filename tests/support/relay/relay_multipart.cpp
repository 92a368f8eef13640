/*
 * Splits a multipart/form-data body into its parts in one forward pass. The boundary comes from
 * the Content-Type header, and each part's name and optional file name come from its own headers.
 * A fault found on the way rejects the whole body, so the caller never gets half a form.
 */
#include "support/relay/relay_multipart.h"

#include <QRegularExpression>

namespace velorin::test {

namespace {

std::optional<QByteArray> boundaryOf(const QByteArray &contentType) {
    static const QRegularExpression pattern(QStringLiteral(R"re(boundary="?([^";]+)"?)re"),
                                            QRegularExpression::CaseInsensitiveOption);
    const auto match = pattern.match(QString::fromLatin1(contentType));
    if (!contentType.toLower().startsWith("multipart/form-data") || !match.hasMatch()) return std::nullopt;
    return match.captured(1).toLatin1();
}

std::optional<QString> dispositionValue(const QString &headers, const char *key) {
    // The key must follow the start, a semicolon or white space; otherwise a search for "name"
    // would also match the end of "filename".
    const QRegularExpression pattern(QStringLiteral(R"re((?:^|[;\s])%1="([^"]*)")re").arg(QLatin1String(key)),
                                     QRegularExpression::CaseInsensitiveOption);
    const auto match = pattern.match(headers);
    if (!match.hasMatch()) return std::nullopt;
    return match.captured(1);
}

} // namespace

std::optional<std::vector<RelayFormPart>> parseMultipartForm(const QByteArray &contentType, const QByteArray &body) {
    const auto boundary = boundaryOf(contentType);
    if (!boundary) return std::nullopt;
    const QByteArray delimiter = "--" + *boundary;
    const QByteArray separator = "\r\n" + delimiter;
    qsizetype at = body.indexOf(delimiter);
    if (at < 0) return std::nullopt;
    at += delimiter.size();

    std::vector<RelayFormPart> parts;
    while (true) {
        // Here `at` stands just behind a delimiter: "--" ends the form, and a line end starts
        // another part. With boundary "b", the body "--b\r\nH\r\n\r\nhi\r\n--b--" moves `at` from
        // 3 to 17, giving one part with the data "hi".
        if (body.mid(at, 2) == "--") return parts;
        if (body.mid(at, 2) != "\r\n") return std::nullopt;
        const qsizetype headersEnd = body.indexOf("\r\n\r\n", at + 2);
        if (headersEnd < 0) return std::nullopt;
        const QString headers = QString::fromUtf8(body.mid(at + 2, headersEnd - at - 2));
        const qsizetype dataStart = headersEnd + 4;
        // The line end before a delimiter belongs to the separator, not to the data, so an empty
        // part gives dataEnd equal to dataStart.
        const qsizetype dataEnd = body.indexOf(separator, dataStart);
        if (dataEnd < 0) return std::nullopt;
        const auto name = dispositionValue(headers, "name");
        if (!name) return std::nullopt;
        parts.push_back(RelayFormPart{*name, dispositionValue(headers, "filename"), body.mid(dataStart, dataEnd - dataStart)});
        at = dataEnd + separator.size();
    }
}

} // namespace velorin::test
