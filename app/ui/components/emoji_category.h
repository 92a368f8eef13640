#pragma once

#include <QString>
#include <QStringList>

#include <array>

namespace velorin {

// The emoji lists that the emoji panel, the reactions picker and the
// keyboard's emoji page share, in this order. Each text is one emoji, which
// may be several code points (a joiner sequence, a flag, a variation form).
class EmojiCategory {
public:
    enum Value { smileys, animals, food, activities, travel, objects, symbols };

    constexpr EmojiCategory(Value value) : m_value(value) {}
    constexpr operator Value() const { return m_value; }

    static constexpr std::array<Value, 7> values() {
        return {smileys, animals, food, activities, travel, objects, symbols};
    }

    // A one-colour glyph standing for the category in the category bars.
    QString icon() const;
    const QStringList &emojis() const;

private:
    Value m_value;
};

} // namespace velorin
