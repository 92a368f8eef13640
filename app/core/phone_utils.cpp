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
    // From the end: numbers of one country share their first digits, so
    // most differ in the very first one compared.
    qsizetype left = digits.size();
    for (auto c = text.crbegin(); c != text.crend(); ++c) {
        if (*c < QLatin1Char('0') || *c > QLatin1Char('9')) continue;
        if (left == 0 || digits.at(left - 1) != *c) return false;
        --left;
    }
    return left == 0;
}

QString cleanPhoneOrRoomId(const QString &id) {
    return id.startsWith(kGroupPrefix) ? id : digitsOnly(id);
}

QString normalizePhoneLast9(const QString &text) {
    const QString digits = digitsOnly(text);
    return digits.size() > kPhoneTailLength ? digits.right(kPhoneTailLength) : digits;
}

} // namespace velorin
