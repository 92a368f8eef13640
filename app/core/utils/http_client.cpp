#include "core/utils/http_client.h"

#include "core/utils/async_event.h"
#include "core/utils/cancel_token.h"
#include "core/utils/file_system_exception.h"
#include "core/utils/reply_completeness.h"
#include "core/utils/run_in_background.h"

#include <QFile>
#include <QUuid>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <functional>
#include <optional>

namespace velorin {

namespace {

constexpr const char *kLoopbackHost = "127.0.0.1";
// What the network thread reads ahead of the UI thread, at most.
constexpr qint64 kReadBufferBytes = 1024 * 1024;

enum class Phase { Connecting, Sending, Receiving };

QString phaseName(Phase phase) {
    switch (phase) {
    case Phase::Connecting: return QStringLiteral("connecting");
    case Phase::Sending: return QStringLiteral("sending");
    case Phase::Receiving: return QStringLiteral("receiving");
    }
    return QString();
}

// Where the body goes: its announced length, when the answer gives one,
// then each piece as it arrives; a piece not taken stops the exchange.
struct BodySink {
    std::function<void(qint64)> expect;
    std::function<bool(const QByteArray &)> take;
    // Set when the announced length alone refuses the body.
    std::shared_ptr<bool> refused;
};

// A body kept in memory, its room made once from the announced length (up
// to a bound, as the length is the server's word) so that 50 MB are not
// copied again at every growth on the UI thread.
BodySink memorySink(std::shared_ptr<QByteArray> body) {
    static constexpr qint64 kMostReserved = 128LL * 1024 * 1024;
    return BodySink{[body](qint64 length) { body->reserve(std::min(length, kMostReserved)); },
                    [body](const QByteArray &piece) {
                        body->append(piece);
                        return true;
                    }};
}

// Refuses a body longer than the client takes, announced or as it arrives.
BodySink bounded(BodySink sink, qint64 maxBytes, std::shared_ptr<bool> tooLarge) {
    if (maxBytes <= 0) return sink;
    auto received = std::make_shared<qint64>(0);
    auto expect = [expect = sink.expect, maxBytes, tooLarge](qint64 length) {
        if (length > maxBytes) *tooLarge = true;
        else if (expect) expect(length);
    };
    auto take = [take = sink.take, maxBytes, tooLarge, received](const QByteArray &piece) {
        *received += piece.size();
        if (*tooLarge || *received > maxBytes) {
            *tooLarge = true;
            return false;
        }
        return take(piece);
    };
    return BodySink{expect, take, tooLarge};
}

// Tells `progress` of every piece taken, with the announced length or -1.
BodySink reporting(BodySink sink, HttpClient::Progress progress) {
    if (!progress) return sink;
    auto received = std::make_shared<qint64>(0);
    auto total = std::make_shared<qint64>(-1);
    auto expect = [expect = sink.expect, total](qint64 length) {
        *total = length;
        if (expect) expect(length);
    };
    auto take = [take = sink.take, progress, received, total](const QByteArray &piece) {
        if (!take(piece)) return false;
        *received += piece.size();
        progress(*received, *total);
        return true;
    };
    return BodySink{expect, take, sink.refused};
}

// A body nobody reads.
BodySink discarded() {
    return BodySink{{}, [](const QByteArray &) { return true; }};
}

// What an exchange takes as its answer.
struct AnswerRule {
    // Any status answers; else one outside 200 to 299 fails.
    bool anyStatus = false;
    // The exchange ends once the final answer's head is in.
    bool endAtHead = false;
};

constexpr AnswerRule kSuccessWithBody{};
constexpr AnswerRule kAnyStatus{true, false};
constexpr AnswerRule kStatusOfHead{true, true};

AnswerRule ruleFor(HttpClient::Statuses statuses) {
    return statuses == HttpClient::Statuses::Any ? kAnyStatus : kSuccessWithBody;
}

// What the watch of one reply found, shared with the coroutine that waits for it.
struct ExchangeState {
    AsyncEvent finished;
    std::optional<Phase> timedOutIn;
    bool overTotal = false;
    bool sinkFailed = false;
    bool cancelled = false;
    // The final status, when the exchange ended at the head.
    std::optional<int> headStatus;
    // A redirect the client's rules refuse.
    std::optional<QUrl> refusedRedirect;
    // The body of the final answer as far as it came.
    qint64 bodyBytes = 0;
};

// Whether the exchange may go on to this address.
using HopRule = std::function<bool(const QUrl &)>;

// The first status the network stack raises as an error of the reply.
constexpr int kFirstFailingStatus = 400;

bool isRedirect(int status) {
    return status >= 300 && status < 400;
}

// Watches one reply, as its child: restarts the limit of the current phase at
// every sign of progress, aborts the reply after a silence or on the cancel
// token, and hands the body on piece by piece. Living as long as the reply, it
// is never destroyed inside one of its own slots.
class ReplyWatch : public QObject {
public:
    ReplyWatch(QNetworkReply *reply, HttpClient::Limits limits, BodySink sink, bool endAtHead, CancelToken *token,
               HopRule nextHop, std::shared_ptr<ExchangeState> state)
        : QObject(reply), m_reply(reply), m_limits(limits), m_sink(std::move(sink)), m_endAtHead(endAtHead),
          m_state(std::move(state)) {
        connect(reply, &QNetworkReply::redirected, this, [this, nextHop = std::move(nextHop)](const QUrl &target) {
            if (nextHop(target)) {
                Q_EMIT m_reply->redirectAllowed();
                return;
            }
            if (!claimStop()) return;
            m_state->refusedRedirect = target;
            m_reply->abort();
        });
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, [this] { timeOut(); });
        if (limits.total.count() > 0) {
            m_totalTimer.setSingleShot(true);
            connect(&m_totalTimer, &QTimer::timeout, this, [this] { overTotal(); });
            m_totalTimer.start(limits.total);
        }
        if (token) connect(token, &CancelToken::cancelled, this, [this] { cancel(); });
        connect(reply, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64) {
            if (sent > 0 && m_phase != Phase::Receiving) enter(Phase::Sending);
        });
        connect(reply, &QNetworkReply::requestSent, this, [this] { enter(Phase::Receiving); });
        connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
            enter(Phase::Receiving);
            if (m_endAtHead && takeHead()) return;
            const auto length = m_reply->header(QNetworkRequest::ContentLengthHeader);
            if (length.isValid() && m_sink.expect) m_sink.expect(length.toLongLong());
            if (m_sink.refused && *m_sink.refused && claimStop()) {
                m_state->sinkFailed = true;
                m_reply->abort();
            }
        });
        connect(reply, &QNetworkReply::readyRead, this, [this] {
            enter(Phase::Receiving);
            drain();
        });
        connect(reply, &QNetworkReply::finished, this, [this] { finish(); });
        enter(Phase::Connecting);
        if (reply->isFinished()) finish();
    }

