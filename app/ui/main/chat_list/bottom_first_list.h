#pragma once

#include <QList>

#include <utility>

namespace velorin {

// A list indexed from the top that keeps its items bottom first underneath.
// The chat list changes almost only near its top (a chat with a new message
// comes up, its old row leaves): taking rows in or out there moves only the
// few rows above, and a row joining at the very top is appended, where a
// plain list would move (or reallocate) the tens of thousands below.
template <typename T>
class BottomFirstList {
public:
    // Room kept above the top: rows joining there while others leave (a
    // chat coming up leaves its old row behind for a moment) never make the
    // whole list move to a larger block.
    static constexpr qsizetype kTopRoom = 64;

    qsizetype size() const { return m_items.size(); }
    bool isEmpty() const { return m_items.isEmpty(); }
    const T &at(qsizetype index) const { return m_items.at(stored(index)); }
    T &operator[](qsizetype index) { return m_items[stored(index)]; }

    // Replaces the items by `items`, given top first.
    template <typename Items, typename Make>
    void assign(const Items &items, Make make) {
        m_items.clear();
        m_items.reserve(items.size() + kTopRoom);
        for (auto item = items.crbegin(); item != items.crend(); ++item) m_items.append(make(*item));
    }
    void insert(qsizetype index, T item) { m_items.insert(size() - index, std::move(item)); }
    // Puts `count` items in at `index`, the first at `index`: `make(i)` makes
    // the i-th. Below the top, every item moves once, into a list of the new
    // size.
    template <typename Make>
    void insert(qsizetype index, qsizetype count, Make make) {
        const qsizetype at = size() - index;
        if (at == size()) {
            m_items.reserve(size() + count + kTopRoom);
            for (qsizetype item = count - 1; item >= 0; --item) m_items.append(make(item));
            return;
        }
        QList<T> joined;
        joined.reserve(size() + count + kTopRoom);
        for (qsizetype below = 0; below < at; ++below) joined.append(std::move(m_items[below]));
        for (qsizetype item = count - 1; item >= 0; --item) joined.append(make(item));
        for (qsizetype above = at; above < size(); ++above) joined.append(std::move(m_items[above]));
        m_items = std::move(joined);
    }
    T takeAt(qsizetype index) { return m_items.takeAt(stored(index)); }
    void remove(qsizetype index, qsizetype count) { m_items.remove(size() - index - count, count); }
    // As `QList::move`: the item ends up at `to`.
    void move(qsizetype from, qsizetype to) { m_items.move(stored(from), stored(to)); }

    // Calls `visit` on each item, top first.
    template <typename Visit>
    void forEach(Visit visit) const {
        for (auto item = m_items.crbegin(); item != m_items.crend(); ++item) visit(*item);
    }

private:
    qsizetype stored(qsizetype index) const { return size() - 1 - index; }

    QList<T> m_items;
};

} // namespace velorin
