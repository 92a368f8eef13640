#pragma once

#include "core/config/server_endpoint.h"
#include "core/utils/app_exception.h"
#include "core/utils/ui_timer.h"

#include <QByteArray>
#include <QString>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

namespace velorin {

class ApiAuth;
class Clock;
class LocaleSource;

// A generation that ended without an image; the message is ready for the
// user in the UI language, or is the server's own text of a refusal.
class AiGenerationException : public AppException {
public:
    using AppException::AppException;
};

// The user's place in the server's AI queue.
struct AiQueueStatus {
    // 1 or more; none when the server gives none or less.
    std::optional<int> position;
    int total = 0;
    // The server is working on the user's job.
    bool processing = false;

    friend bool operator==(const AiQueueStatus &, const AiQueueStatus &) = default;
};

// The client of the server's AI image service: starts a generation and
// follows its job until the image is ready, fetches a finished job once, and
// asks for the user's place in the queue. Requests go to the configured
// server with the REST authorisation header. A request that stays silent
// for the request limit while connecting, sending or receiving, or that is
// not done within the total limit, fails as a full queue; an answer takes at
// most the bytes of any small REST answer, room for the largest picture the
// service makes. Calls may outlive the client: what they use is their own.
class AiApi {
public:
    struct Timing {
        std::chrono::milliseconds requestLimit{300'000};
        std::chrono::milliseconds pollInterval{3'000};
        // Checked between polls only: a poll under way may carry the wait past it.
        std::chrono::milliseconds maxJobWait{1'200'000};
        // Beside the silence limit: a server that keeps sending never falls silent.
        std::chrono::milliseconds requestTotalLimit{600'000};
    };

    AiApi(ServerEndpoint endpoint, std::shared_ptr<ApiAuth> auth, std::shared_ptr<const LocaleSource> locale,
          std::shared_ptr<const Clock> clock, UiTimerSource timers, Timing timing);
    AiApi(ServerEndpoint endpoint, std::shared_ptr<ApiAuth> auth, std::shared_ptr<const LocaleSource> locale);
    virtual ~AiApi();
    AiApi(const AiApi &) = delete;
    AiApi &operator=(const AiApi &) = delete;

    // The PNG of the generated image; fails with `AiGenerationException`.
    virtual QCoro::Task<QByteArray> generateImage(QString phone, QString prompt, QString negativePrompt, int width,
                                                  int height);
    // The image of a finished job, or none. Never fails; a job id that is not
    // one the server hands out sends nothing.
    virtual QCoro::Task<std::optional<QByteArray>> fetchResult(QString jobId);
    // None when the server gives no usable answer; never fails.
    virtual QCoro::Task<std::optional<AiQueueStatus>> getQueueStatus(QString phone);

    // 1 to 128 of A-Z, a-z, 0-9, "_" and "-": the ids that may name a job
    // in a request path.
    static bool isValidJobId(const QString &jobId);

    struct Context;

private:
    std::shared_ptr<Context> m_context;
};

} // namespace velorin
