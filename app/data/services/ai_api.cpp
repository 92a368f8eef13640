/*
 * Requests a generated image from the server and returns its bytes, either directly from the
 * answer or by following a job. generateImage posts the request, has the answer parsed in the
 * background and lets judge pick between image, job and failure; a job's URL goes to collect,
 * which polls until an image, a refusal or the deadline. Failures of the generation request are
 * raised as AiGenerationException with text for the user, while fetchResult and getQueueStatus
 * answer none instead. Each call first copies the shared context, so a running coroutine does not
 * depend on the AiApi object.
 */
#include "data/services/ai_api.h"

#include "core/config/api_auth.h"
#include "core/utils/async_event.h"
#include "core/utils/clock.h"
#include "core/utils/failure_description.h"
#include "core/utils/http_client.h"
#include "core/utils/log.h"
#include "core/utils/run_in_background.h"
#include "l10n/ai_texts.h"
#include "l10n/app_strings.h"
#include "models/format_exception.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace velorin {

namespace {

using Json = nlohmann::ordered_json;
namespace texts = ai_texts;

constexpr const char *kTag = "[AiApi]";

// What the answer to a generation request says, read off the UI thread: the
// body may carry a base64 image of several megabytes.
struct GenerateAnswer {
    bool isObject = false;
    std::optional<QString> error;
    // Present and not null.
    bool hasJobId = false;
    // None while hasJobId is true means that the field was there but was not a string; judge
    // treats that as a failure, not as a missing job.
    std::optional<QString> jobId;
    // None covers a missing, non-array or empty image list; Invalid means that the first entry is
    // not a string or not valid base64. judge raises a different text for each.
    enum class Image { None, Bytes, Invalid };
    Image image = Image::None;
    QByteArray imageBytes;
};

// A value of another type reads as absent, so an odd field does not raise an exception here.
std::optional<QString> textOf(const Json &object, const char *key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

// The body as a JSON object, or none.
std::optional<Json> asObject(const QByteArray &body) {
    // The last argument turns parse exceptions off; malformed text comes back as a discarded value
    // and is checked below.
    auto json = Json::parse(body.constBegin(), body.constEnd(), nullptr, false);
    if (json.is_discarded() || !json.is_object()) return std::nullopt;
    return json;
}

GenerateAnswer readGenerateAnswer(const QByteArray &body) {
    GenerateAnswer answer;
    const auto object = asObject(body);
    if (!object) return answer;
    answer.isObject = true;
    answer.error = textOf(*object, "error");
    if (const auto it = object->find("jobId"); it != object->end() && !it->is_null()) {
        answer.hasJobId = true;
        answer.jobId = textOf(*object, "jobId");
    }
    const auto images = object->find("images");
    if (images == object->end() || !images->is_array() || images->empty()) return answer;
    // Only the first image counts; further entries are ignored.
    const auto &first = images->front();
    if (!first.is_string()) {
        answer.image = GenerateAnswer::Image::Invalid;
        return answer;
    }
    const auto &text = first.get_ref<const std::string &>();
    // fromRawData does not copy, so the parsed object must stay alive until decoding is done.
    // Aborting on errors matters because a lenient decode skips bad characters and would yield
    // damaged image bytes.
    auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromRawData(text.data(), qsizetype(text.size())),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        answer.image = GenerateAnswer::Image::Invalid;
        return answer;
    }
    answer.image = GenerateAnswer::Image::Bytes;
    answer.imageBytes = std::move(*decoded);
    return answer;
}

// A whole number from a JSON number, truncated; none when absent or null.
std::optional<int> truncatedNumber(const Json &object, const char *key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    if (!it->is_number()) throw FormatException(QStringLiteral("\"%1\" is not a number").arg(QLatin1String(key)));
    const double value = std::trunc(it->get<double>());
    // Checked before the cast, since converting an out-of-range double to int is undefined. The
    // negated form also refuses NaN, for which both comparisons are false.
    if (!(value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max()))
        throw FormatException(QStringLiteral("\"%1\" is out of range").arg(QLatin1String(key)));
    return int(value);
}

AiQueueStatus readQueueStatus(const QByteArray &body) {
    // Unlike asObject, this parse throws on malformed text; getQueueStatus catches and logs it.
    auto json = Json::parse(body.constBegin(), body.constEnd());
    if (!json.is_object()) throw FormatException(QStringLiteral("the queue status is not an object"));
    AiQueueStatus status;
    // Places count from 1 after truncation: 1.7 becomes 1 and is kept, while 0.9 becomes 0 and
    // leaves the position unset.
    if (const auto position = truncatedNumber(json, "position"); position && *position >= 1) status.position = position;
    status.total = truncatedNumber(json, "total").value_or(0);
    if (const auto it = json.find("processing"); it != json.end() && !it->is_null()) {
        if (!it->is_boolean()) throw FormatException(QStringLiteral("\"processing\" is not a truth value"));
        status.processing = it->get<bool>();
    }
    return status;
}

bool isUtf8(const QByteArray &body) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    // The decoder reports errors only for what it has decoded, so this call must come before
    // hasError even though the text itself is not used.
    const QString text = decoder.decode(body);
    return !decoder.hasError();
}

} // namespace

