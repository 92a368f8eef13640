#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <vector>

namespace velorin::test {

// The freedesktop notification service as a desktop runs it, on a test's
// session bus: it records what it is asked to show and shows nothing; the
// test clicks or closes a notification as a user would.
class RecordingNotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Notification {
        uint id = 0;
        QString appName;
        uint replacesId = 0;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
    };

    // Takes the service's name on the bus at `busAddress`.
    explicit RecordingNotificationService(const QString &busAddress);
    ~RecordingNotificationService() override;

    // Whether the service holds its name on the bus.
    bool registered() const { return m_registered; }
    // Every notification asked for, in order; a replacement is one more.
    const std::vector<Notification> &shown() const { return m_shown; }
    // The notifications the program closed, in order.
    const std::vector<uint> &closedByProgram() const { return m_closedByProgram; }

    // The user clicks notification `id`: its action `action` is invoked.
    void activate(uint id, const QString &action = QStringLiteral("default"));
    // The user dismisses notification `id`.
    void dismiss(uint id);
    // The user clicks each new notification the moment it shows, before
    // the service has answered the program's call.
    void setClickOnShow(bool click) { m_clickOnShow = click; }

public Q_SLOTS:
    uint Notify(const QString &appName, uint replacesId, const QString &appIcon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints, int expireTimeout);
    void CloseNotification(uint id);
    QStringList GetCapabilities() const;

private:
    void emitSignal(const QString &name, const QVariantList &arguments);

    QString m_connectionName;
    QDBusConnection m_bus;
    bool m_registered = false;
    bool m_clickOnShow = false;
    uint m_lastId = 0;
    std::vector<Notification> m_shown;
    std::vector<uint> m_closedByProgram;
};

} // namespace velorin::test
