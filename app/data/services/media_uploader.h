#pragma once

#include "core/config/server_endpoint.h"
#include "core/utils/http_client.h"

#include <QMap>
#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace velorin {

class ApiAuth;
class LocaleSource;

// Uploads files over the REST call "/api/upload" as multipart forms with the
// bearer token of `ApiAuth`, and answers the URL the server stored them
// under. Every failure is a `MediaUploadException` worded in the UI language.
class MediaUploader {
public:
    // Connect 60 s, send 120 s, receive 60 s; an answer of at most 1 MiB.
    static HttpClient::Limits defaultLimits();

    MediaUploader(ServerEndpoint endpoint, std::shared_ptr<ApiAuth> auth, std::shared_ptr<const LocaleSource> locale);
    MediaUploader(ServerEndpoint endpoint, std::shared_ptr<ApiAuth> auth, std::shared_ptr<const LocaleSource> locale,
                  HttpClient::Limits limits);

    // The file under the form name "image"; profile photos add the fields
    // "isProfile"/"phone", group photos "isGroupProfile"/"groupId".
    QCoro::Task<QString> uploadImage(QString filePath, QMap<QString, QString> extraFields);
    // The file under the form name "file", sent as `fileName`.
    QCoro::Task<QString> uploadFile(QString filePath, QString fileName);
    // The file under the form name "audio".
    QCoro::Task<QString> uploadAudio(QString filePath);
    // The file under the form name `partName`, sent as `fileName` (the
    // path's last segment when none), then the extra text fields.
    QCoro::Task<QString> upload(QMap<QString, QString> extraFields, QString partName, std::optional<QString> fileName,
                                QString filePath);

private:
    ServerEndpoint m_endpoint;
    std::shared_ptr<ApiAuth> m_auth;
    std::shared_ptr<const LocaleSource> m_locale;
    std::shared_ptr<HttpClient> m_http;
};

} // namespace velorin
