#pragma once

#include "core/config/server_endpoint.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>

namespace velorin {

class ApiAuth;

// Which ICE servers a peer connection uses and how offers and answers are
// negotiated: the two public STUN servers of the build, and the server's own
// TURN service with credentials fetched afresh for every peer connection.
class WebrtcIceConfig {
public:
    struct Settings {
        // The two STUN hosts; each is asked on port 19302.
        QStringList stunHosts;
        // The whole TURN credentials request, connect and answer together.
        std::chrono::milliseconds turnDeadline{5000};
    };
    // The build's STUN hosts and the 5 s deadline.
    static Settings standardSettings();

    WebrtcIceConfig(ServerEndpoint endpoint, std::shared_ptr<ApiAuth> auth, Settings settings);

    // {"iceServers": [...], "sdpSemantics", "bundlePolicy", ...}. Never fails:
    // TURN credentials that cannot be had leave the STUN servers alone, with
    // one debug line saying why.
    QCoro::Task<QVariantMap> configuration() const;
    static QVariantMap offerAnswerConstraints(bool video);

private:
    ServerEndpoint m_endpoint;
    std::shared_ptr<ApiAuth> m_auth;
    Settings m_settings;
};

} // namespace velorin
