/*
 * Turns one GET for a phone's profile into a ProfileInfo, with authorisation headers when an
 * ApiAuth is present. A status other than 200 or a body that is not a JSON object gives none
 * without a log line, while exceptions are logged first and then give none too.
 */
#include "data/services/profile_fetcher.h"

#include "core/config/api_auth.h"
#include "core/utils/clock.h"
#include "core/utils/failure_description.h"
#include "core/utils/log.h"
#include "models/format_exception.h"

#include <nlohmann/json.hpp>

namespace velorin {

namespace {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

constexpr const char *kTag = "[ProfileFetcher]";

// A text member, none when absent or null; another kind fails the answer.
std::optional<QString> textMember(const Json &object, const char *key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) throw FormatException(QStringLiteral("\"%1\" is not a text").arg(QLatin1String(key)));
    return QString::fromStdString(it->get<std::string>());
}

} // namespace

HttpClient::Limits ProfileFetcher::defaultLimits() {
    return HttpClient::Limits{15s, 0ms, 30s, HttpClient::kMaxRestAnswerBytes};
}

ProfileFetcher::ProfileFetcher(std::shared_ptr<HttpClient> http, ServerEndpoint endpoint,
                               std::shared_ptr<ApiAuth> auth, std::shared_ptr<const Clock> clock)
    : m_http(std::move(http)), m_endpoint(std::move(endpoint)), m_auth(std::move(auth)), m_clock(std::move(clock)) {}

QCoro::Task<std::optional<ProfileInfo>> ProfileFetcher::fetchProfile(QString phone) {
    // The coroutine works on its own copies: after the first suspension nothing here reads a
    // member, so the fetcher itself may be gone by then.
    auto http = m_http;
    const ServerEndpoint endpoint = m_endpoint;
    auto clock = m_clock;
    try {
        HttpClient::Headers headers;
        if (auto auth = m_auth) {
            auto authorisation = co_await auth->headers();
            headers = authorisation;
        }
        QUrl url = endpoint.restUrl(QStringLiteral("/api/photo"));
        // A leading "+" in the phone becomes "%2B"; sent raw, it is commonly read as a space in a
        // query.
        url.setQuery(QStringLiteral("phone=") + QString::fromLatin1(QUrl::toPercentEncoding(phone)), QUrl::StrictMode);
        auto response = co_await http->get(url, headers);
        if (response.status != 200) co_return std::nullopt;
        // With exceptions turned off, a malformed body gives a discarded value, which the object
        // test below rejects.
        const auto json = Json::parse(response.body.toStdString(), nullptr, false);
        if (!json.is_object()) co_return std::nullopt;

        ProfileInfo profile;
        // An empty file name counts as no photo. "a.jpg" fetched at 5000 ms ends in
        // "/api/uploads/a.jpg?t=5000".
        if (const auto photoFile = textMember(json, "photoFile"); photoFile && !photoFile->isEmpty())
            profile.photoUrl = endpoint.restBase() + QStringLiteral("/api/uploads/") + *photoFile + QStringLiteral("?t=") +
                               QString::number(clock->nowMs());
        // A member of the wrong kind throws, so the whole profile is given up, not returned in
        // part.
        profile.publicKey = textMember(json, "publicKey");
        profile.name = textMember(json, "name");
        co_return profile;
    } catch (const HttpException &failure) {
        // An answer with a failing status came over a working network.
        const QString kind = failure.kind() == HttpException::Kind::Status ? QStringLiteral("Server error fetching ")
                                                                             : QStringLiteral("Network error fetching ");
        logTagged(kTag) << kind + phone + ": " + failure.message();
    } catch (...) {
        logTagged(kTag) << "Error fetching " + phone + ": " + describeFailure(std::current_exception());
    }
    co_return std::nullopt;
}

} // namespace velorin
