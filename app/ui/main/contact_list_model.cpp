/*
 * Turns successive contact lists into row-level model changes that a view can animate. A contact
 * that drops out stays in m_rows as a leaving row until advance() removes it, so positions in the
 * given list and model rows differ while m_leaving is above zero; modelRow() translates between
 * them. m_animating counts the entering and leaving rows together. Time comes in as nowMs from the
 * caller: visibleShare() reads the progress, and without calls to advance() no animation ends.
 */
#include "ui/main/contact_list_model.h"

#include "ui/main/contact_list_diff.h"

namespace velorin {

ContactListModel::ContactListModel(QObject *parent) : QAbstractListModel(parent) {}

QList<Contact> ContactListModel::contacts() const {
    QList<Contact> contacts;
    // The difference is exactly the number of live rows, so the loop appends without reallocating.
    contacts.reserve(m_rows.size() - m_leaving);
    for (const auto &row : m_rows)
        if (row.phase != Phase::leaving) contacts.append(row.contact);
    return contacts;
}

// Live rows and the new list are compared by phone alone. The changes are applied one after
// another, and modelRow() reads the rows as the earlier changes left them, so the positions in
// each change must refer to that intermediate list.
void ContactListModel::setContacts(const QList<Contact> &contacts, bool animated, qint64 nowMs) {
    // A first fill (or emptying) without animation tells the views once, not row by row.
    if (!animated && (m_rows.isEmpty() || contacts.isEmpty())) {
        beginResetModel();
        m_rows.clear();
        m_rows.reserve(contacts.size());
        for (const auto &contact : contacts) m_rows.append(Row{contact, Phase::steady, nowMs});
        // Both counters restart at zero because the reset also drops rows that were still leaving
        // and the new ones are all steady.
        m_leaving = 0;
        m_animating = 0;
        m_rowOfPhoneValid = false;
        endResetModel();
        return;
    }
    QStringList shown;
    shown.reserve(m_rows.size());
    for (const auto &row : m_rows)
        if (row.phase != Phase::leaving) shown.append(row.contact.phone);
    QStringList wanted;
    wanted.reserve(contacts.size());
    for (const auto &contact : contacts) wanted.append(contact.phone);

    for (const auto &change : diffChatIds(shown, wanted)) {
        switch (change.kind) {
        case ListChange::Kind::remove: {
            const int row = modelRow(change.from);
            if (animated) startLeaving(row, m_rows.at(row).contact, nowMs);
            else removeRowAt(row);
            break;
        }
        case ListChange::Kind::insert:
            insertRow(modelRow(change.to), contacts.at(change.to), animated ? Phase::entering : Phase::steady, nowMs);
            break;
        case ListChange::Kind::update: {
            const int row = modelRow(change.from);
            // An equal contact emits nothing, which spares the views a repaint. A differing one
            // keeps its phase and start time, so a running entrance goes on undisturbed.
            if (m_rows.at(row).contact == contacts.at(change.to)) break;
            m_rows[row].contact = contacts.at(change.to);
            changed(row);
            break;
        }
        case ListChange::Kind::move: {
            const int from = modelRow(change.from);
            if (animated) {
                // An animated move is a departure plus an arrival. Moving C to the front of A, B,
                // C gives C entering, A, B, C leaving; the old row is marked first so that
                // modelRow() no longer counts it when placing the new one.
                startLeaving(from, contacts.at(change.to), nowMs);
                insertRow(modelRow(change.to), contacts.at(change.to), Phase::entering, nowMs);
                break;
            }
            const int to = modelRow(change.to);
            beginMoveRows(QModelIndex(), from, from, QModelIndex(), to);
            m_rows.move(from, to);
            m_rows[to].contact = contacts.at(change.to);
            m_rowOfPhoneValid = false;
            endMoveRows();
            changed(to);
            break;
        }
        }
    }
}

// Maps a position among live rows to a model row. With A, B leaving, C, position 1 gives row 2,
// and position 2, one past the last live row, gives 3, the place to append.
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

void ContactListModel::insertRow(int row, const Contact &contact, Phase phase, qint64 nowMs) {
    beginInsertRows(QModelIndex(), row, row);
    m_rows.insert(row, Row{contact, phase, nowMs});
    if (phase != Phase::steady) ++m_animating;
    m_rowOfPhoneValid = false;
    endInsertRows();
}

void ContactListModel::removeRowAt(int row) {
    beginRemoveRows(QModelIndex(), row, row);
    // The phase is taken with the row because the counters depend on it: a leaving row counts in
    // both, an entering one only in m_animating.
    const Phase phase = m_rows.takeAt(row).phase;
    if (phase != Phase::steady) --m_animating;
    if (phase == Phase::leaving) --m_leaving;
    m_rowOfPhoneValid = false;
    endRemoveRows();
}

// The row must be live, since m_leaving is raised without a check. An entering row is already in
// m_animating and is not counted twice.
void ContactListModel::startLeaving(int row, const Contact &contact, qint64 nowMs) {
    auto &leaving = m_rows[row];
    if (leaving.phase == Phase::steady) ++m_animating;
    // The new Row copies the contact before the assignment overwrites the old one, which matters
    // because setContents() may pass the row's own contact.
    leaving = Row{contact, Phase::leaving, nowMs};
    ++m_leaving;
    m_rowOfPhoneValid = false;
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
    const auto &contact = m_rows.at(index.row()).contact;
    return contact.name.isEmpty() ? contact.phone : contact.name;
}

// Gives -1 for a phone that is unknown or whose row is leaving. The map is rebuilt on the first
// lookup after a structural change, so a batch of changes costs one rebuild; if a phone occurs
// twice, the later row wins.
int ContactListModel::rowOf(const QString &phone) const {
    if (!m_rowOfPhoneValid) {
        m_rowOfPhone.clear();
        m_rowOfPhone.reserve(m_rows.size());
        for (int row = 0; row < m_rows.size(); ++row)
            if (m_rows.at(row).phase != Phase::leaving) m_rowOfPhone.insert(m_rows.at(row).contact.phone, row);
        m_rowOfPhoneValid = true;
    }
    return m_rowOfPhone.value(phone, -1);
}

double ContactListModel::visibleShare(int row, qint64 nowMs) const {
    const auto &at = m_rows.at(row);
    if (at.phase == Phase::steady) return 1.0;
    // Clamped, so a time before the start or past the end stays within 0 to 1. A quarter of the
    // way through, an entering row shows 0.25 and a leaving one 0.75.
    const double done = qBound(0.0, double(nowMs - at.startedMs) / double(kRowAnimationMs), 1.0);
    return at.phase == Phase::entering ? done : 1.0 - done;
}

void ContactListModel::advance(qint64 nowMs) {
    const auto over = [nowMs](const Row &row) { return nowMs - row.startedMs >= kRowAnimationMs; };
    // Runs from the bottom up so that a removal shifts only rows already visited.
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
        beginRemoveRows(QModelIndex(), first, row);
        m_rows.remove(first, row - first + 1);
        m_leaving -= row - first + 1;
        m_animating -= row - first + 1;
        m_rowOfPhoneValid = false;
        endRemoveRows();
        // Continues above the removed block: if rows 3 to 5 went together, the loop's decrement
        // leads to row 2.
        row = first;
    }
}

void ContactListModel::refresh(const QString &phone) {
    const int row = rowOf(phone);
    if (row >= 0) changed(row);
}

} // namespace velorin
