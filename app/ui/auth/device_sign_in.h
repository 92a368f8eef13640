#pragma once

#include "core/crypto/device_link_service.h"

#include <QObject>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace velorin {

// Turns a completed device link into a signed-in desktop: imports the
// account's identity, forgets every end-to-end session, stores the session
// (which makes the router leave the link screen), reads the contacts once and
// connects. It lives as long as the process, not as the link screen, which
// the router destroys in the middle of it. Each step can run again with the
// same outcome, so after a failure the whole chain is simply run again with
// the next link; a failure is kept for the screen to show.
class DeviceSignIn : public QObject {
    Q_OBJECT
public:
    struct Steps {
        std::function<QCoro::Task<void>(EcKeyPair)> importIdentity;
        std::function<QCoro::Task<void>()> forgetSessions;
        std::function<QCoro::Task<void>(QString name, std::optional<QString> photoUrl, QString phone)> storeSession;
        // The phone or group ids of the stored contacts.
        std::function<QCoro::Task<QStringList>()> readContactIds;
        // Started, not awaited.
        std::function<void(DeviceLinkResult result, QStringList contactIds)> connect;
    };

    enum class State { idle, signingIn, failed, signedIn };

    explicit DeviceSignIn(Steps steps, QObject *parent = nullptr);
    ~DeviceSignIn() override;

    // Ignored while a sign-in runs.
    void start(DeviceLinkResult result);
    // Back to idle when a new code is asked for (after a failure, or on the
    // link screen of a later sign-in after a logout); a running sign-in stays.
    void reset();

    State state() const { return m_state; }
    // The failure's text while failed.
    const QString &failure() const { return m_failure; }

Q_SIGNALS:
    void stateChanged();

private:
    QCoro::Task<void> run(DeviceLinkResult result);
    void setState(State state, QString failure = QString());

    Steps m_steps;
    State m_state = State::idle;
    QString m_failure;
};

} // namespace velorin
