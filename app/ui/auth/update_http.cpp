/*
 * Carries out the update's HTTP requests as coroutines over Qt's network classes. Each public call
 * checks the address, then hands a request and a sink for the body to runExchange(), which
 * attaches a ReplyWatch to the reply and waits on an event. The watch enforces the limits and the
 * cancel token, feeds the sink and records the outcome in an Exchange that both sides share.
 * runExchange() then returns the HTTP status or throws the recorded reason.
 */
#include "ui/auth/update_http.h"

#include "core/utils/async_event.h"
#include "ui/auth/cancel_token.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

namespace velorin {

namespace {

constexpr const char *kLoopbackHost = "127.0.0.1";

using Kind = UpdateHttpException::Kind;
// Takes one piece of the body; false stops the exchange.
using BodySink = std::function<bool(const QByteArray &)>;

// What the watch tells the waiting coroutine. A set `stoppedAs` means the watch ended the request
// itself, and a status of 0 means no HTTP answer was seen.
struct Exchange {
    AsyncEvent finished;
    std::optional<Kind> stoppedAs;
    int status = 0;
};

// Watches one reply, as its child: the time limits, the cancel token, the
// body handed on piece by piece, and for a probe the stop once the head is in.
class ReplyWatch : public QObject {
public:
    ReplyWatch(QNetworkReply *reply, UpdateHttp::Limits limits, CancelToken *token, BodySink sink, bool headOnly,
               UpdateHttp::Progress progress, std::shared_ptr<Exchange> exchange)
        : QObject(reply), m_reply(reply), m_limits(limits), m_sink(std::move(sink)), m_headOnly(headOnly),
          m_progress(std::move(progress)), m_exchange(std::move(exchange)) {
        m_timer.setSingleShot(true);
        // The same timer serves both limits; whether a head has arrived decides which one ran out.
        connect(&m_timer, &QTimer::timeout, this,
                [this] { stop(m_receiving ? Kind::receiveTimeout : Kind::connectTimeout); });
        if (token) connect(token, &CancelToken::cancelled, this, [this] { stop(Kind::cancelled); });
        connect(reply, &QNetworkReply::metaDataChanged, this, [this] { headArrived(); });
        connect(reply, &QNetworkReply::readyRead, this, [this] { drain(); });
        connect(reply, &QNetworkReply::finished, this, [this] { finish(); });
        restartLimit();
        // A token cancelled earlier may not signal again, so its state is checked too. This comes
        // after the connections because stop() aborts the reply, and finish() must hear of that to
        // release the waiting coroutine.
        if (token && token->isCancelled()) stop(Kind::cancelled);
    }

private:
    // Until the first head arrives the connect limit applies. After that each piece starts the
    // receive limit afresh, so it bounds the silence between pieces and not the length of the
    // whole download.
    void restartLimit() {
        const auto limit = m_receiving ? m_limits.receive : m_limits.connect;
        if (limit.count() > 0) m_timer.start(limit);
    }

    void headArrived() {
        m_receiving = true;
        m_exchange->status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // A redirect's head comes first; the probe waits for the final answer.
        if (m_headOnly && m_exchange->status != 0 && !isRedirect(m_exchange->status)) {
            // Set before abort(), because aborting finishes the reply: finish() must then keep the
            // status just stored and read no body.
            m_stoppedOnPurpose = true;
            m_reply->abort();
            return;
        }
        restartLimit();
    }

    static bool isRedirect(int status) { return status >= 300 && status < 400; }

    // Runs for each readyRead and once more from finish(). Bytes are counted and reported only
    // after the sink took them, and the total is reported as -1 when the server named no length.
    void drain() {
        restartLimit();
        const QByteArray piece = m_reply->readAll();
        if (piece.isEmpty()) return;
        if (m_sink && !m_sink(piece)) return stop(Kind::fileSystem);
        m_received += piece.size();
        if (!m_progress) return;
        const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
        m_progress(m_received, length.isValid() ? length.toLongLong() : -1);
    }

    void stop(Kind kind) {
        // The first reason wins. The abort below ends the reply, and nothing that follows from it
        // may replace the recorded cause.
        if (m_exchange->stoppedAs || m_stoppedOnPurpose) return;
        m_exchange->stoppedAs = kind;
        m_reply->abort();
    }

    void finish() {
        m_timer.stop();
        // Fetches bytes still buffered when the reply ended. The sink can refuse these as well, so
        // `stoppedAs` is tested again below.
        if (!m_exchange->stoppedAs && !m_stoppedOnPurpose) drain();
        if (!m_stoppedOnPurpose && !m_exchange->stoppedAs)
            m_exchange->status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Releases runExchange(), so everything it reads must be stored before this.
        m_exchange->finished.set();
    }

