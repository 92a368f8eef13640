/*
 * Stores a new contact and completes it from the server's profile, and holds the rules for what
 * may be added or grouped. `NewContactServices::from` wraps the providers in callables, and
 * `storeNewContact` works through those and the contact repository. The contact is written before
 * the profile is asked for, and failures of the profile step are caught, so a slow or failing
 * server does not cost the user the contact. `readContactsOnce` turns a live query into a single
 * awaited answer.
 */
#include "ui/main/contacts/new_contact.h"

#include "composition/providers/providers.h"
#include "core/phone_utils.h"
#include "core/utils/async.h"
#include "core/utils/async_event.h"
#include "core/utils/clock.h"
#include "core/utils/failure_description.h"
#include "data/local/live_query.h"
#include "data/repository/default_contact_repository.h"
#include "data/repository/default_message_repository.h"
#include "data/services/profile_fetcher.h"
#include "data/services/session_cipher.h"
#include "infra/websocket/websocket_manager.h"

#include <QDebug>

namespace velorin {

namespace {

const QString kProfileFailed = QStringLiteral("[Velorin] Initial profile fetch failed: ");

// The fetcher and its own client live in this frame until the answer comes,
// also after the one who waited has given up.
QCoro::Task<std::optional<ProfileInfo>> fetchWithOwnClient(ServerEndpoint endpoint, std::shared_ptr<ApiAuth> auth,
                                                           QString phone) {
    // The arguments came in by value, so nothing here refers to the frame of the one who waits.
    auto http = std::make_shared<HttpClient>(ProfileFetcher::defaultLimits());
    ProfileFetcher fetcher(std::move(http), std::move(endpoint), std::move(auth), Clock::system());
    auto profile = co_await fetcher.fetchProfile(std::move(phone));
    co_return profile;
}

// A coroutine of its own, so that its frame holds the cipher until the check ends, even if the
// callable that started it is gone.
QCoro::Task<void> checkKeyWith(std::shared_ptr<SessionCipher> cipher, QString phone, QString key) {
    co_await cipher->checkProfileKey(std::move(phone), std::move(key));
}

// Fetches the profile within the limit and merges it into the stored contact. The answer has two
// layers: the outer is empty after a timeout, which is logged, the inner when there is no profile,
// which ends the step quietly. Exceptions pass through to `storeNewContact`.
QCoro::Task<void> completeFromProfile(NewContactServices services, Contact contact) {
    auto fetching = services.fetchProfile(contact.phone);
    auto answer = co_await withTimeout(std::move(fetching), services.profileLimit);
    if (!answer) {
        qDebug().noquote() << kProfileFailed + QStringLiteral("no answer within %1 ms").arg(services.profileLimit.count());
        co_return;
    }
    const auto &profile = *answer;
    if (!profile) co_return;
    // The key is checked before the name and photo are written, so a check that throws leaves both
    // as they were.
    if (profile->publicKey && !profile->publicKey->isEmpty())
        co_await services.checkProfileKey(contact.phone, *profile->publicKey);
    // A missing or empty profile name falls back to the typed one: with `Ann` typed and an empty
    // name in the profile, `Ann` is written again.
    QString name = profile->name && !profile->name->isEmpty() ? *profile->name : contact.name;
    std::optional<QString> photoUrl = profile->photoUrl;
    co_await services.contacts->upsertProfileInfo(contact.phone, std::move(name), std::move(photoUrl));
}

// The first outcome of a query: once `done` is set, either `contacts` or `error` is final.
struct FirstList {
    AsyncEvent done;
    QList<Contact> contacts;
    std::optional<QString> error;
};

} // namespace

QCoro::Task<QList<Contact>> readContactsOnce(std::shared_ptr<DefaultContactRepository> repository) {
    std::shared_ptr<LiveQuery<QList<Contact>>> query = repository->watchAllContacts();
    auto outcome = std::make_shared<FirstList>();
    // The listener's context ends with this frame, while the callbacks share `outcome` and so
    // never refer to the frame itself.
    QObject context;
    query->listen(
        &context,
        [outcome](const QList<Contact> &contacts) {
            // A live query can deliver again. Once the first list or error has set `done`, later
            // ones are dropped, so the outcome cannot change while it is being read.
            if (outcome->done.isSet()) return;
            outcome->contacts = contacts;
            outcome->done.set();
        },
        [outcome](const QString &error) {
            if (outcome->done.isSet()) return;
            outcome->error = error;
            outcome->done.set();
        });
    co_await outcome->done.wait();
    // Raised here, in the awaiting coroutine, and not inside the query's callback.
    if (outcome->error) throw std::runtime_error(outcome->error->toStdString());
    auto contacts = outcome->contacts;
    co_return contacts;
}

std::optional<Contact> contactToAdd(bool confirmed, const QString &nameText, const QString &phoneText,
                                    std::optional<QString> category) {
    Contact contact;
    // Of more than nine digits the last nine stay: `+12 345 678 901` becomes `345678901`. Text
    // without digits becomes empty and is refused below.
    contact.phone = normalizePhoneLast9(phoneText.trimmed());
    contact.name = nameText.trimmed();
    contact.category = std::move(category);
    if (!confirmed || contact.phone.isEmpty() || contact.name.isEmpty()) return std::nullopt;
    return contact;
}

// Phones are compared as plain strings, so `myPhone` has to come in the form the contacts use.
QList<Contact> groupCandidates(const QList<Contact> &contacts, const QString &myPhone) {
    QList<Contact> candidates;
    for (const Contact &contact : contacts)
        if (!contact.isGroup && contact.phone != myPhone) candidates.append(contact);
    return candidates;
}

bool canCreateGroup(qsizetype tickedCount, const QString &nameText) {
    return tickedCount >= 2 && !nameText.trimmed().isEmpty();
}

NewContactServices NewContactServices::from(Providers &providers) {
    NewContactServices services;
    services.contacts = providers.contactRepository();
    services.resyncContacts = [manager = providers.webSocketManager()](const QStringList &phones) {
        manager->resyncContacts(phones);
    };
    services.cancelPendingDelete = [messages = providers.messageRepository()](QString phone) {
        return messages->cancelContactDelete(std::move(phone));
    };
    // This callable and the next are plain lambdas that pass their captures to a coroutine as
    // arguments. A lambda that was itself a coroutine would reach its captures through the lambda
    // object, which may be gone when it resumes.
    services.fetchProfile = [endpoint = providers.platform().endpoint, auth = providers.apiAuth()](QString phone) {
        return fetchWithOwnClient(endpoint, auth, std::move(phone));
    };
    services.checkProfileKey = [cipher = providers.sessionCipher()](QString phone, QString key) -> QCoro::Task<void> {
        return checkKeyWith(cipher, std::move(phone), std::move(key));
    };
    return services;
}

QCoro::Task<void> storeNewContact(NewContactServices services, Contact contact) {
    // Withdrawn before the write, because a delete still waiting could later remove the contact
    // just stored. This callable may be left unset; `resyncContacts` may not.
    if (services.cancelPendingDelete) co_await services.cancelPendingDelete(contact.phone);
    // A number added again keeps its chat: only the typed name and a chosen
    // category replace what is stored (the block and the archive stay).
    auto existing = co_await services.contacts->getContact(contact.phone);
    Contact stored = contact;
    if (existing) {
        stored = *existing;
        stored.name = contact.name;
        if (contact.category) stored.category = contact.category;
    }
    co_await services.contacts->upsertContact(std::move(stored));
    const QStringList phones{contact.phone};
    services.resyncContacts(phones);
    // Covers only the completion: a failure in the steps above reaches the caller, while one in
    // here is logged and the contact stays stored.
    try {
        // Copies are moved into the completion, because the originals are still needed for the
        // notification below.
        NewContactServices completingServices = services;
        Contact completed = contact;
        auto completing = completeFromProfile(std::move(completingServices), std::move(completed));
        co_await std::move(completing);
    } catch (...) {
        qDebug().noquote() << kProfileFailed + describeFailure(std::current_exception());
    }
    // Reached whether the profile came, timed out or failed, so views also learn of the stored
    // name.
    services.contacts->notifyContactChanged(contact.phone);
}

} // namespace velorin