struct AiApi::Context {
    ServerEndpoint endpoint;
    std::shared_ptr<ApiAuth> auth;
    std::shared_ptr<const LocaleSource> locale;
    std::shared_ptr<const Clock> clock;
    UiTimerSource timers;
    Timing timing;
    std::shared_ptr<HttpClient> http;

    AppLocalizations strings() const { return locale->strings(); }
    AiGenerationException failure(const TextPair &text) const { return AiGenerationException(text.in(strings())); }
    AiGenerationException busy(int status) const {
        // Taken once, so that both halves of the message come from the same set of strings even if
        // the locale changes.
        const auto words = strings();
        return AiGenerationException(texts::kBusyPrefix.in(words) + QString::number(status) +
                                     texts::kBusySuffix.in(words));
    }
    // 429 and 403 are refusals of the user, not of the moment.
    void throwIfRefused(int status, const std::optional<QString> &error) const {
        if (status == 429) {
            if (error) throw AiGenerationException(*error);
            throw failure(texts::kLimit);
        }
        if (status == 403) throw failure(texts::kNotAllowed);
    }
    std::optional<QUrl> jobUrl(const QString &jobId) const {
        // The id becomes part of the URL path, so its form is checked first: "a/b" would name a
        // different path and gives none.
        if (!isValidJobId(jobId)) return std::nullopt;
        return endpoint.restUrl(QStringLiteral("/api/ai/job/") + jobId);
    }
};