private:
    void enter(Phase phase) {
        m_phase = phase;
        const auto limit = phase == Phase::Connecting ? m_limits.connect
                           : phase == Phase::Sending  ? m_limits.send
                                                      : m_limits.receive;
        if (limit.count() > 0) m_timer.start(limit);
        else m_timer.stop();
    }

    // The final head ends the exchange; a redirect's head comes before it.
    // A failing status is kept and its answer let run out, bounded like any
    // body: the network stack raises it as the reply's error once the body
    // is in, and a reply aborted at its head would end a second time when
    // that error, already on its way, arrives.
    bool takeHead() {
        const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status == 0 || isRedirect(status)) return false;
        if (status >= kFirstFailingStatus) {
            m_state->headStatus = status;
            return false;
        }
        if (!claimStop()) return false;
        m_state->headStatus = status;
        m_reply->abort();
        return true;
    }

    void drain() {
        if (m_stopped || !m_reply->isOpen()) return;
        const QByteArray piece = m_reply->readAll();
        // A redirect's own body is not the answer.
        if (isRedirect(m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt())) return;
        m_state->bodyBytes += piece.size();
        if (piece.isEmpty() || m_sink.take(piece) || !claimStop()) return;
        m_state->sinkFailed = true;
        m_reply->abort();
    }

    void timeOut() {
        if (!claimStop()) return;
        m_state->timedOutIn = m_phase;
        m_reply->abort();
    }

    void overTotal() {
        if (!claimStop()) return;
        m_state->overTotal = true;
        m_reply->abort();
    }

    void cancel() {
        if (!claimStop()) return;
        m_state->cancelled = true;
        m_reply->abort();
    }

    // The first reason to end the exchange early stands; none counts once it ended.
    bool claimStop() {
        if (m_stopped) return false;
        m_stopped = true;
        return true;
    }

    void finish() {
        m_timer.stop();
        m_totalTimer.stop();
        drain();
        m_stopped = true;
        m_state->finished.set();
    }

    QNetworkReply *m_reply;
    HttpClient::Limits m_limits;
    BodySink m_sink;
    bool m_endAtHead;
    std::shared_ptr<ExchangeState> m_state;
    QTimer m_timer;
    QTimer m_totalTimer;
    Phase m_phase = Phase::Connecting;
    bool m_stopped = false;
};

