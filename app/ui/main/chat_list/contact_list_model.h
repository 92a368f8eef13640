#pragma once

#include "models/contact.h"
#include "ui/main/chat_list/bottom_first_list.h"

#include <QAbstractListModel>
#include <QList>

#include <functional>

namespace velorin {

struct ChatListPlace;

// The rows of the chat list. `setContacts` brings them to a new list with
// the steps of `diffChatIds`: a row that joins grows in, one that leaves
// stays behind as a shrinking row until its time is over, one that moves
// shrinks out of its old place and grows in at its new one, and one that
// keeps its place takes its new data without animation. Without animation
// (before the list is first shown, and in tests) rows join, leave and move
// at once, as do changes of more than `kMaxAnimatedRows` rows. Time is
// handed in, so a test decides what "now" is.
class ContactListModel : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr qint64 kRowAnimationMs = 300;
    // A change that brings or takes more rows than this at once (a search
    // over thousands of chats) is shown at once: so many rows shrinking or
    // growing together would show as a blur and cost many frames.
    static constexpr int kMaxAnimatedRows = 40;

    enum class Phase { steady, entering, leaving };
    struct Row {
        // Shared with the list the rows follow; a leaving row keeps the
        // contact it had, whatever that list holds since.
        SharedContact contact;
        Phase phase = Phase::steady;
        qint64 startedMs = 0;
        // Looking a chat up walks tens of thousands of rows: the key is
        // compared first, sparing a read of each contact. A row keeps its
        // chat, so the key stays right when the contact is updated.
        size_t phoneKey = keyOf(contact->phone);
    };

    explicit ContactListModel(QObject *parent = nullptr);

    // The key a row compares first when a chat is looked up: a few steps
    // per character, where the general string hash costs more than the rest
    // of a row when a cleared search brings tens of thousands back at once.
    static size_t keyOf(QStringView phone);

    // Where a chat stands on the list the rows follow; every row not leaving has one.
    using PlaceOf = std::function<const ChatListPlace *(const QString &phone)>;

    void setContacts(const QList<SharedContact> &contacts, bool animated, qint64 nowMs);
    // Brings the rows to the list after a change of a few chats, without
    // looking at the others: `removed` leave; each of `placed` takes its
    // place by `placeOf` (a chat that keeps its place takes its new data
    // there), joining when it is new. Animated as `setContacts`.
    void applyChange(const QList<SharedContact> &placed, const QStringList &removed, const PlaceOf &placeOf,
                     bool animated, qint64 nowMs);
    // The rows still on the list (not those leaving), in order.
    QList<SharedContact> contacts() const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    // The display role names the chat (its phone when it has no name).
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    const Row &rowAt(int row) const { return m_rows.at(row); }
    // The row of the chat that is not leaving; -1 when there is none.
    int rowOf(const QString &phone) const;
    // How much of the row shows at `nowMs`, from 0 (none) to 1 (all): its
    // height and its opacity.
    double visibleShare(int row, qint64 nowMs) const;
    bool isAnimating() const { return m_animating > 0; }
    int leavingCount() const { return m_leaving; }
    // Finishes the animations whose time is over: leaving rows go.
    void advance(qint64 nowMs);
    // Tells the views that the chat's row shows something new.
    void refresh(const QString &phone);

private:
    // Rows joining next to each other: the first one's place in the new
    // list, how many they are, and the model row before which they join.
    struct JoiningRun {
        int first;
        int count;
        int row;
    };

    // When `contacts` is the rows not leaving with some taken out (added),
    // takes those out (adds them) and says so; else changes nothing.
    bool narrowsTo(const QList<SharedContact> &contacts, bool animated, qint64 nowMs);
    bool widensTo(const QList<SharedContact> &contacts, bool animated, qint64 nowMs);
    // The first row from `row` on that is not leaving; the row count when none is.
    int liveRowFrom(int row) const;
    // Takes the rows (model rows, from the top down) out: leaving when animated, else gone at once.
    void takeOutRows(const QList<int> &rows, bool animated, qint64 nowMs);
    // Adds the runs of `contacts`, given from the top down.
    void joinRuns(const QList<JoiningRun> &runs, const QList<SharedContact> &contacts, bool animated, qint64 nowMs);
    // The model row of the `liveIndex`-th row not leaving; the row count for
    // one past the last.
    int modelRow(int liveIndex) const;
    void insertRow(int row, const SharedContact &contact, Phase phase, qint64 nowMs);
    // Puts `count` rows in at `row`, the first at `row`; `rowAt(i)` makes the i-th.
    void insertRows(int row, qsizetype count, const std::function<Row(qsizetype)> &rowAt);
    void removeRows(int row, int count);
    void startLeaving(int row, const SharedContact &contact, qint64 nowMs);
    void changed(int row);
    // Takes the row out: leaving when animated, else gone at once.
    void takeOut(int row, bool animated, qint64 nowMs);
    // The model row before which a chat at `place` goes among the rows not
    // leaving, `skipped` aside.
    int rowFor(const ChatListPlace &place, const PlaceOf &placeOf, int skipped) const;
    // Whether the chat at `row` stands right at `place` among its neighbours.
    bool standsAt(int row, const ChatListPlace &place, const PlaceOf &placeOf) const;

    BottomFirstList<Row> m_rows;
    int m_leaving = 0;
    int m_animating = 0;
};

} // namespace velorin

Q_DECLARE_TYPEINFO(velorin::ContactListModel::Row, Q_RELOCATABLE_TYPE);
