/*
 * Plays the contact store for tests. Each operation notes its name, and its arguments if it has
 * any, before it looks at `failing`, so a test can check a failed call as closely as one that
 * worked. Upserts and deletes leave `stored` as it was.
 */
#include "support/fakes/fake_contact_repository.h"

#include "core/utils/app_exception.h"

namespace velorin::test {

void FakeContactRepository::record(const QString &operation) {
    calls.append(operation);
}

QCoro::Task<std::optional<Contact>> FakeContactRepository::getContact(QString id) {
    record(QStringLiteral("getContact"));
    lookedUp.append(id);
    if (failing.contains(QStringLiteral("getContact"))) throw AppException(QStringLiteral("getContact failed"));
    // Looks up the id exactly as given, while `store` files a contact under its phone, so a hit
    // needs the two texts to be equal.
    auto it = stored.constFind(id);
    if (it == stored.constEnd()) co_return std::nullopt;
    co_return *it;
}

QCoro::Task<void> FakeContactRepository::upsertProfileInfo(QString phone, QString name,
                                                           std::optional<QString> photoUrl) {
    record(QStringLiteral("upsertProfileInfo"));
    profiles.append(ProfileInfo{phone, name, photoUrl});
    if (failing.contains(QStringLiteral("upsertProfileInfo")))
        throw AppException(QStringLiteral("upsertProfileInfo failed"));
    co_return;
}

QCoro::Task<void> FakeContactRepository::deleteContact(QString id) {
    record(QStringLiteral("deleteContact"));
    deleted.append(id);
    if (failing.contains(QStringLiteral("deleteContact"))) throw AppException(QStringLiteral("deleteContact failed"));
    co_return;
}

QCoro::Task<void> FakeContactRepository::deleteAllContacts() {
    record(QStringLiteral("deleteAllContacts"));
    if (failing.contains(QStringLiteral("deleteAllContacts")))
        throw AppException(QStringLiteral("deleteAllContacts failed"));
    co_return;
}

// Takes no notice of `failing`: this one cannot be made to throw.
void FakeContactRepository::notifyContactChanged(const QString &id) {
    record(QStringLiteral("notifyContactChanged"));
    changed.append(id);
}

} // namespace velorin::test
