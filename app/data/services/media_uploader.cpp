/*
 * Sends one local file to the upload endpoint as a form and gives back the URL the server answers.
 * The upload methods for images, files and audio differ in the name of the form part, the file
 * name and the extra fields, and meet in upload(). There the authorisation headers are added, the
 * form is posted and the answer is checked. A failure on the way becomes a MediaUploadException
 * whose cause says whether a retry can help.
 */
#include "data/services/media_uploader.h"

#include "core/config/api_auth.h"
#include "core/utils/failure_description.h"
#include "core/utils/log.h"
#include "data/services/media_upload_exception.h"
#include "l10n/app_strings.h"

#include <QFileInfo>

namespace velorin {

namespace {

using namespace std::chrono_literals;
using Cause = MediaUploadException::Cause;

constexpr const char *kTag = "[MediaUploader]";

// Offline alone has a text of its own; the other causes share the general one and differ just in
// the cause they carry.
MediaUploadException failure(const AppLocalizations &strings, Cause cause) {
    if (cause == Cause::Offline)
        return MediaUploadException(strings.tr2(QStringLiteral("No internet connection available."),
                                                QStringLiteral("Není dostupné připojení k internetu.")),
                                    cause);
    return MediaUploadException(
        strings.tr2(QStringLiteral("Uploading the file failed."), QStringLiteral("Nahrání souboru se nezdařilo.")), cause);
}

Cause causeOf(const HttpException &failure) {
    switch (failure.kind()) {
    case HttpException::Kind::Connection:
    case HttpException::Kind::Timeout: return Cause::Offline;
    // A 503 is worth another try, a 413 is not: the same file would be turned down again.
    case HttpException::Kind::Status: return failure.status() >= 500 ? Cause::ServerFailure : Cause::Refused;
    case HttpException::Kind::TooLarge: return Cause::Refused;
    case HttpException::Kind::RefusedUrl:
    case HttpException::Kind::Cancelled: return Cause::Local;
    }
    return Cause::Local;
}

} // namespace

HttpClient::Limits MediaUploader::defaultLimits() {
    return HttpClient::Limits{60s, 120s, 60s, HttpClient::kMaxRestAnswerBytes};
}

MediaUploader::MediaUploader(ServerEndpoint endpoint, std::shared_ptr<ApiAuth> auth,
                             std::shared_ptr<const LocaleSource> locale)
    : MediaUploader(std::move(endpoint), std::move(auth), std::move(locale), defaultLimits()) {}

MediaUploader::MediaUploader(ServerEndpoint endpoint, std::shared_ptr<ApiAuth> auth,
                             std::shared_ptr<const LocaleSource> locale, HttpClient::Limits limits)
    : m_endpoint(std::move(endpoint)),
      m_auth(std::move(auth)),
      m_locale(std::move(locale)),
      m_http(std::make_shared<HttpClient>(limits)) {}

QCoro::Task<QString> MediaUploader::uploadImage(QString filePath, QMap<QString, QString> extraFields) {
    auto url = co_await upload(std::move(extraFields), QStringLiteral("image"), std::nullopt, std::move(filePath));
    co_return url;
}

QCoro::Task<QString> MediaUploader::uploadFile(QString filePath, QString fileName) {
    const QMap<QString, QString> noFields;
    auto url = co_await upload(noFields, QStringLiteral("file"), std::move(fileName), std::move(filePath));
    co_return url;
}

QCoro::Task<QString> MediaUploader::uploadAudio(QString filePath) {
    const QMap<QString, QString> noFields;
    auto url = co_await upload(noFields, QStringLiteral("audio"), std::nullopt, std::move(filePath));
    co_return url;
}

QCoro::Task<QString> MediaUploader::upload(QMap<QString, QString> extraFields, QString partName,
                                           std::optional<QString> fileName, QString filePath) {
    // The client, the authorisation, the URL and the strings are copied before the first co_await,
    // and no member is read after it, so the upload does not depend on the uploader still
    // existing.
    auto http = m_http;
    auto auth = m_auth;
    const QUrl url = m_endpoint.restUrl(QStringLiteral("/api/upload"));
    const AppLocalizations strings = m_locale->strings();
    // Without a given name the last part of the path is sent: /a/b/photo.jpg goes out as
    // photo.jpg.
    HttpClient::FormUpload form{partName, fileName.value_or(QFileInfo(filePath).fileName()), filePath, extraFields};
    std::optional<HttpClient::Response> response;
    try {
        HttpClient::Headers headers;
        // Without an ApiAuth the form is posted with no authorisation headers.
        if (auth) {
            auto authorisation = co_await auth->headers();
            headers = authorisation;
        }
        auto answer = co_await http->postForm(url, headers, std::move(form));
        response = std::move(answer);
    } catch (const HttpException &error) {
        logTagged(kTag) << "upload failed: " + error.message();
        throw failure(strings, causeOf(error));
    } catch (...) {
        // Anything that is not an HttpException, whether from getting the headers or from posting,
        // counts as Local and so is not worth retrying.
        logTagged(kTag) << "upload failed: " + describeFailure(std::current_exception());
        throw failure(strings, Cause::Local);
    }

    // Just 200 is accepted among the statuses that come back as an answer: a 204 ends here as
    // well.
    if (response->status != 200)
        throw MediaUploadException(strings.tr2(QStringLiteral("Upload failed (HTTP %1).").arg(response->status),
                                               QStringLiteral("Nahrání selhalo (HTTP %1).").arg(response->status)),
                                   Cause::Refused);
    // The server answers the URL as text, sometimes in JSON's double quotes.
    const QString fileUrl = QString::fromUtf8(response->body).trimmed().remove(QLatin1Char('"'));
    // Trimming and dropping the quotes can leave nothing, as with a body of two quotes, and an
    // empty URL must not reach the caller as a success.
    if (fileUrl.isEmpty())
        throw MediaUploadException(strings.tr2(QStringLiteral("The server did not return the uploaded file URL."),
                                               QStringLiteral("Server nevrátil adresu nahraného souboru.")),
                                   Cause::Refused);
    co_return fileUrl;
}

} // namespace velorin
