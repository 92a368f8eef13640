#pragma once

#include <QColor>
#include <QString>

#include <array>

namespace velorin {

class AppLocalizations;

// The colour of the animated network behind the screens. The position is
// what the preference "network_theme_ordinal" stores.
class NetworkTheme {
public:
    enum Value { none, basic, white, red, gray, green, gold, pink };

    constexpr NetworkTheme(Value value) : m_value(value) {}
    constexpr operator Value() const { return m_value; }

    static constexpr std::array<Value, 8> values() { return {none, basic, white, red, gray, green, gold, pink}; }
    // Any number picks a theme: below 0 `none`, above 7 `pink`.
    static NetworkTheme fromOrdinalClamped(qint64 ordinal);

    constexpr int ordinal() const { return m_value; }
    // Transparent for `none`: nothing is drawn.
    QColor color() const;
    // The name the user sees, in the UI language of `strings`; `basic` is "Blue".
    QString label(const AppLocalizations &strings) const;
    // The enumeration's own Czech name, which no screen shows.
    QString czechName() const;

private:
    Value m_value;
};

} // namespace velorin
