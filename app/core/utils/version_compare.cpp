/*
 * Compares a remote version text with the running one. `clean` checks and strips both, `parts`
 * splits them into numbers, and the first difference from the left decides. Only a full tie brings
 * in the build numbers, the remote one from after its "+" and the local one from its own argument.
 */
#include "core/utils/version_compare.h"

#include "core/utils/log.h"

#include <QList>
#include <QRegularExpression>

#include <algorithm>
#include <optional>

namespace velorin {

namespace {

// Trimmed, one leading "v" dropped; none unless it is dotted numbers with an
// optional "+build".
std::optional<QString> clean(const QString &text) {
    QString cleaned = text.trimmed();
    if (cleaned.startsWith(QLatin1Char('v')) || cleaned.startsWith(QLatin1Char('V'))) {
        // Space after the "v" goes too, so "v 1.4.2" is read as "1.4.2".
        cleaned = cleaned.mid(1);
        while (!cleaned.isEmpty() && cleaned.front().isSpace()) cleaned.remove(0, 1);
    }
    // The pattern must cover the whole text: "1.4.2-beta" and "1.4." are both refused.
    static const QRegularExpression versionPattern(
        QRegularExpression::anchoredPattern(QStringLiteral(R"(\d+(\.\d+)*(\+\d+)?)")));
    if (!versionPattern.match(cleaned).hasMatch()) return std::nullopt;
    return cleaned;
}

QList<qint64> parts(const QString &cleanVersion) {
    QList<qint64> numbers;
    const QString dotted = cleanVersion.section(QLatin1Char('+'), 0, 0);
    for (const auto &piece : dotted.split(QLatin1Char('.'), Qt::SkipEmptyParts)) {
        bool ok = false;
        const qint64 number = piece.toLongLong(&ok);
        // A number too large for 64 bits counts as 0 but keeps its place, so the numbers after it
        // do not shift.
        numbers.append(ok ? number : 0);
    }
    return numbers;
}

// Joins the digits and skips everything else: "build 57" gives 57. No digits, or too many for 64
// bits, give 0.
qint64 digits(const QString &text) {
    QString only;
    for (const QChar c : text)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) only.append(c);
    bool ok = false;
    const qint64 number = only.toLongLong(&ok);
    return ok ? number : 0;
}

} // namespace

bool VersionCompare::isNewer(const QString &remoteVersion, const QString &currentVersion, const QString &currentBuild) {
    const auto remote = clean(remoteVersion);
    if (!remote) {
        logTagged("[Velorin update]") << QStringLiteral("version.txt is not a version: \"%1\"").arg(remoteVersion);
        return false;
    }
    const auto current = clean(currentVersion);
    const QList<qint64> remoteParts = parts(*remote);
    // An unreadable current version compares as all zeros, so a remote "0.0.1" is newer than it.
    const QList<qint64> currentParts = current ? parts(*current) : QList<qint64>();

    const qsizetype length = std::max(remoteParts.size(), currentParts.size());
    for (qsizetype i = 0; i < length; ++i) {
        // The shorter list is filled up with zeros: "1.4" ties with "1.4.0" and loses to "1.4.1".
        const qint64 r = remoteParts.value(i, 0);
        const qint64 c = currentParts.value(i, 0);
        if (r > c) return true;
        if (r < c) return false;
    }

    const qsizetype plus = remote->lastIndexOf(QLatin1Char('+'));
    // Without a "+" the remote build is 0, which never wins a tie because `digits` gives nothing
    // negative.
    const qint64 remoteBuild = plus < 0 ? 0 : digits(remote->mid(plus + 1));
    const qint64 currentBuildNumber = digits(currentBuild);
    logTagged("[Velorin update]") << QStringLiteral("Comparing builds: %1 vs %2").arg(remoteBuild).arg(currentBuildNumber);
    return remoteBuild > currentBuildNumber;
}

} // namespace velorin