namespace {

// Taking the pointer by value keeps the auth object alive in the coroutine while the headers are
// awaited. Without one the request goes out with no extra headers.
QCoro::Task<HttpClient::Headers> authHeaders(std::shared_ptr<ApiAuth> auth) {
    if (!auth) co_return HttpClient::Headers();
    auto headers = co_await auth->headers();
    co_return headers;
}

QCoro::Task<void> pause(UiTimerSource timers, std::chrono::milliseconds interval) {
    // The timer callback refers to this local, so both it and the timer must live in the coroutine
    // frame until the wait is over.
    AsyncEvent elapsed;
    auto timer = timers([&elapsed] { elapsed.set(); });
    timer->start(interval, false);
    co_await elapsed.wait();
}

// Follows a job until its image is ready. Connection failures of a poll only
// lead to the next one; the deadline is looked at before each.
QCoro::Task<QByteArray> collect(std::shared_ptr<AiApi::Context> context, QUrl url) {
    // Fixed once for the whole job, so polls that fail do not extend it. It is checked before the
    // pause, so the last poll can start up to about one interval late: with a limit of 60 s and an
    // interval of 5 s, a check at 58 s still leads to a poll at 63 s.
    const qint64 deadline = context->clock->nowMs() + context->timing.maxJobWait.count();
    for (;;) {
        if (context->clock->nowMs() >= deadline) throw context->failure(texts::kStillGenerating);
        co_await pause(context->timers, context->timing.pollInterval);
        // Asked for again before each poll, so a long job does not keep using the headers it
        // started with.
        auto headers = co_await authHeaders(context->auth);
        std::optional<HttpClient::Response> response;
        try {
            auto answer = co_await context->http->get(url, headers, HttpClient::Statuses::Any);
            response = std::move(answer);
        } catch (const HttpException &) {
            continue;
        }
        // The job is still running; the next round checks the deadline again.
        if (response->status == 202) continue;
        if (response->status == 200) {
            if (response->body.isEmpty()) throw context->failure(texts::kNoImage);
            auto image = response->body;
            co_return image;
        }
        // A body that is not UTF-8 carries no server text.
        std::optional<QString> error;
        if (isUtf8(response->body))
            if (const auto object = asObject(response->body)) error = textOf(*object, "error");
        // Returns for statuses other than 429 and 403, so a 500, for example, goes on to the busy
        // failure below.
        context->throwIfRefused(response->status, error);
        throw context->busy(response->status);
    }
}

QByteArray generateBody(const QString &phone, const QString &prompt, const QString &negativePrompt, int width,
                        int height) {
    Json body = Json::object();
    // toStdString gives UTF-8, which the JSON library requires: dump throws on invalid UTF-8.
    body["phone"] = phone.toStdString();
    body["prompt"] = prompt.toStdString();
    body["negative_prompt"] = negativePrompt.toStdString();
    body["width"] = width;
    body["height"] = height;
    body["async"] = true;
    return QByteArray::fromStdString(body.dump());
}

// What a generation request answered: the image, the job to follow, or the
// failure to raise.
struct GenerateStep {
    // When judge returns, exactly one of the two is set; generateImage relies on this when it
    // dereferences the job. Failures are thrown, not stored.
    std::optional<QByteArray> image;
    std::optional<QUrl> job;
};

GenerateStep judge(const AiApi::Context &context, int status, const GenerateAnswer &answer) {
    // Refusals come first, so a 429 or 403 is raised whatever else the body holds.
    context.throwIfRefused(status, answer.error);
    // A 202 with a missing or null job id leaves nothing to follow and falls through to the busy
    // failure at the end.
    if (status == 202 && answer.hasJobId) {
        if (!answer.jobId) throw context.failure(texts::kUnreachable);
        auto url = context.jobUrl(*answer.jobId);
        if (!url) throw context.failure(texts::kUnreachable);
        return GenerateStep{std::nullopt, std::move(url)};
    }
    if (status == 200) {
        if (answer.image == GenerateAnswer::Image::Invalid) throw context.failure(texts::kUnreachable);
        if (answer.image == GenerateAnswer::Image::None) throw context.failure(texts::kNoImage);
        return GenerateStep{answer.imageBytes, std::nullopt};
    }
    throw context.busy(status);
}

} // namespace

AiApi::AiApi(ServerEndpoint endpoint, std::shared_ptr<ApiAuth> auth, std::shared_ptr<const LocaleSource> locale,
             std::shared_ptr<const Clock> clock, UiTimerSource timers, Timing timing) {
    const auto limit = timing.requestLimit;
    auto http = std::make_shared<HttpClient>(
        HttpClient::Limits{limit, limit, limit, HttpClient::kMaxRestAnswerBytes, timing.requestTotalLimit});
    m_context = std::make_shared<Context>(Context{std::move(endpoint), std::move(auth), std::move(locale),
                                                  std::move(clock), std::move(timers), timing, std::move(http)});
}

AiApi::AiApi(ServerEndpoint endpoint, std::shared_ptr<ApiAuth> auth, std::shared_ptr<const LocaleSource> locale)
    : AiApi(std::move(endpoint), std::move(auth), std::move(locale), Clock::system(), qtTimerSource(), Timing()) {}

