#include "data/repository/live_chat_list.h"

#include "core/utils/async.h"
#include "core/utils/failure_description.h"
#include "data/local/daos/contact_dao.h"
#include "data/local/database_job_runner.h"
#include "data/local/tables/contact_table.h"
#include "data/repository/contact_mapper.h"

#include <QPointer>
#include <QSet>

#include <algorithm>

namespace velorin {

namespace {

constexpr const char *kTag = "[Velorin chats]";
// A write that touches more chats than this (a history sync) reads the list
// whole: one read beats that many lookups.
constexpr qsizetype kRowByRowLimit = 200;

} // namespace

LiveChatList::LiveChatList(DatabaseJobRunner &database, ContactDao &dao, QObject *parent)
    : QObject(parent), m_database(database), m_dao(dao) {
    connect(&database, &DatabaseJobRunner::tablesChanged, this, &LiveChatList::tablesChanged);
}

LiveChatList::~LiveChatList() = default;

const ChatListPlace *LiveChatList::placeOf(const QString &phone) const {
    const auto found = m_places.constFind(phone);
    return found == m_places.constEnd() ? nullptr : &*found;
}

const Contact *LiveChatList::find(const QString &phone) const {
    const ChatListPlace *place = placeOf(phone);
    if (!place) return nullptr;
    const int index = indexOf(*place);
    return index < 0 ? nullptr : m_rows.at(index).get();
}

QMetaObject::Connection LiveChatList::listenChanges(QObject *context,
                                                    std::function<void(const ChatListChange &)> onChange,
                                                    std::function<void(const QString &)> onError,
                                                    FirstScreen firstScreen) {
    // A listener that has not had the whole list yet takes the next change as
    // the whole list.
    auto hasList = std::make_shared<bool>(false);
    auto deliver = [this, hasList, onChange, onError, firstScreen] {
        if (m_error) {
            *hasList = false;
            if (onError) onError(*m_error);
            return;
        }
        if (!m_complete && firstScreen == FirstScreen::skip) return;
        if (*hasList && !m_change.whole) {
            onChange(m_change);
            return;
        }
        *hasList = true;
        onChange(ChatListChange{true, {}, {}});
    };
    auto connection = connect(this, &LiveChatList::resultReady, context, deliver);
    if (!m_started) {
        m_started = true;
        m_wholeNeeded = false;
        detach(start(), kTag);
    } else if (m_read || m_error) {
        // A late listener gets the current list without a new read.
        QPointer<LiveChatList> self(this);
        QMetaObject::invokeMethod(
            context,
            [self, hasList, deliver] {
                if (self && !*hasList) deliver();
            },
            Qt::QueuedConnection);
    }
    return connection;
}

QMetaObject::Connection LiveChatList::listen(QObject *context, std::function<void(const QList<SharedContact> &)> onValue,
                                             std::function<void(const QString &)> onError) {
    return listenChanges(
        context, [this, onValue = std::move(onValue)](const ChatListChange &) { onValue(m_rows); },
        std::move(onError));
}

QCoro::Task<void> LiveChatList::start() {
    QPointer self(this);
    co_await readWhole(kFirstScreenRows);
    // A first screenful that is not full is the whole list.
    if (!self || m_complete || m_error) co_return;
    co_await readWhole();
}

void LiveChatList::tablesChanged(const TableChanges &changes) {
    if (!m_started) return;
    const auto phones = changes.keysOf(QString::fromLatin1(ContactsTable::kName));
    if (phones && phones->isEmpty()) return;
    if (!phones || m_wholeNeeded || phones->size() > kRowByRowLimit) {
        m_wholeNeeded = false;
        detach(readWhole(), kTag);
        return;
    }
    detach(readRows(QStringList(phones->cbegin(), phones->cend())), kTag);
}

QCoro::Task<void> LiveChatList::readWhole(std::optional<int> limit) {
    QPointer self(this);
    // Built on the database thread as the rows come, and handed over whole:
    // the list is never held a second time, as entries, on its way.
    struct Read {
        QList<SharedContact> rows;
        QHash<QString, ChatListPlace> places;
    };
    auto read = std::make_shared<Read>();
    std::function<void(ChatListEntry)> keep = [read](ChatListEntry entry) {
        read->rows.append(std::make_shared<const Contact>(contactFromEntry(entry.contact)));
        read->places.insert(entry.place.phone, std::move(entry.place));
    };
    try {
        co_await m_dao.readChatList(limit, std::move(keep));
    } catch (...) {
        if (self) fail(std::current_exception());
        co_return;
    }
    if (!self) co_return;
    m_complete = !limit || read->rows.size() < *limit;
    m_rows = std::move(read->rows);
    m_places = std::move(read->places);
    m_read = true;
    m_error.reset();
    m_change = ChatListChange{true, {}, {}};
    Q_EMIT resultReady();
}

QCoro::Task<void> LiveChatList::readRows(QStringList phones) {
    QPointer self(this);
    QList<ChatListEntry> entries;
    try {
        auto read = co_await m_dao.getChatListRows(phones);
        entries = std::move(read);
    } catch (...) {
        if (self) fail(std::current_exception());
        co_return;
    }
    // Before the whole list (or after a failed read) the next whole read
    // brings this change too: reads run in the order they were asked for.
    if (!self || !m_complete || m_error) co_return;
    ChatListChange change;
    QSet<QString> stillListed;
    for (const auto &entry : entries) stillListed.insert(entry.place.phone);
    for (const auto &phone : phones) {
        const ChatListPlace *place = placeOf(phone);
        if (!place || stillListed.contains(phone)) continue;
        const int index = indexOf(*place);
        if (index >= 0) m_rows.removeAt(index);
        m_places.remove(phone);
        change.removed.append(phone);
    }
    for (const auto &entry : entries) {
        auto contact = std::make_shared<const Contact>(contactFromEntry(entry.contact));
        put(contact, entry.place);
        change.placed.append(std::move(contact));
    }
    m_change = std::move(change);
    Q_EMIT resultReady();
}

void LiveChatList::fail(std::exception_ptr error) {
    m_error = describeFailure(error);
    m_wholeNeeded = true;
    Q_EMIT resultReady();
}

void LiveChatList::put(const SharedContact &contact, const ChatListPlace &place) {
    const ChatListPlace *was = placeOf(place.phone);
    const int from = was ? indexOf(*was) : -1;
    // Found while the chat still stands at its old place, which keeps the rows in order.
    int to = insertionIndex(place);
    if (from < 0) {
        m_rows.insert(to, contact);
    } else {
        // Moved past the rows between its two places only: a chat coming up
        // from far down leaves the rows below it where they are.
        if (to > from) --to;
        m_rows.move(from, to);
        m_rows[to] = contact;
    }
    m_places.insert(place.phone, place);
}

int LiveChatList::insertionIndex(const ChatListPlace &place) const {
    const auto at = std::partition_point(m_rows.cbegin(), m_rows.cend(), [&](const SharedContact &row) {
        return m_places.value(row->phone).comesBefore(place);
    });
    return int(at - m_rows.cbegin());
}

int LiveChatList::indexOf(const ChatListPlace &place) const {
    const int index = insertionIndex(place);
    return index < m_rows.size() && m_rows.at(index)->phone == place.phone ? index : -1;
}

} // namespace velorin
