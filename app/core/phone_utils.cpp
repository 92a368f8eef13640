#include "core/phone_utils.h"

namespace velorin {

namespace {
const QString kGroupPrefix = QStringLiteral("group_");
constexpr qsizetype kPhoneTailLength = 9;
} // namespace

QString digitsOnly(const QString &text) {
    QString digits;
    digits.reserve(text.size());
    for (const QChar c : text)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) digits.append(c);
    return digits;
}

bool hasDigitsOf(QStringView text, QStringView digits) {
    qsizetype matched = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) continue;
        if (matched == digits.size() || digits.at(matched) != c) return false;
        ++matched;
    }
    return matched == digits.size();
}

QString cleanPhoneOrRoomId(const QString &id) {
    return id.startsWith(kGroupPrefix) ? id : digitsOnly(id);
}

QString normalizePhoneLast9(const QString &text) {
    const QString digits = digitsOnly(text);
    return digits.size() > kPhoneTailLength ? digits.right(kPhoneTailLength) : digits;
}

} // namespace velorin
