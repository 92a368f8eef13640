#pragma once

#include "infra/websocket/contact_repository.h"
#include "models/contact.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QStringList>

namespace velorin::test {

// Records every call in order and answers `getContact` from `stored`; it
// changes nothing on its own. An operation named in `failing` raises
// `AppException` after it was recorded.
class FakeContactRepository : public ContactRepository {
public:
    struct ProfileInfo {
        QString phone;
        QString name;
        std::optional<QString> photoUrl;
    };

    QCoro::Task<std::optional<Contact>> getContact(QString id) override;
    QCoro::Task<void> upsertProfileInfo(QString phone, QString name, std::optional<QString> photoUrl) override;
    QCoro::Task<void> deleteContact(QString id) override;
    QCoro::Task<void> deleteAllContacts() override;
    void notifyContactChanged(const QString &id) override;

    // Adds `contact` to `stored` under its phone.
    void store(const Contact &contact) { stored.insert(contact.phone, contact); }

    QMap<QString, Contact> stored;
    QSet<QString> failing;

    QStringList calls;
    QStringList lookedUp;
    QList<ProfileInfo> profiles;
    QStringList deleted;
    QStringList changed;

private:
    void record(const QString &operation);
};

} // namespace velorin::test
