/*
 * Holds the session state as read from the preferences and carries out sign-out. Updating and
 * logging out both end by reading the preferences afresh and publishing the result, so the state
 * follows what is stored. The sign-out reason and the files left behind are kept in memory for the
 * link screen.
 */
#include "state/session_notifier.h"

#include "core/phone_utils.h"
#include "core/utils/preferences.h"
#include "infra/websocket/contact_repository.h"
#include "infra/websocket/message_repository.h"

namespace velorin {

namespace {
const QString kPhone = QStringLiteral("phone");
const QString kName = QStringLiteral("name");
const QString kProfilePhoto = QStringLiteral("profilePhoto");
const QString kFcmToken = QStringLiteral("fcmToken");
} // namespace

SessionNotifier::SessionNotifier(Services services)
    : m_services(std::move(services)), m_state(readFrom(*m_services.preferences)) {}

SessionState SessionNotifier::readFrom(const Preferences &preferences) {
    // A missing phone or name becomes empty text, while a missing photo or token stays absent.
    return SessionState{.phone = digitsOnly(preferences.getString(kPhone).value_or(QString())),
                        .name = preferences.getString(kName).value_or(QString()),
                        .profilePhoto = preferences.getString(kProfilePhoto),
                        .fcmToken = preferences.getString(kFcmToken)};
}

QCoro::Task<void> SessionNotifier::updateSession(QString name, std::optional<QString> profilePhoto,
                                                 std::optional<QString> phone) {
    Preferences &preferences = *m_services.preferences;
    // An absent phone or photo leaves the stored value as it was; it does not delete it.
    if (phone) preferences.setString(kPhone, digitsOnly(*phone));
    preferences.setString(kName, name);
    if (profilePhoto) preferences.setString(kProfilePhoto, *profilePhoto);
    // Judged by what is now stored, so an update that leaves the user signed out keeps the
    // notices.
    if (readFrom(preferences).isAuthenticated()) {
        m_signOutReason.reset();
        m_filesLeft.clear();
    }
    m_state.set(readFrom(preferences));
    co_return;
}

QCoro::Task<void> SessionNotifier::logout(std::optional<SignOutReason> reason) {
    auto disconnecting = m_services.disconnect();
    // The connection is closed before the wipe, as messages still coming in could otherwise be
    // stored after it.
    co_await std::move(disconnecting);
    auto messages = m_services.messageRepository();
    auto wiping = messages->logout();
    auto filesLeft = co_await std::move(wiping);
    auto contacts = m_services.contactRepository();
    auto deleting = contacts->deleteAllContacts();
    co_await std::move(deleting);
    // Set before the state is published, so whoever reacts to the change already finds the reason
    // and files of this sign-out. If a step above throws, none of the three is touched.
    m_signOutReason = reason;
    m_filesLeft = std::move(filesLeft);
    m_state.set(readFrom(*m_services.preferences));
}

} // namespace velorin
