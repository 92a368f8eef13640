#include "ui/auth/device_sign_in.h"

#include "core/utils/async.h"
#include "core/utils/failure_description.h"
#include "core/utils/log.h"

namespace velorin {

namespace {
constexpr const char *kTag = "[Velorin link]";
} // namespace

DeviceSignIn::DeviceSignIn(Steps steps, QObject *parent) : QObject(parent), m_steps(std::move(steps)) {}

DeviceSignIn::~DeviceSignIn() = default;

void DeviceSignIn::start(DeviceLinkResult result) {
    if (m_state == State::signingIn) return;
    setState(State::signingIn);
    detach(run(std::move(result)), kTag);
}

void DeviceSignIn::reset() {
    if (m_state == State::failed || m_state == State::signedIn) setState(State::idle);
}

QCoro::Task<void> DeviceSignIn::run(DeviceLinkResult result) {
    // The registry keeps this service for the process, so `this` outlives
    // every step.
    try {
        co_await m_steps.importIdentity(result.keyPair);
        co_await m_steps.forgetSessions();
        co_await m_steps.storeSession(result.name, result.profilePhotoUrl, result.phone);
    } catch (...) {
        logTagged(kTag) << QStringLiteral("Sign-in failed: ") + describeFailure(std::current_exception());
        setState(State::failed, userMessageOf(std::current_exception()));
        co_return;
    }
    // The session is stored and the router has left the link screen: a
    // contact list that cannot be read must not keep the user offline.
    QStringList contactIds;
    try {
        auto ids = co_await m_steps.readContactIds();
        contactIds = ids;
    } catch (...) {
        logTagged(kTag) << QStringLiteral("Contacts could not be read for the connection: ") +
                               describeFailure(std::current_exception());
    }
    m_steps.connect(std::move(result), std::move(contactIds));
    setState(State::signedIn);
}

void DeviceSignIn::setState(State state, QString failure) {
    m_state = state;
    m_failure = std::move(failure);
    Q_EMIT stateChanged();
}

} // namespace velorin
