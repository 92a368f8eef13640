/*
 * Plays the AI image service for the relay. A request is matched to a kind of call, which takes
 * the next scripted answer of that kind or, when none is left, a normal one worked out from the
 * jobs held here. The choice is logged first and then carried out on the socket, at once or after
 * a delay. Counters of open calls and endless answers follow each socket until its call is over.
 */
#include "support/relay/relay_ai.h"

#include "support/relay/relay_frame_log.h"
#include "support/relay/relay_frames.h"
#include "support/relay/relay_http_server.h"

#include <QBuffer>
#include <QImage>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

namespace velorin::test {

namespace {

const QString kJobPrefix = QStringLiteral("/api/ai/job/");

QByteArray jsonBody(const RelayJson &json) {
    return QByteArray::fromStdString(json.dump());
}

// What the log records of an answer.
RelayJson statusOf(const RelayAiAnswer &reply) {
    // A plain answer is logged as its number, the others as a word; both endless kinds share one.
    switch (reply.kind) {
    case RelayAiAnswer::Kind::Reply: return RelayJson(reply.status);
    case RelayAiAnswer::Kind::Drop: return RelayJson("dropped");
    case RelayAiAnswer::Kind::Hold: return RelayJson("held");
    case RelayAiAnswer::Kind::Endless:
    case RelayAiAnswer::Kind::EndlessChunked: return RelayJson("endless");
    case RelayAiAnswer::Kind::CutShort: return RelayJson("cut short");
    }
    return RelayJson(nullptr);
}

} // namespace

RelayAiAnswer RelayAiAnswer::reply(int status, QByteArray body, std::chrono::milliseconds delay) {
    return RelayAiAnswer{Kind::Reply, status, std::move(body), delay};
}

RelayAiAnswer RelayAiAnswer::drop() {
    return RelayAiAnswer{Kind::Drop, 0, {}, {}};
}

RelayAiAnswer RelayAiAnswer::hold() {
    return RelayAiAnswer{Kind::Hold, 0, {}, {}};
}

RelayAiAnswer RelayAiAnswer::endless() {
    return RelayAiAnswer{Kind::Endless, 200, {}, {}};
}

RelayAiAnswer RelayAiAnswer::endlessChunked() {
    return RelayAiAnswer{Kind::EndlessChunked, 200, {}, {}};
}

RelayAiAnswer RelayAiAnswer::cutShort(QByteArray body) {
    return RelayAiAnswer{Kind::CutShort, 200, std::move(body), {}};
}

RelayAi::RelayAi(RelayFrameLog &log, QObject *parent) : QObject(parent), m_log(log) {}

bool RelayAi::isAiPath(const QString &path) {
    return path.startsWith(QLatin1String("/api/ai/"));
}

// The PNG signature at the front is also what makes the sender label the body as an image.
QByteArray RelayAi::imageOf(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(0x30, 0x60, 0xc0));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// Answers queue behind those already scripted for the same kind; the other kinds have queues of
// their own. A count of zero adds nothing.
void RelayAi::script(RelayAiCall call, RelayAiAnswer answer, int times) {
    for (int i = 0; i < times; ++i) m_scripts[index(call)].push_back(answer);
}

// Answers already taken from a queue still go out; later calls get normal ones.
void RelayAi::clearScript() {
    for (auto &queue : m_scripts) queue.clear();
}

void RelayAi::handle(const RelayHttpRequest &request, QPointer<QTcpSocket> socket, const QString &account,
                     RelayJson call) {
    std::optional<RelayAiCall> kind;
    if (request.method == QLatin1String("POST") && request.path == QLatin1String("/api/ai/generate"))
        kind = RelayAiCall::Generate;
    else if (request.method == QLatin1String("GET") && request.path.startsWith(kJobPrefix))
        kind = RelayAiCall::Job;
    else if (request.method == QLatin1String("GET") && request.path == QLatin1String("/api/ai/queue-status"))
        kind = RelayAiCall::QueueStatus;
    call["body"] = toStd(QString::fromUtf8(request.body));
    // An unknown path or method is logged and refused without touching the scripts or the open
    // counts.
    if (!kind) {
        call["status"] = 404;
        m_log.rest(account, std::move(call));
        RelayHttpServer::respond(socket, 404, "not found", "text/plain");
        return;
    }
    // A scripted answer replaces the normal one entirely: a scripted Generate makes no job and
    // uses up no job number.
    auto &queue = m_scripts[index(*kind)];
    RelayAiAnswer reply;
    if (queue.empty()) {
        reply = normalAnswer(*kind, request);
    } else {
        reply = queue.front();
        queue.pop_front();
    }
    call["status"] = statusOf(reply);
    // Logged before answering, so held, dropped and delayed calls show up as soon as they arrive.
    m_log.rest(account, std::move(call));
    answer(*kind, std::move(reply), socket);
}

RelayAiAnswer RelayAi::normalAnswer(RelayAiCall call, const RelayHttpRequest &request) {
    switch (call) {
    case RelayAiCall::Generate: {
        // Parsing without exceptions turns bad JSON into a value that is not an object, which gets
        // the 400.
        const auto body = RelayJson::parse(request.body.toStdString(), nullptr, false);
        if (!body.is_object()) return RelayAiAnswer::reply(400, "not JSON");
        // Ids run job-1, job-2 and so on. Jobs stay in the map once finished, so a repeated poll
        // gets the image again.
        const QString id = QStringLiteral("job-%1").arg(m_nextJob++);
        m_jobs.insert(id, Job{int(numberOf(body, "width").value_or(64)), int(numberOf(body, "height").value_or(64)),
                              m_jobPolls});
        return RelayAiAnswer::reply(202, jsonBody(RelayJson{{"jobId", toStd(id)}}));
    }
    case RelayAiCall::Job: {
        const auto it = m_jobs.find(request.path.mid(kJobPrefix.size()));
        if (it == m_jobs.end()) return RelayAiAnswer::reply(404, "no such job");
        // With 2 polls set, a job answers 202 twice and its image on the third. Polls made while
        // jobs are held are not taken off that number.
        if (m_jobsHeld || it->pollsLeft > 0) {
            if (!m_jobsHeld) --it->pollsLeft;
            return RelayAiAnswer::reply(202, jsonBody(RelayJson{{"status", "processing"}}));
        }
        return RelayAiAnswer::reply(200, imageOf(it->width, it->height));
    }
    case RelayAiCall::QueueStatus: return RelayAiAnswer::reply(200, jsonBody(m_queueStatus));
    }
    return RelayAiAnswer::reply(404);
}

void RelayAi::answer(RelayAiCall call, RelayAiAnswer reply, QPointer<QTcpSocket> socket) {
    const int slot = index(call);
    // The new call is counted before the peak is taken: with two open, a third makes the peak 3.
    m_mostOpen[slot] = std::max(m_mostOpen[slot], ++m_open[slot]);
    // The call ends once: answered, cut, or given up by the client.
    auto ended = std::make_shared<bool>(false);
    // Every copy of this closure shares one flag, so a call that is answered and then disconnected
    // lowers the count once.
    auto end = [this, slot, ended] {
        if (*ended) return;
        *ended = true;
        --m_open[slot];
    };
    // A client already gone still counts towards the peak, but not as open.
    if (!socket) return end();
    connect(socket, &QTcpSocket::disconnected, this, end);
    // A held call is left to the disconnect handler above, which lowers the count when the client
    // gives up.
    if (reply.kind == RelayAiAnswer::Kind::Hold) return;
    auto send = [this, socket, reply, end] {
        // The call stops being open before any byte is sent, so a client that has its answer never
        // finds the call still counted.
        end();
        // The socket may have been deleted during the delay.
        if (!socket) return;
        if (reply.kind == RelayAiAnswer::Kind::Drop) {
            socket->abort();
            return;
        }
        if (reply.kind == RelayAiAnswer::Kind::Endless || reply.kind == RelayAiAnswer::Kind::EndlessChunked) {
            // Counted apart from open calls, since an endless answer is no longer open but runs
            // until its socket disconnects.
            ++m_endlessRunning;
            connect(socket, &QTcpSocket::disconnected, this, [this] { --m_endlessRunning; });
            return RelayHttpServer::respondEndlessly(socket, reply.kind == RelayAiAnswer::Kind::Endless
                                                                 ? RelayHttpServer::Framing::UntilClosed
                                                                 : RelayHttpServer::Framing::Chunked);
        }
        // Announces 98 bytes more than it sends: a body of 10 bytes is announced as 108.
        if (reply.kind == RelayAiAnswer::Kind::CutShort)
            return RelayHttpServer::respondCutShort(socket, 200, reply.body, reply.body.size() + 98,
                                                    RelayHttpServer::Cut::Reset);
        const QByteArray type = reply.status == 200 && reply.body.startsWith("\x89PNG") ? "image/png" : "application/json";
        RelayHttpServer::respond(socket, reply.status, reply.body, type);
    };
    // Having this object as context, the timer does not fire once the object is gone.
    if (reply.delay.count() > 0) QTimer::singleShot(reply.delay, this, send);
    else send();
}

} // namespace velorin::test
