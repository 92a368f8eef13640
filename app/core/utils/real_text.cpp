#include "core/utils/real_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace velorin {

namespace {

// `positional`: never an exponent, however large or small the magnitude.
QString realText(double value, bool positional) {
    if (std::isnan(value)) return QStringLiteral("NaN");
    if (std::isinf(value)) return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    if (value == 0) return std::signbit(value) ? QStringLiteral("-0.0") : QStringLiteral("0.0");

    // Shortest round-trip digits in scientific form: "d.ddde±XX".
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string scientific(buffer, result.ptr);
    const auto ePos = scientific.find('e');
    const bool negative = scientific.front() == '-';
    std::string digits;
    for (char c : scientific.substr(0, ePos))
        if (c >= '0' && c <= '9') digits += c;
    const int exponent = std::atoi(scientific.c_str() + ePos + 1);

    const double magnitude = std::fabs(value);
    // Appended piece by piece: GCC 12 at -O3 reads `"literal" + std::string`
    // as an overlapping copy of impossible size and warns (-Wrestrict).
    std::string text;
    if (positional || (magnitude >= 1e-6 && magnitude < 1e21)) {
        const int pointAt = exponent + 1; // digits before the decimal point
        if (pointAt <= 0) {
            text.append("0.").append(std::size_t(-pointAt), '0').append(digits);
        } else if (pointAt >= static_cast<int>(digits.size())) {
            text.append(digits).append(std::size_t(pointAt) - digits.size(), '0').append(".0");
        } else {
            text.append(digits, 0, std::size_t(pointAt)).append(1, '.').append(digits, std::size_t(pointAt));
        }
    } else {
        text.append(digits, 0, 1);
        if (digits.size() > 1) text.append(1, '.').append(digits, 1);
        text.append(exponent < 0 ? "e-" : "e+").append(std::to_string(std::abs(exponent)));
    }
    return QString::fromLatin1((negative ? "-" : "") + text);
}

} // namespace

QString shortestRealText(double value) {
    return realText(value, false);
}

QString positionalRealText(double value) {
    return realText(value, true);
}

std::optional<double> parseReal(const QString &text) {
    const QString trimmed = text.trimmed();
    if (trimmed == QLatin1String("NaN")) return std::numeric_limits<double>::quiet_NaN();
    if (trimmed == QLatin1String("Infinity") || trimmed == QLatin1String("+Infinity"))
        return std::numeric_limits<double>::infinity();
    if (trimmed == QLatin1String("-Infinity")) return -std::numeric_limits<double>::infinity();

    // Plain decimal forms only: std::from_chars takes no "inf"/"nan" spellings
    // beyond the ones above and no hexadecimal.
    const std::string latin = trimmed.toStdString();
    const char *begin = latin.data();
    const char *end = begin + latin.size();
    const char *first = begin;
    if (first != end && (*first == '+' || *first == '-')) ++first;
    if (first == end || !((*first >= '0' && *first <= '9') || *first == '.')) return std::nullopt;
    if (*begin == '+') ++begin;
    double value = 0;
    const auto result = std::from_chars(begin, end, value, std::chars_format::general);
    if (result.ptr != end) return std::nullopt;
    if (result.ec == std::errc::result_out_of_range) {
        // A number too small for a real is as near to 0 as a real gets, as
        // a JSON number of that size reads; one too large names no real.
        // The reader says which: it answers an infinity only for the latter.
        if (std::isinf(trimmed.toDouble())) return std::nullopt;
        return latin.front() == '-' ? -0.0 : 0.0;
    }
    if (result.ec != std::errc()) return std::nullopt;
    return value;
}

} // namespace velorin