AiApi::~AiApi() = default;

bool AiApi::isValidJobId(const QString &jobId) {
    // \A and \z tie the match to the whole text. A $ would also match before a final newline and
    // let "abc\n" through.
    static const QRegularExpression pattern(QStringLiteral("\\A[A-Za-z0-9_-]{1,128}\\z"));
    return pattern.match(jobId).hasMatch();
}

QCoro::Task<QByteArray> AiApi::generateImage(QString phone, QString prompt, QString negativePrompt, int width,
                                             int height) {
    auto context = m_context;
    // Declared outside the try because the job is followed only after it.
    std::optional<QUrl> job;
    try {
        auto headers = co_await authHeaders(context->auth);
        const auto url = context->endpoint.restUrl(QStringLiteral("/api/ai/generate"));
        const auto body = generateBody(phone, prompt, negativePrompt, width, height);
        auto response = co_await context->http->post(url, headers, body, QByteArrayLiteral("application/json"),
                                                      HttpClient::Statuses::Any);
        const QByteArray answerBody = response.body;
        // The lambda holds its own reference to the body, so the background thread does not depend
        // on the response object.
        auto read = [answerBody] { return readGenerateAnswer(answerBody); };
        auto answer = co_await runInBackground(std::move(read));
        auto step = judge(*context, response.status, answer);
        if (step.image) {
            auto image = std::move(*step.image);
            co_return image;
        }
        job = std::move(step.job);
    } catch (const AiGenerationException &) {
        // Must stay ahead of the general handler, which would replace the specific text from judge
        // with the unreachable one.
        throw;
    } catch (const HttpException &failure) {
        // A timeout is reported as a full queue; other HTTP failures are reported as an
        // unreachable server.
        if (failure.kind() == HttpException::Kind::Timeout) throw context->failure(texts::kQueueFull);
        throw context->failure(texts::kUnreachable);
    } catch (...) {
        throw context->failure(texts::kUnreachable);
    }
    // Outside the try, so failures from collect keep their own text. The job is set here, since an
    // image has already returned and a failure has already thrown.
    auto image = co_await collect(context, *job);
    co_return image;
}

QCoro::Task<std::optional<QByteArray>> AiApi::fetchResult(QString jobId) {
    auto context = m_context;
    const auto url = context->jobUrl(jobId);
    // An id of the wrong form ends here without a request.
    if (!url) co_return std::nullopt;
    try {
        auto headers = co_await authHeaders(context->auth);
        auto response = co_await context->http->get(*url, headers, HttpClient::Statuses::Any);
        // A single look without polling: a job still running (202), an empty body and an error
        // status all end as none, so the caller cannot tell them apart.
        if (response.status == 200 && !response.body.isEmpty()) {
            std::optional<QByteArray> image = response.body;
            co_return image;
        }
    } catch (...) {
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<AiQueueStatus>> AiApi::getQueueStatus(QString phone) {
    auto context = m_context;
    try {
        auto headers = co_await authHeaders(context->auth);
        QUrl url = context->endpoint.restUrl(QStringLiteral("/api/ai/queue-status"));
        // Encoded by hand because a bare plus sign in a query is often read as a space: "+123" is
        // sent as "%2B123".
        url.setQuery(QStringLiteral("phone=") + QString::fromLatin1(QUrl::toPercentEncoding(phone)), QUrl::StrictMode);
        auto response = co_await context->http->get(url, headers);
        // Throws when the body is malformed or a field has the wrong type; the general handler
        // below logs that and the caller gets none.
        std::optional<AiQueueStatus> status = readQueueStatus(response.body);
        co_return status;
    } catch (const HttpException &failure) {
        logTagged(kTag) << "Queue status network error: " + failure.message();
    } catch (...) {
        logTagged(kTag) << "Queue status error: " + describeFailure(std::current_exception());
    }
    co_return std::nullopt;
}

} // namespace velorin