// The network thread holds back what the UI thread has not read yet, so
// that each piece handed over stays small and a body past the bound is not
// taken in first. A request with a body starts on the next turn of the event
// loop, and a limit it finds set at its start only sizes the pieces handed
// over while the network thread reads on from the socket without end: the
// limit is set again once the request has started, which also stops the
// reading.
void holdBackUnread(QNetworkReply *reply) {
    reply->setReadBufferSize(kReadBufferBytes);
    QMetaObject::invokeMethod(
        reply, [reply] { reply->setReadBufferSize(kReadBufferBytes); }, Qt::QueuedConnection);
}

struct LaterDeleter {
    void operator()(QNetworkReply *reply) const { reply->deleteLater(); }
};

HttpException cancelledFailure() {
    return HttpException(HttpException::Kind::Cancelled, QStringLiteral("cancelled"));
}

bool isCancelled(const std::shared_ptr<CancelToken> &token) {
    return token && token->isCancelled();
}

QString shownAddress(const QUrl &url) {
    return url.toDisplayString(QUrl::RemoveQuery | QUrl::RemoveUserInfo | QUrl::RemoveFragment);
}

// The rule every hop of a request must pass: the client's address rules,
// and, for a request that carries headers such as the bearer token, the
// origin of its first address.
HopRule hopRuleFor(const QUrl &first, bool carriesHeaders, const HttpClient::AddressRule &rule) {
    return [first, carriesHeaders, rule](const QUrl &next) {
        return HttpClient::isAllowedUrl(next) && (!rule || rule(next)) &&
               (!carriesHeaders || HttpClient::isSameOrigin(first, next));
    };
}

// Raises before anything is done for a refused address or a cancelled token.
// Each redirect is put to `hopRuleFor` by the exchange.
QNetworkRequest requestFor(const QUrl &url, const HttpClient::Headers &headers,
                           const std::shared_ptr<CancelToken> &token, const HttpClient::AddressRule &rule) {
    if (!HttpClient::isAllowedUrl(url) || (rule && !rule(url)))
        throw HttpException(HttpException::Kind::RefusedUrl, QStringLiteral("refused address: ") + shownAddress(url));
    if (isCancelled(token)) throw cancelledFailure();
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    for (auto it = headers.begin(); it != headers.end(); ++it) request.setRawHeader(it.key().toUtf8(), it.value().toUtf8());
    return request;
}

// A form value inside a quoted header parameter.
QByteArray quotedParameter(const QString &value) {
    QByteArray quoted = value.toUtf8();
    quoted.replace('"', "%22").replace('\r', "%0D").replace('\n', "%0A");
    return quoted;
}

// The whole multipart/form-data body; raises `FileSystemException` when the
// file cannot be read.
QByteArray multipartBody(const HttpClient::FormUpload &form, const QByteArray &boundary) {
    QFile file(form.filePath);
    if (!file.open(QIODevice::ReadOnly))
        throw FileSystemException(QStringLiteral("cannot read ") + form.filePath + QStringLiteral(": ") + file.errorString());
    const QByteArray delimiter = "--" + boundary + "\r\n";
    QByteArray body;
    body.reserve(file.size() + 1024);
    body += delimiter + "Content-Disposition: form-data; name=\"" + quotedParameter(form.partName) + "\"; filename=\"" +
            quotedParameter(form.fileName) + "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
    body += file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw FileSystemException(QStringLiteral("cannot read ") + form.filePath + QStringLiteral(": ") + file.errorString());
    body += "\r\n";
    for (auto it = form.fields.begin(); it != form.fields.end(); ++it)
        body += delimiter + "Content-Disposition: form-data; name=\"" + quotedParameter(it.key()) + "\"\r\n\r\n" +
                it.value().toUtf8() + "\r\n";
    body += "--" + boundary + "--\r\n";
    return body;
}

// Sends one request on the manager.
using Send = std::function<QNetworkReply *(QNetworkAccessManager &)>;

