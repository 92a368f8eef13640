#pragma once

#include <QHash>
#include <QObject>
#include <QString>

namespace velorin {

// How many media sends run for each contact, for the chat list's rows. A
// contact with none has no entry. `changed` follows every start and finish.
class ActiveSendsTracker : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    void start(const QString &contactId);
    void finish(const QString &contactId);
    bool isActiveFor(const QString &contactId) const;

Q_SIGNALS:
    void changed();

private:
    QHash<QString, int> m_running;
};

} // namespace velorin
