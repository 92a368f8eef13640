#include "ui/main/chat_list/contact_list_model.h"

#include "models/chat_list_place.h"
#include "ui/main/chat_list/contact_list_diff.h"

#include <algorithm>

namespace velorin {

namespace {

// Local times compared by their local date and time, which needs no look-up
// of the time zone: a list of thousands of chats compares every row on each
// change, and an hour that a clock change repeats paints nothing different.
bool sameLocalTime(const std::optional<QDateTime> &a, const std::optional<QDateTime> &b) {
    if (!a || !b) return a.has_value() == b.has_value();
    return a->timeSpec() == b->timeSpec() && a->date() == b->date() && a->time() == b->time();
}

// Whether the row of `b` would show anything other than the row of `a`.
bool looksDifferent(const Contact &a, const Contact &b) {
    return a.phone != b.phone || a.name != b.name || a.photoUrl != b.photoUrl || a.lastMessage != b.lastMessage ||
           a.unreadCount != b.unreadCount || a.isGroup != b.isGroup || a.category != b.category ||
           a.isArchived != b.isArchived || a.isBlocked != b.isBlocked || a.isManualName != b.isManualName ||
           a.lastMessageStatus != b.lastMessageStatus || a.isLastMessageMine != b.isLastMessageMine ||
           !sameLocalTime(a.lastMessageTime, b.lastMessageTime) || !sameLocalTime(a.mutedUntil, b.mutedUntil);
}

} // namespace

ContactListModel::ContactListModel(QObject *parent) : QAbstractListModel(parent) {}

size_t ContactListModel::keyOf(QStringView phone) {
    size_t key = size_t(phone.size());
    for (const QChar c : phone) key = key * 31 + c.unicode();
    return key;
}

QList<SharedContact> ContactListModel::contacts() const {
    QList<SharedContact> contacts;
    contacts.reserve(m_rows.size() - m_leaving);
    m_rows.forEach([&](const Row &row) {
        if (row.phase != Phase::leaving) contacts.append(row.contact);
    });
    return contacts;
}

void ContactListModel::setContacts(const QList<SharedContact> &contacts, bool animated, qint64 nowMs) {
    // A first fill (or emptying) without animation tells the views once, not row by row.
    if (!animated && (m_rows.isEmpty() || contacts.isEmpty())) {
        beginResetModel();
        m_rows.assign(contacts, [nowMs](const SharedContact &contact) { return Row{contact, Phase::steady, nowMs}; });
        m_leaving = 0;
        m_animating = 0;
        endResetModel();
        return;
    }
    // A search typed further or cleared keeps the very contacts the rows
    // hold: a list that only drops rows, or only adds them, is followed by
    // comparing those, without reading any chat's id.
    if (narrowsTo(contacts, animated, nowMs) || widensTo(contacts, animated, nowMs)) return;
    QStringList shown;
    shown.reserve(m_rows.size());
    // The model row of each shown chat, by its place on the list.
    QList<int> rowOfShown;
    rowOfShown.reserve(m_rows.size());
    for (int row = 0; row < m_rows.size(); ++row) {
        if (m_rows.at(row).phase == Phase::leaving) continue;
        shown.append(m_rows.at(row).contact->phone);
        rowOfShown.append(row);
    }
    QStringList wanted;
    wanted.reserve(contacts.size());
    for (const auto &contact : contacts) wanted.append(contact->phone);

    const auto changes = diffChatIds(shown, wanted);
    if (animated) {
        const auto moving = std::count_if(changes.begin(), changes.end(),
                                          [](const ListChange &change) { return change.kind != ListChange::Kind::update; });
        animated = moving <= kMaxAnimatedRows;
    }

    // The removals come first, from the bottom up, each at its place in `shown`.
    qsizetype removals = 0;
    while (removals < changes.size() && changes.at(removals).kind == ListChange::Kind::remove) ++removals;
    QList<int> leaving(removals);
    for (qsizetype at = 0; at < removals; ++at) leaving[removals - 1 - at] = rowOfShown.at(changes.at(at).from);
    takeOutRows(leaving, animated, nowMs);

    // Then the places from the top. Rows joining next to each other join in
    // one step, and the runs join last, from the bottom up.
    int placed = -1;
    QList<JoiningRun> runs;
    int joining = 0;
    for (qsizetype at = removals; at < changes.size(); ++at) {
        const auto &change = changes.at(at);
        const int row = liveRowFrom(placed + 1);
        if (change.kind == ListChange::Kind::insert) {
            if (!runs.isEmpty() && runs.last().row == row) ++runs.last().count;
            else runs.append({change.to, 1, row});
            ++joining;
            continue;
        }
        const SharedContact &contact = contacts.at(change.to);
        if (change.kind == ListChange::Kind::update) {
            const bool differs = looksDifferent(*m_rows.at(row).contact, *contact);
            m_rows[row].contact = contact;
            if (differs) changed(row);
        } else {
            // The rows of the runs still to join are not there yet.
            const int from = modelRow(change.from - joining);
            if (animated) {
                startLeaving(from, contact, nowMs);
                insertRow(row, contact, Phase::entering, nowMs);
            } else {
                beginMoveRows(QModelIndex(), from, from, QModelIndex(), row);
                m_rows.move(from, row);
                m_rows[row].contact = contact;
                endMoveRows();
                changed(row);
            }
        }
        placed = row;
    }
    joinRuns(runs, contacts, animated, nowMs);
}

bool ContactListModel::narrowsTo(const QList<SharedContact> &contacts, bool animated, qint64 nowMs) {
    QList<int> leaving;
    qsizetype kept = 0;
    for (int row = 0; row < m_rows.size(); ++row) {
        const Row &at = m_rows.at(row);
        if (at.phase == Phase::leaving) continue;
        if (kept < contacts.size() && at.contact == contacts.at(kept)) ++kept;
        else leaving.append(row);
    }
    if (kept < contacts.size()) return false;
    takeOutRows(leaving, animated && leaving.size() <= kMaxAnimatedRows, nowMs);
    return true;
}

bool ContactListModel::widensTo(const QList<SharedContact> &contacts, bool animated, qint64 nowMs) {
    QList<JoiningRun> runs;
    qsizetype joining = 0;
    int row = liveRowFrom(0);
    for (int index = 0; index < contacts.size(); ++index) {
        if (row < m_rows.size() && m_rows.at(row).contact == contacts.at(index)) {
            row = liveRowFrom(row + 1);
            continue;
        }
        if (!runs.isEmpty() && runs.last().row == row) ++runs.last().count;
        else runs.append({index, 1, row});
        ++joining;
    }
    if (row < m_rows.size()) return false;
    joinRuns(runs, contacts, animated && joining <= kMaxAnimatedRows, nowMs);
    return true;
}

int ContactListModel::liveRowFrom(int row) const {
    while (row < m_rows.size() && m_rows.at(row).phase == Phase::leaving) ++row;
    return row;
}

void ContactListModel::takeOutRows(const QList<int> &rows, bool animated, qint64 nowMs) {
    if (animated) {
        for (const int row : rows) startLeaving(row, m_rows.at(row).contact, nowMs);
        return;
    }
    // Neighbours go in one step, and the runs go from the top down: a
    // search over thousands of chats takes them out in a few steps, each
    // moving only the rows above it.
    QList<std::pair<int, int>> runs;
    for (const int row : rows) {
        if (!runs.isEmpty() && runs.last().second == row - 1) runs.last().second = row;
        else runs.append({row, row});
    }
    int gone = 0;
    for (const auto &[first, last] : runs) {
        removeRows(first - gone, last - first + 1);
        gone += last - first + 1;
    }
}

void ContactListModel::joinRuns(const QList<JoiningRun> &runs, const QList<SharedContact> &contacts, bool animated,
                                qint64 nowMs) {
    // From the bottom up: clearing a search brings back thousands at once,
    // and each run then moves only the rows above it that stood there before.
    const Phase phase = animated ? Phase::entering : Phase::steady;
    for (auto run = runs.crbegin(); run != runs.crend(); ++run)
        insertRows(run->row, run->count, [&](qsizetype i) { return Row{contacts.at(run->first + int(i)), phase, nowMs}; });
}

void ContactListModel::applyChange(const QList<SharedContact> &placed, const QStringList &removed,
                                   const PlaceOf &placeOf, bool animated, qint64 nowMs) {
    animated = animated && placed.size() + removed.size() <= kMaxAnimatedRows;
    for (const QString &phone : removed) {
        const int row = rowOf(phone);
        if (row >= 0) takeOut(row, animated, nowMs);
    }
    // One chat (an incoming message) may keep its place or move; with more,
    // each is taken out first, so that the rows left are in order while each
    // finds its place.
    if (placed.size() == 1) {
        const SharedContact &contact = placed.first();
        const ChatListPlace *place = placeOf(contact->phone);
        if (!place) return;
        const int from = rowOf(contact->phone);
        if (from >= 0 && standsAt(from, *place, placeOf)) {
            const bool differs = looksDifferent(*m_rows.at(from).contact, *contact);
            m_rows[from].contact = contact;
            if (differs) changed(from);
            return;
        }
        const int to = rowFor(*place, placeOf, from);
        if (from >= 0 && !animated) {
            // Views keep the moved row's state and move their own rows once.
            const int landing = to > from ? to - 1 : to;
            if (landing != from) {
                beginMoveRows(QModelIndex(), from, from, QModelIndex(), to);
                m_rows.move(from, landing);
                endMoveRows();
            }
            m_rows[landing].contact = contact;
            changed(landing);
            return;
        }
        // It leaves its old place where it stands and joins at the new one.
        if (from >= 0) startLeaving(from, contact, nowMs);
        insertRow(to, contact, animated ? Phase::entering : Phase::steady, nowMs);
        return;
    }
    for (const SharedContact &contact : placed) {
        const int row = rowOf(contact->phone);
        if (row >= 0) takeOut(row, animated, nowMs);
    }
    for (const SharedContact &contact : placed) {
        const ChatListPlace *place = placeOf(contact->phone);
        if (!place) continue;
        insertRow(rowFor(*place, placeOf, -1), contact, animated ? Phase::entering : Phase::steady, nowMs);
    }
}

void ContactListModel::takeOut(int row, bool animated, qint64 nowMs) {
    if (animated) startLeaving(row, m_rows.at(row).contact, nowMs);
    else removeRows(row, 1);
}

int ContactListModel::rowFor(const ChatListPlace &place, const PlaceOf &placeOf, int skipped) const {
    // The rows not leaving are in order: a binary search over all rows that
    // steps over the few leaving ones (and `skipped`) to the next row that is not.
    const auto counts = [&](int row) { return row != skipped && m_rows.at(row).phase != Phase::leaving; };
    int low = 0;
    int high = int(m_rows.size());
    while (low < high) {
        const int middle = low + (high - low) / 2;
        int probe = middle;
        while (probe < high && !counts(probe)) ++probe;
        if (probe == high) {
            high = middle;
            continue;
        }
        const ChatListPlace *standing = placeOf(m_rows.at(probe).contact->phone);
        if (standing && standing->comesBefore(place)) low = probe + 1;
        else high = probe;
    }
    while (low < m_rows.size() && !counts(low)) ++low;
    return low;
}

bool ContactListModel::standsAt(int row, const ChatListPlace &place, const PlaceOf &placeOf) const {
    const auto liveNeighbour = [this](int from, int step) {
        for (int at = from + step; at >= 0 && at < m_rows.size(); at += step)
            if (m_rows.at(at).phase != Phase::leaving) return at;
        return -1;
    };
    const int above = liveNeighbour(row, -1);
    const int below = liveNeighbour(row, 1);
    const ChatListPlace *abovePlace = above < 0 ? nullptr : placeOf(m_rows.at(above).contact->phone);
    const ChatListPlace *belowPlace = below < 0 ? nullptr : placeOf(m_rows.at(below).contact->phone);
    return (above < 0 || (abovePlace && abovePlace->comesBefore(place))) &&
           (below < 0 || (belowPlace && place.comesBefore(*belowPlace)));
}

int ContactListModel::modelRow(int liveIndex) const {
    if (m_leaving == 0) return liveIndex;
    int live = 0;
    for (int row = 0; row < m_rows.size(); ++row) {
        if (m_rows.at(row).phase == Phase::leaving) continue;
        if (live == liveIndex) return row;
        ++live;
    }
    return int(m_rows.size());
}

void ContactListModel::insertRow(int row, const SharedContact &contact, Phase phase, qint64 nowMs) {
    beginInsertRows(QModelIndex(), row, row);
    m_rows.insert(row, Row{contact, phase, nowMs});
    if (phase != Phase::steady) ++m_animating;
    endInsertRows();
}

void ContactListModel::insertRows(int row, qsizetype count, const std::function<Row(qsizetype)> &rowAt) {
    beginInsertRows(QModelIndex(), row, row + int(count) - 1);
    m_rows.insert(row, count, [&](qsizetype at) {
        Row joining = rowAt(at);
        if (joining.phase != Phase::steady) ++m_animating;
        return joining;
    });
    endInsertRows();
}

void ContactListModel::removeRows(int row, int count) {
    beginRemoveRows(QModelIndex(), row, row + count - 1);
    for (int at = row; at < row + count; ++at) {
        const Phase phase = m_rows.at(at).phase;
        if (phase != Phase::steady) --m_animating;
        if (phase == Phase::leaving) --m_leaving;
    }
    m_rows.remove(row, count);
    endRemoveRows();
}

void ContactListModel::startLeaving(int row, const SharedContact &contact, qint64 nowMs) {
    auto &leaving = m_rows[row];
    // A row still growing in shrinks out from the height it reached: started
    // afresh it would stand whole again beside the chat's new row, one chat
    // showing as more than one row.
    const qint64 shownMs = leaving.phase == Phase::entering
                               ? qBound<qint64>(0, nowMs - leaving.startedMs, kRowAnimationMs)
                               : kRowAnimationMs;
    if (leaving.phase == Phase::steady) ++m_animating;
    leaving = Row{contact, Phase::leaving, nowMs - (kRowAnimationMs - shownMs)};
    ++m_leaving;
    changed(row);
}

void ContactListModel::changed(int row) {
    const auto at = index(row);
    Q_EMIT dataChanged(at, at);
}

int ContactListModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ContactListModel::data(const QModelIndex &index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    if (role != Qt::DisplayRole) return {};
    const Contact &contact = *m_rows.at(index.row()).contact;
    return contact.name.isEmpty() ? contact.phone : contact.name;
}

// A scan: rows move with every message, so a table of rows by chat would
// be rebuilt as often as it is read, and cost more than comparing ids.
int ContactListModel::rowOf(const QString &phone) const {
    const size_t key = keyOf(phone);
    for (int row = 0; row < m_rows.size(); ++row) {
        const auto &at = m_rows.at(row);
        if (at.phoneKey == key && at.phase != Phase::leaving && at.contact->phone == phone) return row;
    }
    return -1;
}

double ContactListModel::visibleShare(int row, qint64 nowMs) const {
    const auto &at = m_rows.at(row);
    if (at.phase == Phase::steady) return 1.0;
    const double done = qBound(0.0, double(nowMs - at.startedMs) / double(kRowAnimationMs), 1.0);
    return at.phase == Phase::entering ? done : 1.0 - done;
}

void ContactListModel::advance(qint64 nowMs) {
    const auto over = [nowMs](const Row &row) { return nowMs - row.startedMs >= kRowAnimationMs; };
    for (int row = int(m_rows.size()) - 1; row >= 0; --row) {
        auto &at = m_rows[row];
        if (at.phase == Phase::steady || !over(at)) continue;
        if (at.phase == Phase::entering) {
            at.phase = Phase::steady;
            --m_animating;
            changed(row);
            continue;
        }
        // Neighbours that left together go in one step: a search that hides
        // thousands of rows must not move the rest once for each.
        int first = row;
        while (first > 0 && m_rows.at(first - 1).phase == Phase::leaving && over(m_rows.at(first - 1))) --first;
        removeRows(first, row - first + 1);
        row = first;
    }
}

void ContactListModel::refresh(const QString &phone) {
    const int row = rowOf(phone);
    if (row >= 0) changed(row);
}

} // namespace velorin
