/*
 * Keeps a read mark per room, the sync floor, a bounded list of notified message ids and the
 * device id, all loaded from the preferences by the restore step. Until that step has finished, a
 * flush writes nothing, so an empty list cannot replace the saved one. Stored numbers raise a
 * room's mark, while held numbers cap it just below the lowest of them. A mark is saved as soon as
 * it moves; notified ids are saved by a single-shot timer or an explicit flush.
 */
#include "infra/websocket/websocket_sync_bookkeeping.h"

#include "core/utils/file_system_exception.h"
#include "core/utils/preferences.h"
#include "l10n/app_strings.h"
#include "models/json_reader.h"
#include "models/message.h"

#include <QUuid>
#include <nlohmann/json.hpp>

#include <algorithm>

namespace velorin {

namespace {
const QString kLastSeqKey = QStringLiteral("lastSeqMapJson");
const QString kSyncFloorKey = QStringLiteral("lastMessageTimestamp");
const QString kNotifiedKey = QStringLiteral("notifiedMessageIds");
const QString kDeviceIdKey = QStringLiteral("unique_device_id");
} // namespace

WebSocketSyncBookkeeping::WebSocketSyncBookkeeping(std::function<QString()> ownPhone,
                                                   std::shared_ptr<Preferences> preferences,
                                                   std::chrono::milliseconds flushDelay,
                                                   std::shared_ptr<const Clock> clock)
    : m_preferences(std::move(preferences)), m_ownPhone(std::move(ownPhone)), m_clock(std::move(clock)) {
    m_flushTimer.setSingleShot(true);
    m_flushTimer.setInterval(flushDelay);
    QObject::connect(&m_flushTimer, &QTimer::timeout, [this] { flush(); });
}

// Nothing is saved here: ids remembered within the last flush delay are kept only if flush ran
// before.
WebSocketSyncBookkeeping::~WebSocketSyncBookkeeping() = default;

void WebSocketSyncBookkeeping::restore() {
    restoreLastSeq();
    m_syncFloor = m_preferences->getInt(kSyncFloorKey).value_or(0);
    m_notifiedOrder.clear();
    m_notified.clear();
    const auto stored = m_preferences->getStringList(kNotifiedKey).value_or(QStringList());
    // Only the newest ids are taken: of 2500 stored, the first 500 are skipped, and a shorter list
    // is read whole. Skipping duplicates keeps the list and the set holding the same ids.
    for (const auto &id : stored.mid(std::max<qsizetype>(0, stored.size() - kMaxNotifiedIds))) {
        if (m_notified.contains(id)) continue;
        m_notifiedOrder.append(id);
        m_notified.insert(id);
    }
    restoreDeviceId();
    // Set last, so that a device id that could not be saved leaves the object unrestored.
    m_restored = true;
}

void WebSocketSyncBookkeeping::restoreLastSeq() {
    const auto stored = m_preferences->getString(kLastSeqKey);
    // With nothing stored, the marks in memory stay as they are; text that is present but
    // unreadable leaves them empty, since the clearing comes next.
    if (!stored || stored->isEmpty()) return;
    m_lastSeq.clear();
    const std::string text = stored->toStdString();
    // With exceptions switched off, malformed text gives a discarded value, which fails the object
    // test below.
    const auto decoded = nlohmann::ordered_json::parse(text, nullptr, false);
    if (!decoded.is_object()) return;
    const QString own = m_ownPhone ? m_ownPhone() : QString();
    QMap<QString, qint64> loaded;
    try {
        for (const auto &[key, value] : decoded.items()) {
            const QString room = QString::fromStdString(key);
            if (room.isEmpty() || room == QLatin1String("default")) continue;
            const QString serverRoom = Message::serverRoomId(own, room);
            const qint64 seq = JsonReader::integerOf(value);
            // Two stored keys can map to the same server room; the larger number wins in either
            // order, so 40 and 55 give 55. Zero and negative numbers are not loaded.
            if (seq > loaded.value(serverRoom, 0)) loaded.insert(serverRoom, seq);
        }
    } catch (const std::exception &) {
        // A map that cannot be read as a whole is dropped as a whole.
        return;
    }
    m_lastSeq = std::move(loaded);
}

void WebSocketSyncBookkeeping::restoreDeviceId() {
    const auto stored = m_preferences->getString(kDeviceIdKey);
    // An empty id would name no device at all, so it is replaced like a
    // missing one.
    if (stored && !stored->isEmpty()) {
        m_deviceId = stored;
        return;
    }
    m_deviceId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_preferences->setString(kDeviceIdKey, *m_deviceId);
    // The id has to be on disk before it is used, because a restart without it would create a
    // different one.
    if (!m_preferences->flushNow()) {
        throw FileSystemException(appStrings().tr2(QStringLiteral("The device id could not be saved."),
                                                   QStringLiteral("Identifikátor zařízení se nepodařilo uložit.")));
    }
}

bool WebSocketSyncBookkeeping::startFreshIfEmpty() {
    // A floor or a single mark means that reading has begun. This belongs after restore, since
    // before it both look empty and the saved floor would be overwritten with the current time.
    if (m_syncFloor != 0 || !m_lastSeq.isEmpty()) return false;
    m_syncFloor = m_clock->nowMs();
    m_preferences->setInt(kSyncFloorKey, m_syncFloor);
    return true;
}

void WebSocketSyncBookkeeping::recordSeq(const QString &roomId, qint64 seq) {
    if (seq <= 0) return;
    const QString room = toServerRoomId(roomId);
    if (room.isEmpty()) return;
    // Take a mark of 5 with 8 held. Storing 6 moves the mark to 6. Storing 9 gives min(9, 7), so
    // the mark stops at 7 while 9 is kept as the highest stored. Storing 8 then empties the held
    // set, and the mark jumps to 9.
    qint64 mark = std::max(seq, m_highestStored.value(room, 0));
    if (auto held = m_held.find(room); held != m_held.end()) {
        held->remove(seq);
        if (held->isEmpty()) {
            m_held.erase(held);
        } else {
            m_highestStored.insert(room, mark);
            mark = std::min(mark, *std::min_element(held->cbegin(), held->cend()) - 1);
        }
    }
    // The mark only moves up, so a repeated or late lower number neither changes it nor writes the
    // preferences.
    if (mark <= m_lastSeq.value(room, 0)) return;
    m_lastSeq.insert(room, mark);
    nlohmann::ordered_json map = nlohmann::ordered_json::object();
    for (auto it = m_lastSeq.cbegin(); it != m_lastSeq.cend(); ++it)
        map[it.key().toStdString()] = static_cast<std::int64_t>(it.value());
    m_preferences->setString(kLastSeqKey, QString::fromStdString(map.dump()));
}

void WebSocketSyncBookkeeping::holdSeq(const QString &roomId, qint64 seq) {
    const QString room = toServerRoomId(roomId);
    // A number at or below the mark is not held, because the mark is not taken back.
    if (seq <= 0 || room.isEmpty() || seq <= m_lastSeq.value(room, 0)) return;
    m_held[room].insert(seq);
    // recordSeq updates the highest stored number only while something is held, so it can lag
    // behind the mark and is brought level here.
    m_highestStored.insert(room, std::max(m_highestStored.value(room, 0), m_lastSeq.value(room, 0)));
}

QString WebSocketSyncBookkeeping::toServerRoomId(const QString &roomId) const {
    return Message::serverRoomId(m_ownPhone ? m_ownPhone() : QString(), roomId);
}

void WebSocketSyncBookkeeping::rememberNotified(const QString &messageId) {
    if (!m_notified.contains(messageId)) {
        m_notified.insert(messageId);
        m_notifiedOrder.append(messageId);
    }
    // Also started for a known id, which keeps its old place in the order.
    m_flushTimer.start();
}

void WebSocketSyncBookkeeping::flush() {
    m_flushTimer.stop();
    if (!m_restored) return;
    keepLastNotified(kMaxNotifiedIds);
    m_preferences->setStringList(kNotifiedKey, m_notifiedOrder);
}

// Drops the oldest ids from the front of the list and from the set alike. It runs only in a flush,
// so between flushes the list may exceed the limit.
void WebSocketSyncBookkeeping::keepLastNotified(int count) {
    if (m_notifiedOrder.size() <= count) return;
    const auto dropped = m_notifiedOrder.mid(0, m_notifiedOrder.size() - count);
    m_notifiedOrder.remove(0, dropped.size());
    for (const auto &id : dropped) m_notified.remove(id);
}

} // namespace velorin
