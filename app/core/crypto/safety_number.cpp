/*
 * Derives a short comparable text from two public keys by ordering, joining, hashing and grouping.
 */
#include "core/crypto/safety_number.h"

#include <QCryptographicHash>
#include <QStringList>

namespace velorin {

namespace {
constexpr int kGroups = 8;
constexpr int kGroupLength = 4;
} // namespace

QString computeSafetyNumber(const QString &firstPublicKey, const QString &secondPublicKey) {
    // Ordering first makes the result symmetric: "A", "B" and "B", "A" both hash "A|B".
    const bool inOrder = firstPublicKey < secondPublicKey;
    const QString joined = inOrder ? firstPublicKey + QLatin1Char('|') + secondPublicKey
                                   : secondPublicKey + QLatin1Char('|') + firstPublicKey;
    const QString digits = QString::fromLatin1(
        QCryptographicHash::hash(joined.toUtf8(), QCryptographicHash::Sha256).toHex());
    QStringList groups;
    // Takes the first 32 of the digest's 64 hex digits; group 1 starts at digit 4.
    for (int i = 0; i < kGroups; ++i) groups.append(digits.mid(i * kGroupLength, kGroupLength));
    return groups.join(QLatin1Char(' '));
}

} // namespace velorin
