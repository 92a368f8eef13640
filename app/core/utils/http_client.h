#pragma once

#include "core/utils/app_exception.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>

class QNetworkAccessManager;

namespace velorin {

class CancelToken;

// A REST exchange that failed on the way: no connection, a time limit passed,
// an answer outside 200 to 299 or longer than the client takes, an address
// this program never talks to, or a cancelled token.
class HttpException : public AppException {
public:
    enum class Kind { Connection, Timeout, Status, RefusedUrl, TooLarge, Cancelled };

    HttpException(Kind kind, QString message, int status = 0);

    Kind kind() const { return m_kind; }
    // The answer's status for `Kind::Status`, else 0.
    int status() const { return m_status; }

private:
    Kind m_kind;
    int m_status;
};

// One HTTP client with its time limits, over its own QNetworkAccessManager on
// the UI thread. It speaks https:// to any host and http:// only to
// 127.0.0.1 (the test relay); any other address, a file:// one among them, is
// refused before anything is sent. A client may narrow the hosts further with
// an address rule. Both hold for every hop: a redirect to an address either
// refuses ends the exchange as a refused address, and a request that carries
// headers (a bearer token) never follows a redirect to another origin. Every
// answer outside 200 to 299 is a
// failure, and so is a body that ends short of its announced length or a
// connection lost before the body's end, whatever the status. Each silence
// limit is the longest silence allowed in its phase: until the connection
// carries anything (connect), between pieces of the request going out
// (send), and between pieces of the answer coming in (receive); beside them
// the total limit bounds the whole exchange, so a server that keeps sending
// cannot keep it going. A zero limit is none. A client given a cancel token aborts its running requests
// when the token is cancelled and sends none after. Requests still running
// when the client goes keep what they use alive until they end.
class HttpClient {
public:
    struct Limits {
        std::chrono::milliseconds connect{0};
        std::chrono::milliseconds send{0};
        std::chrono::milliseconds receive{0};
        // The longest answer body taken; 0 for no bound.
        qint64 maxBodyBytes = 0;
        // From the request's start to the body's end.
        std::chrono::milliseconds total{0};
    };

    // The longest answer of a small REST call: room for the largest picture
    // an answer carries, the AI service's 960 x 544 PNG (at most about 2.1 MB
    // stored plainly, about 2.8 MB as base64 inside JSON).
    static constexpr qint64 kMaxRestAnswerBytes = 4 * 1024 * 1024;

    struct Response {
        int status = 0;
        QByteArray body;
    };

    using Headers = QMap<QString, QString>;

    // Whether a request may go to this address, over `isAllowedUrl`.
    using AddressRule = std::function<bool(const QUrl &)>;
    // Which statuses answer a request: only 200 to 299, or every status (the
    // caller reads it); a status outside those taken is a failure.
    enum class Statuses { Success, Any };

    // The bytes of the body received so far and its announced length, or -1
    // when the answer announces none.
    using Progress = std::function<void(qint64 received, qint64 total)>;

    // A multipart/form-data body: one file part, then the text fields.
    struct FormUpload {
        QString partName;
        QString fileName;
        QString filePath;
        QMap<QString, QString> fields;
    };

    explicit HttpClient(Limits limits, std::shared_ptr<CancelToken> cancelToken = nullptr, AddressRule rule = {});
    ~HttpClient();
    HttpClient(const HttpClient &) = delete;
    HttpClient &operator=(const HttpClient &) = delete;

    static bool isAllowedUrl(const QUrl &url);
    // Same scheme, host and port.
    static bool isSameOrigin(const QUrl &a, const QUrl &b);

    QCoro::Task<Response> get(QUrl url, Headers headers, Statuses statuses = Statuses::Success);
    // The body goes whole, with `contentType`.
    QCoro::Task<Response> post(QUrl url, Headers headers, QByteArray body, QByteArray contentType,
                               Statuses statuses = Statuses::Success);
    // The status of a HEAD: every status is an answer, not a failure.
    QCoro::Task<int> head(QUrl url);
    // The status of a GET of the first byte alone: the exchange ends as soon
    // as the final answer's head is in, its body unread (a server that
    // ignores the range would send it all). Every status is an answer.
    QCoro::Task<int> probeFirstByte(QUrl url);
    // Writes the answer's body into `filePath` (created or truncated) as it
    // arrives, telling `progress` (when given) of every piece written; a file
    // that cannot be written fails the download with a `FileSystemException`.
    // What was written stays on a failure.
    QCoro::Task<void> download(QUrl url, QString filePath, Progress progress = {});

    // The body is put together off the UI thread, the file read whole; a file
    // that cannot be read fails with a `FileSystemException` before anything
    // is sent.
    QCoro::Task<Response> postForm(QUrl url, Headers headers, FormUpload form);

    const Limits &limits() const { return m_limits; }

private:
    Limits m_limits;
    std::shared_ptr<CancelToken> m_cancelToken;
    AddressRule m_rule;
    std::shared_ptr<QNetworkAccessManager> m_manager;
};

} // namespace velorin