// One request as the client runs it.
struct Exchange {
    std::shared_ptr<QNetworkAccessManager> manager;
    HttpClient::Limits limits;
    std::shared_ptr<CancelToken> token;
    Send send;
    // Gets the body.
    BodySink sink;
    AnswerRule rule;
    HopRule nextHop;
};

// Runs one request to its end and answers its status; raises the failure of
// the exchange.
QCoro::Task<int> runExchange(Exchange exchange) {
    const auto limits = exchange.limits;
    // The token may have been cancelled while the request was put together.
    if (isCancelled(exchange.token)) throw cancelledFailure();
    auto state = std::make_shared<ExchangeState>();
    auto tooLarge = std::make_shared<bool>(false);
    auto sink = bounded(std::move(exchange.sink), limits.maxBodyBytes, tooLarge);
    std::unique_ptr<QNetworkReply, LaterDeleter> reply(exchange.send(*exchange.manager));
    holdBackUnread(reply.get());
    new ReplyWatch(reply.get(), limits, std::move(sink), exchange.rule.endAtHead, exchange.token.get(),
                   std::move(exchange.nextHop), state);
    co_await state->finished.wait();

    if (state->cancelled) throw cancelledFailure();
    if (state->refusedRedirect)
        throw HttpException(HttpException::Kind::RefusedUrl,
                            QStringLiteral("refused redirect to ") + shownAddress(*state->refusedRedirect));
    // The final head answered; what its body did after does not change that.
    if (state->headStatus) co_return *state->headStatus;
    if (*tooLarge)
        throw HttpException(HttpException::Kind::TooLarge,
                            QStringLiteral("the answer is longer than %1 bytes").arg(limits.maxBodyBytes));
    if (state->sinkFailed) throw FileSystemException(QStringLiteral("could not store the downloaded data"));
    if (state->timedOutIn) {
        const auto limit = *state->timedOutIn == Phase::Connecting ? limits.connect
                           : *state->timedOutIn == Phase::Sending  ? limits.send
                                                                   : limits.receive;
        throw HttpException(HttpException::Kind::Timeout, QStringLiteral("no progress within %1 ms while %2")
                                                              .arg(limit.count())
                                                              .arg(phaseName(*state->timedOutIn)));
    }
    if (state->overTotal)
        throw HttpException(HttpException::Kind::Timeout,
                            QStringLiteral("not done within %1 ms").arg(limits.total.count()));
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Whatever the status, a body that did not arrive whole is no answer.
    if (const auto fault = whyIncomplete(*reply, state->bodyBytes))
        throw HttpException(HttpException::Kind::Connection, *fault);
    if (status != 0 && exchange.rule.anyStatus) co_return status;
    if (status != 0 && (status < 200 || status > 299))
        throw HttpException(HttpException::Kind::Status, QStringLiteral("HTTP %1").arg(status), status);
    if (reply->error() != QNetworkReply::NoError)
        throw HttpException(HttpException::Kind::Connection, reply->errorString());
    if (status == 0) throw HttpException(HttpException::Kind::Connection, QStringLiteral("no HTTP answer"));
    co_return status;
}

} // namespace

HttpException::HttpException(Kind kind, QString message, int status)
    : AppException(std::move(message)), m_kind(kind), m_status(status) {}

HttpClient::HttpClient(Limits limits, std::shared_ptr<CancelToken> cancelToken, AddressRule rule)
    : m_limits(limits), m_cancelToken(std::move(cancelToken)), m_rule(std::move(rule)),
      m_manager(std::make_shared<QNetworkAccessManager>()) {}

HttpClient::~HttpClient() = default;

bool HttpClient::isAllowedUrl(const QUrl &url) {
    if (!url.isValid() || url.host().isEmpty()) return false;
    if (url.scheme() == QLatin1String("https")) return true;
    return url.scheme() == QLatin1String("http") && url.host() == QLatin1String(kLoopbackHost);
}

bool HttpClient::isSameOrigin(const QUrl &a, const QUrl &b) {
    const auto defaultPort = [](const QUrl &url) { return url.scheme() == QLatin1String("https") ? 443 : 80; };
    return a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           a.port(defaultPort(a)) == b.port(defaultPort(b));
}

