#pragma once

#include <QString>

namespace velorin {

// A user is known by the digits of the phone number; a group by an id that
// begins with "group_". Every id from outside goes through these before it is
// compared or stored.

// Only the ASCII digits 0 to 9 stay.
QString digitsOnly(const QString &text);

// Whether `digitsOnly(text)` is `digits`, without building it: the main
// screen compares every chat of a long list with the own number on each
// keystroke of a search.
bool hasDigitsOf(QStringView text, QStringView digits);

// A "group_" id unchanged (case-sensitive), anything else reduced to digits.
QString cleanPhoneOrRoomId(const QString &id);

// The digits, and of more than nine only the last nine, so that a number typed
// with a country prefix names the same contact as one typed without.
QString normalizePhoneLast9(const QString &text);

} // namespace velorin
