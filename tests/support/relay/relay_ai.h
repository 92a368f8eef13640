#pragma once

#include "support/relay/relay_directory.h"

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <deque>

class QTcpSocket;

namespace velorin::test {

class RelayFrameLog;
struct RelayHttpRequest;

// The AI calls a test can script.
enum class RelayAiCall { Generate, Job, QueueStatus };

// One scripted answer to an AI call.
struct RelayAiAnswer {
    enum class Kind {
        // `status` with `body`, after `delay`.
        Reply,
        // The connection is cut without an answer, after `delay`.
        Drop,
        // Never answered: the call stays open until the client gives up.
        Hold,
        // Status 200 and a body without end, as fast as the client takes it.
        Endless,
        // The same in chunks of the chunked transfer coding, as a server
        // streaming its answer sends it.
        EndlessChunked,
        // Status 200 announcing more than `body`, which follows; then the
        // connection is reset.
        CutShort,
    };
    Kind kind = Kind::Reply;
    int status = 200;
    QByteArray body;
    std::chrono::milliseconds delay{0};

    static RelayAiAnswer reply(int status, QByteArray body = {}, std::chrono::milliseconds delay = {});
    static RelayAiAnswer drop();
    static RelayAiAnswer hold();
    static RelayAiAnswer endless();
    static RelayAiAnswer endlessChunked();
    static RelayAiAnswer cutShort(QByteArray body);
};

// The server's AI image service:
//   POST /api/ai/generate          {"phone", "prompt", "negative_prompt", "width", "height", "async"};
//                                  answers 202 {"jobId"} for a new job of that size
//   GET  /api/ai/job/<id>          202 while the job runs (a set number of polls),
//                                  then 200 with its PNG; 404 for an unknown job
//   GET  /api/ai/queue-status      ?phone= ; {"position", "total", "processing"}
// A test puts answers in place of these, each used once in order per call.
// The log records each call with its raw request body, and the relay counts
// the calls still open per kind.
class RelayAi : public QObject {
public:
    RelayAi(RelayFrameLog &log, QObject *parent = nullptr);

    static bool isAiPath(const QString &path);
    // `call` is what the log records of the request so far.
    void handle(const RelayHttpRequest &request, QPointer<QTcpSocket> socket, const QString &account, RelayJson call);

    void script(RelayAiCall call, RelayAiAnswer answer, int times = 1);
    void clearScript();
    // Polls a new job answers 202 before its image (0 by default).
    void setJobPolls(int polls) { m_jobPolls = polls; }
    // While held, every job answers its polls 202, as a busy server does;
    // released, each answers its image at its next poll after the polls it
    // has left.
    void setJobsHeld(bool held) { m_jobsHeld = held; }
    void setQueueStatus(RelayJson status) { m_queueStatus = std::move(status); }
    // The calls of a kind answered by none yet, and the most there were at once.
    int openCalls(RelayAiCall call) const { return m_open[index(call)]; }
    int mostOpenCalls(RelayAiCall call) const { return m_mostOpen[index(call)]; }
    // Endless answers still being written: each ends when its client lets go.
    int endlessAnswersRunning() const { return m_endlessRunning; }

    // A PNG of this size, as the relay makes its images.
    static QByteArray imageOf(int width, int height);

private:
    struct Job {
        int width = 0;
        int height = 0;
        int pollsLeft = 0;
    };

    static int index(RelayAiCall call) { return int(call); }
    RelayAiAnswer normalAnswer(RelayAiCall call, const RelayHttpRequest &request);
    void answer(RelayAiCall call, RelayAiAnswer reply, QPointer<QTcpSocket> socket);

    RelayFrameLog &m_log;
    std::deque<RelayAiAnswer> m_scripts[3];
    int m_open[3] = {0, 0, 0};
    int m_mostOpen[3] = {0, 0, 0};
    int m_endlessRunning = 0;
    QMap<QString, Job> m_jobs;
    int m_nextJob = 1;
    int m_jobPolls = 0;
    bool m_jobsHeld = false;
    RelayJson m_queueStatus = RelayJson{{"position", 0}, {"total", 0}, {"processing", false}};
};

} // namespace velorin::test