QCoro::Task<HttpClient::Response> HttpClient::get(QUrl url, Headers headers, Statuses statuses) {
    auto request = requestFor(url, headers, m_cancelToken, m_rule);
    auto body = std::make_shared<QByteArray>();
    Send send = [request](QNetworkAccessManager &manager) { return manager.get(request); };
    auto exchange = Exchange{m_manager, m_limits, m_cancelToken, std::move(send), memorySink(body), ruleFor(statuses),
                             hopRuleFor(url, !headers.isEmpty(), m_rule)};
    auto status = co_await runExchange(std::move(exchange));
    Response response{status, *body};
    co_return response;
}

QCoro::Task<HttpClient::Response> HttpClient::post(QUrl url, Headers headers, QByteArray body, QByteArray contentType,
                                                   Statuses statuses) {
    auto request = requestFor(url, headers, m_cancelToken, m_rule);
    request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    auto answer = std::make_shared<QByteArray>();
    Send send = [request, body](QNetworkAccessManager &manager) { return manager.post(request, body); };
    auto exchange = Exchange{m_manager, m_limits, m_cancelToken, std::move(send), memorySink(answer), ruleFor(statuses),
                             hopRuleFor(url, !headers.isEmpty(), m_rule)};
    auto status = co_await runExchange(std::move(exchange));
    Response response{status, *answer};
    co_return response;
}

QCoro::Task<int> HttpClient::head(QUrl url) {
    const Headers noHeaders;
    auto request = requestFor(url, noHeaders, m_cancelToken, m_rule);
    Send send = [request](QNetworkAccessManager &manager) { return manager.head(request); };
    auto exchange = Exchange{m_manager, m_limits, m_cancelToken, std::move(send), discarded(), kAnyStatus,
                             hopRuleFor(url, false, m_rule)};
    auto status = co_await runExchange(std::move(exchange));
    co_return status;
}

QCoro::Task<int> HttpClient::probeFirstByte(QUrl url) {
    const Headers noHeaders;
    // The range is the client's own header, not a caller's secret: redirects
    // to another origin stay allowed.
    auto request = requestFor(url, noHeaders, m_cancelToken, m_rule);
    request.setRawHeader("Range", "bytes=0-0");
    Send send = [request](QNetworkAccessManager &manager) { return manager.get(request); };
    auto exchange = Exchange{m_manager, m_limits, m_cancelToken, std::move(send), discarded(), kStatusOfHead,
                             hopRuleFor(url, false, m_rule)};
    auto status = co_await runExchange(std::move(exchange));
    co_return status;
}

QCoro::Task<HttpClient::Response> HttpClient::postForm(QUrl url, Headers headers, FormUpload form) {
    auto request = requestFor(url, headers, m_cancelToken, m_rule);
    const QByteArray boundary = "velorin-" + QUuid::createUuid().toRfc4122().toHex();
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("multipart/form-data; boundary=") + boundary);
    // Built on a pool thread and handed to the network thread whole: a body
    // read piece by piece from a device would pass through the UI thread.
    auto build = [form, boundary] { return multipartBody(form, boundary); };
    auto body = co_await runInBackground(std::move(build));
    auto answer = std::make_shared<QByteArray>();
    Send send = [request, body](QNetworkAccessManager &manager) { return manager.post(request, body); };
    auto exchange = Exchange{m_manager, m_limits, m_cancelToken, std::move(send), memorySink(answer), kSuccessWithBody,
                             hopRuleFor(url, !headers.isEmpty(), m_rule)};
    auto status = co_await runExchange(std::move(exchange));
    Response response{status, *answer};
    co_return response;
}

QCoro::Task<void> HttpClient::download(QUrl url, QString filePath, Progress progress) {
    const Headers noHeaders;
    auto request = requestFor(url, noHeaders, m_cancelToken, m_rule);
    auto file = std::make_shared<QFile>(filePath);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw FileSystemException(QStringLiteral("cannot write ") + filePath + QStringLiteral(": ") + file->errorString());
    BodySink written{{}, [file](const QByteArray &piece) { return file->write(piece) == piece.size(); }};
    Send send = [request](QNetworkAccessManager &manager) { return manager.get(request); };
    auto sink = reporting(std::move(written), std::move(progress));
    auto exchange = Exchange{m_manager, m_limits, m_cancelToken, std::move(send), std::move(sink), kSuccessWithBody,
                             hopRuleFor(url, false, m_rule)};
    co_await runExchange(std::move(exchange));
    if (!file->flush()) throw FileSystemException(QStringLiteral("cannot write ") + filePath);
    file->close();
}

} // namespace velorin
