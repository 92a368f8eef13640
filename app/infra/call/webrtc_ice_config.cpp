/*
 * Builds the configuration map a WebRTC peer connection is created with, and the constraints for
 * its offers and answers. configuration() lists the STUN hosts first, then asks the API server for
 * TURN credentials and, if it gets them, adds two TURN entries. The helpers report trouble by
 * throwing, and configuration() catches it, so a caller gets a map either way. Nothing is cached
 * here: each call asks for the credentials anew.
 */
#include "infra/call/webrtc_ice_config.h"

#include "core/config/api_auth.h"
#include "core/utils/async.h"
#include "core/utils/cancel_token.h"
#include "core/utils/failure_description.h"
#include "core/utils/http_client.h"
#include "core/utils/log.h"
#include "velorin_build_config.h"

#include <QUrl>
#include <QVariantList>

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace velorin {

namespace {

constexpr const char *kTag = "[Velorin call]";
constexpr qint64 kMaxCredentialsBytes = 64 * 1024;

// Both texts were present in the answer: credentialsOf() gives none rather than half a pair.
struct TurnCredentials {
    QString username;
    QString password;
};

QVariantMap server(const QString &url) {
    return QVariantMap{{QStringLiteral("urls"), url}};
}

QVariantMap turnServer(const QString &host, const char *transport, const TurnCredentials &credentials) {
    auto entry = server(QStringLiteral("turn:%1:3478?transport=%2").arg(host, QLatin1String(transport)));
    entry.insert(QStringLiteral("username"), credentials.username);
    entry.insert(QStringLiteral("credential"), credentials.password);
    return entry;
}

// None when the answer names no user or no password; a value of any other
// kind fails.
std::optional<TurnCredentials> credentialsOf(const QByteArray &body) {
    // Text that is not JSON makes parse() throw, which ends in the same STUN-only result as the
    // two failures raised below.
    const auto json = nlohmann::json::parse(body.constData(), body.constData() + body.size());
    if (!json.is_object()) throw std::runtime_error("the answer is not a JSON object");
    const auto username = json.find("username");
    const auto password = json.find("password");
    if (username == json.end() || password == json.end()) return std::nullopt;
    if (!username->is_string() || !password->is_string())
        throw std::runtime_error("a user name or password that is not a text");
    return TurnCredentials{QString::fromStdString(username->get<std::string>()),
                           QString::fromStdString(password->get<std::string>())};
}

QCoro::Task<std::optional<TurnCredentials>> fetchCredentials(ServerEndpoint endpoint, std::shared_ptr<ApiAuth> auth,
                                                            std::chrono::milliseconds deadline) {
    HttpClient::Headers headers;
    if (auth) {
        auto authorised = co_await auth->headers();
        headers = std::move(authorised);
    }
    // The token is shared with the client so that the request can be cancelled below once the
    // deadline has passed without an answer.
    auto cancel = std::make_shared<CancelToken>();
    HttpClient::Limits limits;
    limits.connect = deadline;
    limits.maxBodyBytes = kMaxCredentialsBytes;
    auto http = std::make_shared<HttpClient>(limits, cancel);
    auto asking = http->get(endpoint.restUrl(QStringLiteral("/api/turn-credentials")), headers);
    auto response = co_await withTimeout(std::move(asking), deadline);
    if (!response) {
        cancel->cancel();
        throw std::runtime_error(QStringLiteral("no answer within %1 ms").arg(deadline.count()).toStdString());
    }
    co_return credentialsOf(response->body);
}

} // namespace

WebrtcIceConfig::Settings WebrtcIceConfig::standardSettings() {
    return Settings{{QStringLiteral(VELORIN_STUN_HOST_1), QStringLiteral(VELORIN_STUN_HOST_2)},
                    std::chrono::milliseconds(5000)};
}

WebrtcIceConfig::WebrtcIceConfig(ServerEndpoint endpoint, std::shared_ptr<ApiAuth> auth, Settings settings)
    : m_endpoint(std::move(endpoint)), m_auth(std::move(auth)), m_settings(std::move(settings)) {}

QCoro::Task<QVariantMap> WebrtcIceConfig::configuration() const {
    QVariantList servers;
    // With two STUN hosts the list ends up with four entries when credentials arrive, and stays at
    // two when they do not.
    for (const QString &host : m_settings.stunHosts) servers.append(server(QStringLiteral("stun:%1:19302").arg(host)));
    try {
        auto fetching = fetchCredentials(m_endpoint, m_auth, m_settings.turnDeadline);
        auto credentials = co_await std::move(fetching);
        // An answer without credentials is no failure: the list stays STUN-only and nothing is
        // logged.
        if (credentials) {
            // The TURN service listens on the API host's name, not its port.
            const QString host = QUrl(m_endpoint.restBase()).host();
            // The same relay is offered over both transports, because some networks block UDP and
            // then only the TCP entry can work.
            servers.append(turnServer(host, "udp", *credentials));
            servers.append(turnServer(host, "tcp", *credentials));
        }
    } catch (...) {
        logTagged(kTag) << "could not fetch TURN credentials, continuing STUN-only:"
                        << describeFailure(std::current_exception());
    }
    // max-bundle puts all media on one transport and require makes RTP and RTCP share it, so one
    // working candidate pair carries the whole call.
    co_return QVariantMap{
        {QStringLiteral("iceServers"), servers},
        {QStringLiteral("sdpSemantics"), QStringLiteral("unified-plan")},
        {QStringLiteral("bundlePolicy"), QStringLiteral("max-bundle")},
        {QStringLiteral("rtcpMuxPolicy"), QStringLiteral("require")},
        {QStringLiteral("tcpCandidatePolicy"), QStringLiteral("enabled")},
        {QStringLiteral("iceTransportsType"), QStringLiteral("all")},
    };
}

// A voice call sets OfferToReceiveVideo to false, so it asks for no video from the peer; audio is
// asked for in both kinds.
QVariantMap WebrtcIceConfig::offerAnswerConstraints(bool video) {
    const QVariantMap mandatory{{QStringLiteral("OfferToReceiveAudio"), true},
                                {QStringLiteral("OfferToReceiveVideo"), video}};
    return QVariantMap{{QStringLiteral("mandatory"), mandatory}, {QStringLiteral("optional"), QVariantList()}};
}

} // namespace velorin
