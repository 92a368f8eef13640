#pragma once

#include "core/utils/state_value.h"
#include "state/session_state.h"

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace velorin {

class ContactRepository;
class MessageRepository;
class Preferences;

// Who is signed in: read from the preferences when built and re-read after
// every change, so other writers of the same keys are seen at the next change.
// Lives as long as the process.
class SessionNotifier {
public:
    // Why the device was signed out without the user asking.
    enum class SignOutReason {
        // The server dropped the link: the phone's account has another identity.
        accountChanged,
    };

    struct Services {
        std::shared_ptr<Preferences> preferences;
        // Reached only when a logout runs: building the session builds
        // nothing else, and the connection, which is handed this logout,
        // may well be built after it.
        std::function<QCoro::Task<void>()> disconnect;
        std::function<std::shared_ptr<MessageRepository>()> messageRepository;
        std::function<std::shared_ptr<ContactRepository>()> contactRepository;
    };

    explicit SessionNotifier(Services services);
    SessionNotifier(const SessionNotifier &) = delete;
    SessionNotifier &operator=(const SessionNotifier &) = delete;

    const StateValue<SessionState> &state() const { return m_state; }

    // The phone (when given, reduced to digits) and the name are stored, the
    // photo only when given; then the state is re-read.
    QCoro::Task<void> updateSession(QString name, std::optional<QString> profilePhoto,
                                    std::optional<QString> phone = std::nullopt);
    // Disconnects, wipes the local data (the stored identity included), deletes
    // every contact, then re-reads the now signed-out state; each step is
    // awaited. A failing step ends it there: the later steps do not run, the
    // state stays as it was and the failure reaches the caller; a cached file
    // that cannot be deleted is no such failure. `reason`, when the user did
    // not ask for it, and the cached files that stayed are kept for the link
    // screen until the next sign-in.
    QCoro::Task<void> logout(std::optional<SignOutReason> reason = std::nullopt);
    const std::optional<SignOutReason> &signOutReason() const { return m_signOutReason; }
    const QStringList &filesLeft() const { return m_filesLeft; }

    // "phone" reduced to digits, "name", "profilePhoto" and "fcmToken".
    static SessionState readFrom(const Preferences &preferences);

private:
    Services m_services;
    StateValue<SessionState> m_state;
    std::optional<SignOutReason> m_signOutReason;
    QStringList m_filesLeft;
};

} // namespace velorin