    QNetworkReply *m_reply;
    UpdateHttp::Limits m_limits;
    BodySink m_sink;
    bool m_headOnly;
    UpdateHttp::Progress m_progress;
    std::shared_ptr<Exchange> m_exchange;
    QTimer m_timer;
    bool m_receiving = false;
    qint64 m_received = 0;
    bool m_stoppedOnPurpose = false;
};

// The coroutine may resume from inside the reply's own finished signal, where deleting the reply
// outright would pull it from under the running emission. The watch goes with it, as its child.
struct LaterDeleter {
    void operator()(QNetworkReply *reply) const { reply->deleteLater(); }
};

// Throws before anything is sent. The message leaves out the query. Qt follows redirects under
// this policy, except from https down to http.
QNetworkRequest requestFor(const QUrl &url) {
    if (!UpdateHttp::isAllowedUrl(url))
        throw UpdateHttpException(Kind::refusedUrl, QStringLiteral("refused address: ") +
                                                       url.toDisplayString(QUrl::RemoveQuery));
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    return request;
}

// Covers the four kinds that ReplyWatch passes to stop(); the others get their message where they
// are thrown.
QString describe(Kind kind) {
    switch (kind) {
    case Kind::connectTimeout: return QStringLiteral("no answer within the connect limit");
    case Kind::receiveTimeout: return QStringLiteral("the answer stalled beyond the receive limit");
    case Kind::cancelled: return QStringLiteral("cancelled");
    case Kind::fileSystem: return QStringLiteral("could not store the downloaded data");
    default: return QString();
    }
}

// Runs one request to its end and answers the final status; raises how it
// failed. With `headOnly` the exchange stops once the final head is in.
QCoro::Task<int> runExchange(std::shared_ptr<QNetworkAccessManager> manager, QNetworkRequest request, bool head,
                          UpdateHttp::Limits limits, std::shared_ptr<CancelToken> token, BodySink sink,
                          bool headOnly, UpdateHttp::Progress progress) {
    auto state = std::make_shared<Exchange>();
    std::unique_ptr<QNetworkReply, LaterDeleter> reply(head ? manager->head(request) : manager->get(request));
    // Not a leak: the watch makes itself a child of the reply, which deletes it.
    new ReplyWatch(reply.get(), limits, token.get(), std::move(sink), headOnly, std::move(progress), state);
    co_await state->finished.wait();

    // Tested first, since an abort also leaves a cancelled error on the reply, which would hide
    // the real reason.
    if (state->stoppedAs) throw UpdateHttpException(*state->stoppedAs, describe(*state->stoppedAs));
    // A probe ends by aborting its own reply, so its status has to be returned before the
    // cancelled error is looked at.
    if (state->status != 0 && headOnly) co_return state->status;
    // Only an exchange without a usable answer throws here. A 404 also sets an error on the reply,
    // yet it is returned as a status for the caller to judge.
    if (state->status == 0 || reply->error() == QNetworkReply::OperationCanceledError) {
        const auto kind = reply->error() == QNetworkReply::TimeoutError ? Kind::connectTimeout : Kind::connection;
        throw UpdateHttpException(kind, reply->errorString());
    }
    co_return state->status;
}

void requireSuccess(int status) {
    if (status < 200 || status > 299)
        throw UpdateHttpException(Kind::status, QStringLiteral("HTTP %1").arg(status), status);
}

} // namespace

UpdateHttpException::UpdateHttpException(Kind kind, QString message, int status)
    : AppException(std::move(message)), m_kind(kind), m_status(status) {}

UpdateHttp::UpdateHttp(Limits limits, std::shared_ptr<CancelToken> cancelToken)
    : m_limits(limits), m_cancelToken(std::move(cancelToken)),
      m_manager(std::make_shared<QNetworkAccessManager>()) {}

UpdateHttp::~UpdateHttp() = default;

bool UpdateHttp::isAllowedUrl(const QUrl &url) {
    if (!url.isValid() || url.host().isEmpty()) return false;
    if (url.scheme() == QLatin1String("https")) return true;
    return url.scheme() == QLatin1String("http") && url.host() == QLatin1String(kLoopbackHost);
}

QCoro::Task<QByteArray> UpdateHttp::getText(QUrl url) {
    auto request = requestFor(url);
    // Shared with the sink, which moves into the watch, while this coroutine still reads the text
    // at the end.
    auto body = std::make_shared<QByteArray>();
    BodySink sink = [body](const QByteArray &piece) {
        body->append(piece);
        return true;
    };
    Progress noProgress;
    auto status = co_await runExchange(m_manager, std::move(request), false, m_limits, m_cancelToken, std::move(sink),
                                       false, std::move(noProgress));
    // The body of an error answer is collected as well, but this throws before it could be
    // returned as the text.
    requireSuccess(status);
    QByteArray text = *body;
    co_return text;
}

// Returns whatever status the server gave, 404 included; only a request without an answer throws.
QCoro::Task<int> UpdateHttp::head(QUrl url) {
    auto request = requestFor(url);
    BodySink noBody;
    Progress noProgress;
    auto status = co_await runExchange(m_manager, std::move(request), true, m_limits, m_cancelToken,
                                       std::move(noBody), false, std::move(noProgress));
    co_return status;
}

QCoro::Task<int> UpdateHttp::probeFirstByte(QUrl url) {
    auto request = requestFor(url);
    // Asks for the first byte alone. A server that ignores ranges would send the whole file, but
    // the exchange stops at the final head either way.
    request.setRawHeader("Range", "bytes=0-0");
    BodySink noBody;
    Progress noProgress;
    auto status = co_await runExchange(m_manager, std::move(request), false, m_limits, m_cancelToken,
                                       std::move(noBody), true, std::move(noProgress));
    co_return status;
}

QCoro::Task<void> UpdateHttp::download(QUrl url, QString filePath, Progress progress) {
    auto request = requestFor(url);
    auto file = std::make_shared<QFile>(filePath);
    // Opened before the request goes out, so a path that cannot be written fails without any
    // traffic. Truncating empties an earlier file at this point.
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw UpdateHttpException(Kind::fileSystem,
                                  QStringLiteral("cannot write ") + filePath + QStringLiteral(": ") + file->errorString());
    // A short write returns false, which makes the watch abort the transfer as a file system
    // failure.
    BodySink sink = [file](const QByteArray &piece) { return file->write(piece) == piece.size(); };
    auto status = co_await runExchange(m_manager, std::move(request), false, m_limits, m_cancelToken,
                                       std::move(sink), false, std::move(progress));
    requireSuccess(status);
    // QFile buffers its writes, so a full disk may show only here.
    if (!file->flush()) throw UpdateHttpException(Kind::fileSystem, QStringLiteral("cannot write ") + filePath);
    file->close();
}

} // namespace velorin
