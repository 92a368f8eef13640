#pragma once

#include "core/utils/clock.h"

#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace velorin {

class Preferences;

// Remembers across restarts how far this device has read each room's message
// stream on the server, which history messages it has already stored, and
// where history starts; and owns this installation's device id. Rooms are
// kept in the server's form.
class WebSocketSyncBookkeeping {
public:
    static constexpr int kMaxNotifiedIds = 2000;
    static constexpr std::chrono::milliseconds kFlushDelay{500};

    WebSocketSyncBookkeeping(std::function<QString()> ownPhone, std::shared_ptr<Preferences> preferences,
                             std::chrono::milliseconds flushDelay = kFlushDelay,
                             std::shared_ptr<const Clock> clock = Clock::system());
    ~WebSocketSyncBookkeeping();
    WebSocketSyncBookkeeping(const WebSocketSyncBookkeeping &) = delete;
    WebSocketSyncBookkeeping &operator=(const WebSocketSyncBookkeeping &) = delete;

    // Loads everything from the preferences and makes the device id on first
    // use. Raises `FileSystemException` when a new device id cannot be saved.
    void restore();
    // Sets the sync floor to now when nothing has been read yet; answers
    // whether it did.
    bool startFreshIfEmpty();
    // A frame with this number was stored: the room's mark moves up to the
    // highest stored number below the first one still held. `roomId` in local
    // or server form.
    void recordSeq(const QString &roomId, qint64 seq);
    // A frame with this number could not be stored: the room's mark stays
    // below it, so the server is asked for it again, until it is stored.
    // Held numbers live as long as this object; the saved mark outlives them.
    void holdSeq(const QString &roomId, qint64 seq);
    bool hasHeldSeqs() const { return !m_held.isEmpty(); }
    // Saved once the calls have paused for the flush delay.
    void rememberNotified(const QString &messageId);
    void flush();

    QString toServerRoomId(const QString &roomId) const;

    const QMap<QString, qint64> &lastSeq() const { return m_lastSeq; }
    const QStringList &notifiedIds() const { return m_notifiedOrder; }
    bool isNotified(const QString &messageId) const { return m_notified.contains(messageId); }
    qint64 syncFloor() const { return m_syncFloor; }
    std::optional<QString> deviceId() const { return m_deviceId; }
    bool isRestored() const { return m_restored; }

private:
    void restoreLastSeq();
    void restoreDeviceId();
    void keepLastNotified(int count);

    std::shared_ptr<Preferences> m_preferences;
    std::function<QString()> m_ownPhone;
    std::shared_ptr<const Clock> m_clock;
    QMap<QString, qint64> m_lastSeq;
    // Per room: the highest number stored, which may be above the mark while
    // a lower one is held, and the numbers held.
    QMap<QString, qint64> m_highestStored;
    QMap<QString, QSet<qint64>> m_held;
    QStringList m_notifiedOrder;
    QSet<QString> m_notified;
    qint64 m_syncFloor = 0;
    std::optional<QString> m_deviceId;
    QTimer m_flushTimer;
    bool m_restored = false;
};

} // namespace velorin
