/*
 * Reads a theme's colour and names from one constant table, with the enumeration value itself as
 * the index, so the rows must stay in the enumeration's order and a new value needs its row.
 */
#include "ui/theme/network_theme.h"

#include "l10n/app_localizations.h"

#include <algorithm>

namespace velorin {

namespace {

struct Row {
    QRgb color;
    const char *czechName;
    const char *english;
    const char *czech;
};

// By position.
constexpr Row kRows[] = {
    {0x00000000, "Žádné", "None", "Žádné"},
    {0xFF0D47A1, "modrá", "Blue", "Modrá"},
    {0xFFFFFFFF, "Bílá", "White", "Bílá"},
    {0xFFF44336, "Červená", "Red", "Červená"},
    {0xFF9E9E9E, "Šedá", "Grey", "Šedá"},
    {0xFF4CAF50, "Zelená", "Green", "Zelená"},
    {0xFFFFD700, "Zlatá", "Gold", "Zlatá"},
    {0xFFEC008C, "Růžová", "Pink", "Růžová"},
};

} // namespace

// The number is clamped in 64 bits before it is used as an index: -5 gives `none`, and 4294967297
// gives `pink` instead of wrapping to `basic`.
NetworkTheme NetworkTheme::fromOrdinalClamped(qint64 ordinal) {
    return values()[std::clamp<qint64>(ordinal, none, pink)];
}

QColor NetworkTheme::color() const {
    return QColor::fromRgba(kRows[m_value].color);
}

QString NetworkTheme::label(const AppLocalizations &strings) const {
    return strings.tr2(QString::fromUtf8(kRows[m_value].english), QString::fromUtf8(kRows[m_value].czech));
}

QString NetworkTheme::czechName() const {
    return QString::fromUtf8(kRows[m_value].czechName);
}

} // namespace velorin
