#pragma once

#include <QList>
#include <QString>

#include <initializer_list>
#include <optional>
#include <utility>

namespace velorin {

// Who reacted how: the reacting user's phone ("me" for the own user) to the
// reaction. Keeps the order in which users first reacted, which is the order
// the stored form is written in; equality ignores that order.
class ReactionsMap {
public:
    using Entry = std::pair<QString, QString>;

    ReactionsMap() = default;
    // A repeated key keeps its first place and its last value.
    ReactionsMap(std::initializer_list<Entry> entries);

    bool isEmpty() const { return m_entries.isEmpty(); }
    qsizetype size() const { return m_entries.size(); }
    bool contains(const QString &user) const;
    std::optional<QString> value(const QString &user) const;

    // A new user goes to the end; a known one keeps its place.
    void set(const QString &user, const QString &reaction);
    void remove(const QString &user);

    const QList<Entry> &entries() const { return m_entries; }
    QList<Entry>::const_iterator begin() const { return m_entries.cbegin(); }
    QList<Entry>::const_iterator end() const { return m_entries.cend(); }

    friend bool operator==(const ReactionsMap &a, const ReactionsMap &b);

private:
    QList<Entry> m_entries;
};

} // namespace velorin
