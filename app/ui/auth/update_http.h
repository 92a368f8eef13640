#pragma once

#include "core/utils/app_exception.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace velorin {

class CancelToken;

// A failed exchange with the update host.
class UpdateHttpException : public AppException {
public:
    enum class Kind { status, connectTimeout, receiveTimeout, connection, cancelled, fileSystem, refusedUrl };

    UpdateHttpException(Kind kind, QString message, int status = 0);

    Kind kind() const { return m_kind; }
    // The answer's status for `Kind::status`, else 0.
    int status() const { return m_status; }

private:
    Kind m_kind;
    int m_status;
};

// The requests of the update check and the installer download, with their
// time limits and the loading screen's cancel token. It speaks https:// to
// any host and http:// only to 127.0.0.1 (the test relay), follows
// redirects that do not leave https, and sends no authorisation. A limit is
// the longest silence allowed: until the answer's head arrives (connect),
// and between pieces of the answer (receive); zero is none.
class UpdateHttp {
public:
    struct Limits {
        std::chrono::milliseconds connect{10000};
        std::chrono::milliseconds receive{10000};
    };
    // Bytes received and the total, or -1 when the server gives none.
    using Progress = std::function<void(qint64 received, qint64 total)>;

    UpdateHttp(Limits limits, std::shared_ptr<CancelToken> cancelToken);
    ~UpdateHttp();
    UpdateHttp(const UpdateHttp &) = delete;
    UpdateHttp &operator=(const UpdateHttp &) = delete;

    static bool isAllowedUrl(const QUrl &url);

    // The body; a status outside 200 to 299 fails.
    QCoro::Task<QByteArray> getText(QUrl url);
    // The status of a HEAD, every status accepted.
    QCoro::Task<int> head(QUrl url);
    // The status of a GET of the first byte only, read no further.
    QCoro::Task<int> probeFirstByte(QUrl url);
    // Writes the body into `filePath` as it arrives; a status outside 200 to
    // 299 fails, and what was written stays.
    QCoro::Task<void> download(QUrl url, QString filePath, Progress progress);

private:
    Limits m_limits;
    std::shared_ptr<CancelToken> m_cancelToken;
    std::shared_ptr<QNetworkAccessManager> m_manager;
};

} // namespace velorin
