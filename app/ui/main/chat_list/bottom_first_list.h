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
    // the i-th, each once. Only the items above `index` move.
    template <typename Make>
    void insert(qsizetype index, qsizetype count, Make make) {
        if (count <= 0) return;
        const qsizetype at = size() - index;
        // Items need no default: the room is made of copies of the lowest
        // new one, and the others take their places after.
        m_items.insert(at, count, make(count - 1));
        for (qsizetype item = count - 2; item >= 0; --item) m_items[at + count - 1 - item] = make(item);
    }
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
