/*
 * Answers the HTTP calls made to the test relay and records each one. A call first becomes a JSON
 * log entry, then goes to the AI service, is held without an answer, or meets the script, whose
 * rule may replace, delay or cut the answer. Without such a rule the normal answer is built from
 * the directory and the stored uploads. The helpers receive the log entry by reference and add
 * what they parsed to it, so it is logged after they have run but before anything is sent on the
 * socket.
 */
#include "support/relay/relay_rest.h"

#include "support/relay/relay_ai.h"
#include "support/relay/relay_frame_log.h"
#include "support/relay/relay_frames.h"
#include "support/relay/relay_http_server.h"
#include "support/relay/relay_multipart.h"
#include "support/relay/relay_rest_script.h"
#include "support/relay/relay_uploads.h"

#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

namespace velorin::test {

namespace {

const QString kUploadsPrefix = QStringLiteral("/api/uploads/");

bool needsBearer(const QString &path) {
    return path == QLatin1String("/api/upload") || path == QLatin1String("/api/photo") ||
           path == QLatin1String("/api/delivery-ack-http");
}

// The scheme is matched with exact case and one space. A header of just "Bearer " gives an empty
// token, which is logged as "" rather than as null.
std::optional<QString> bearerOf(const QByteArray &authorization) {
    if (!authorization.startsWith("Bearer ")) return std::nullopt;
    return QString::fromUtf8(authorization.mid(7));
}

QByteArray jsonBody(const RelayJson &json) {
    return QByteArray::fromStdString(json.dump());
}

} // namespace

RelayRest::RelayRest(RelayDirectory &directory, RelayUploads &uploads, RelayRestScript &script, RelayFrameLog &log,
                     QObject *context)
    : m_directory(directory), m_uploads(uploads), m_script(script), m_log(log), m_context(context) {}

void RelayRest::handle(const RelayHttpRequest &request, QPointer<QTcpSocket> socket) {
    const auto bearer = bearerOf(request.authorization);
    // An unknown token leaves the account empty, just like no token, but the log entry still shows
    // the token that was sent.
    const auto account = bearer ? m_directory.accountOfRestToken(*bearer) : std::nullopt;
    RelayJson call = RelayJson::object();
    call["method"] = toStd(request.method);
    call["path"] = toStd(request.path);
    call["query"] = toStd(request.query.toString(QUrl::FullyDecoded));
    call["bearer"] = bearer ? RelayJson(toStd(*bearer)) : RelayJson(nullptr);
    // The log entry is moved into the AI handler, so it must not be used here afterwards.
    // Returning at this point also means that an AI call uses up no rule of m_script in this
    // method.
    if (m_ai && RelayAi::isAiPath(request.path))
        return m_ai->handle(request, socket, account.value_or(QString()), std::move(call));

    // Checked before the script is asked, so a held call does not use up a rule.
    if (request.path == QLatin1String("/api/turn-credentials") && m_turn == RelayTurnCredentials::NeverAnswer) {
        // The connection stays open and silent until the client gives up.
        call["status"] = "held";
        m_log.rest(account.value_or(QString()), std::move(call));
        return;
    }
    // Taking a rule spends one of its uses. Without a rule the call is treated as Delay, and the
    // later check of the rule itself keeps it from waiting.
    const auto rule = m_script.take(request.path);
    const auto scripted = rule ? rule->answer : RelayRestAnswer::Delay;
    Answer reply;
    switch (scripted) {
    case RelayRestAnswer::Delay:
    case RelayRestAnswer::Created:
        // The normal work happens now even when the answer is delayed: an upload is stored before
        // the wait begins. Created then overwrites whatever status came back, a 401 or 404
        // included.
        reply = answer(request, account, call);
        if (scripted == RelayRestAnswer::Created) reply.status = 201;
        break;
    case RelayRestAnswer::ServerError: reply = Answer{500, "server error", "text/plain"}; break;
    case RelayRestAnswer::EmptyOk: reply = Answer{200, QByteArray(), QByteArray()}; break;
    case RelayRestAnswer::NotFound: reply = Answer{404, "not found", "text/plain"}; break;
    case RelayRestAnswer::Body: reply = Answer{200, rule->body, "application/json"}; break;
    case RelayRestAnswer::Redirect: reply = Answer{302, QByteArray(), QByteArray()}; break;
    // These kinds have no complete reply to send; each returns from its own branch below before
    // the reply is read.
    case RelayRestAnswer::DropConnection:
    case RelayRestAnswer::Endless:
    case RelayRestAnswer::EndlessChunked:
    case RelayRestAnswer::CutClosed:
    case RelayRestAnswer::CutReset: break;
    }

    if (scripted == RelayRestAnswer::DropConnection) {
        call["status"] = "dropped";
        m_log.rest(account.value_or(QString()), std::move(call));
        // The QPointer is null once the socket has been deleted. Unlike an orderly close, abort
        // discards data still waiting to be written.
        if (socket) socket->abort();
        return;
    }
    if (scripted == RelayRestAnswer::CutClosed || scripted == RelayRestAnswer::CutReset) {
        call["status"] = "cut short";
        m_log.rest(account.value_or(QString()), std::move(call));
        // The announced length is larger than what is sent: a body of 10 bytes is announced as
        // 108, so the client is still waiting for 98 when the connection ends.
        RelayHttpServer::respondCutShort(socket, 200, rule->body, rule->body.size() + 98,
                                         scripted == RelayRestAnswer::CutClosed ? RelayHttpServer::Cut::Close
                                                                                : RelayHttpServer::Cut::Reset);
        return;
    }
    if (scripted == RelayRestAnswer::Endless || scripted == RelayRestAnswer::EndlessChunked) {
        call["status"] = "endless";
        m_log.rest(account.value_or(QString()), std::move(call));
        // Entries are not removed from this list; endlessOpen filters out the finished ones when
        // it counts.
        m_endless.append(socket);
        RelayHttpServer::respondEndlessly(socket, scripted == RelayRestAnswer::Endless
                                                      ? RelayHttpServer::Framing::UntilClosed
                                                      : RelayHttpServer::Framing::Chunked);
        return;
    }
    call["status"] = reply.status;
    m_log.rest(account.value_or(QString()), std::move(call));
    if (scripted == RelayRestAnswer::Redirect) {
        // The rule's body serves as the target in the header, while the response body itself stays
        // empty.
        RelayHttpServer::respond(socket, reply.status, reply.body, reply.contentType, "Location: " + rule->body + "\r\n");
        return;
    }
    if (scripted == RelayRestAnswer::Delay && rule && rule->delay.count() > 0) {
        // The lambda holds its own copies of the socket pointer and the reply, because it runs
        // after this method has returned. With m_context as the receiver, the timer does not fire
        // once that object is destroyed.
        QTimer::singleShot(rule->delay, m_context, [socket, reply] {
            RelayHttpServer::respond(socket, reply.status, reply.body, reply.contentType);
        });
        return;
    }
    RelayHttpServer::respond(socket, reply.status, reply.body, reply.contentType);
}

int RelayRest::endlessOpen() const {
    // A deleted socket reads as null and a closing one is no longer in ConnectedState, so neither
    // is counted.
    return int(std::count_if(m_endless.begin(), m_endless.end(), [](const QPointer<QTcpSocket> &socket) {
        return socket && socket->state() == QAbstractSocket::ConnectedState;
    }));
}

RelayRest::Answer RelayRest::answer(const RelayHttpRequest &request, const std::optional<QString> &account,
                                    RelayJson &call) {
    // This comes before the dispatch, so a refused upload stores nothing. It looks at the path
    // alone: a GET of /api/upload without a known token gets 401, not 404.
    if (needsBearer(request.path) && m_requireBearer && !account) return Answer{401, "unauthorized", "text/plain"};
    if (request.method == QLatin1String("POST") && request.path == QLatin1String("/api/upload"))
        return upload(request, call);
    if (request.method == QLatin1String("POST") && request.path == QLatin1String("/api/delivery-ack-http")) {
        // Exceptions are switched off, so a malformed body yields a discarded JSON value instead
        // of throwing, and the call is still answered with 200.
        call["body"] = RelayJson::parse(request.body.toStdString(), nullptr, false);
        return Answer{200, jsonBody(RelayJson{{"ok", true}}), "application/json"};
    }
    if (request.method == QLatin1String("GET") && request.path == QLatin1String("/api/photo")) return photo(request);
    if (request.method == QLatin1String("GET") && request.path == QLatin1String("/api/turn-credentials"))
        return turnCredentials();
    // Everything after the prefix is the name: "/api/uploads/a.jpg" looks up "a.jpg".
    if (request.method == QLatin1String("GET") && request.path.startsWith(kUploadsPrefix))
        return storedFile(request.path.mid(kUploadsPrefix.size()));
    return Answer{404, "not found", "text/plain"};
}

RelayRest::Answer RelayRest::turnCredentials() const {
    switch (m_turn) {
    case RelayTurnCredentials::Issue:
        return Answer{200, jsonBody(RelayJson{{"username", kTurnUser}, {"password", kTurnPassword}}), "application/json"};
    case RelayTurnCredentials::NonText:
        return Answer{200, jsonBody(RelayJson{{"username", 17}, {"password", true}}), "application/json"};
    case RelayTurnCredentials::NotFound:
    // In the NeverAnswer mode handle returns before it gets here; the case completes the switch.
    case RelayTurnCredentials::NeverAnswer: break;
    }
    return Answer{404, "not found", "text/plain"};
}

RelayRest::Answer RelayRest::upload(const RelayHttpRequest &request, RelayJson &call) {
    const auto parts = parseMultipartForm(request.contentType, request.body);
    if (!parts) return Answer{400, "not a multipart form", "text/plain"};
    // Points into parts, which therefore has to stay alive and unchanged until the end of the
    // method.
    const RelayFormPart *file = nullptr;
    RelayJson fields = RelayJson::object();
    for (const auto &part : *parts) {
        // The first part with a file name is the upload and later ones are ignored. Of several
        // plain fields with the same name, the last one wins.
        if (part.fileName && !file) file = &part;
        else if (!part.fileName) fields[toStd(part.name)] = toStd(QString::fromUtf8(part.data));
    }
    // Set before the check for a file, so a form refused for lacking one still shows its fields in
    // the log.
    call["fields"] = fields;
    if (!file) return Answer{400, "no file part", "text/plain"};
    const QString stored = m_uploads.store(*file->fileName, file->data);
    call["file"] = RelayJson{{"part", toStd(file->name)},
                             {"fileName", toStd(*file->fileName)},
                             {"size", file->data.size()},
                             {"stored", toStd(stored)}};
    if (textOf(fields, "isProfile") == QLatin1String("true")) {
        m_directory.account(RelayDirectory::digitsOnly(textOf(fields, "phone"))).photoFile = stored;
        // Called after the photo is assigned, so the callback already sees the new file name in
        // the directory.
        if (m_directoryChanged) m_directoryChanged();
    }
    // A GET of this address leads back to storedFile. The base has to be set before an upload,
    // otherwise the answer is only a path.
    const QByteArray url = (m_base + kUploadsPrefix + stored).toUtf8();
    return Answer{200, m_quoteUploadUrl ? '"' + url + '"' : url, "text/plain"};
}

RelayRest::Answer RelayRest::photo(const RelayHttpRequest &request) const {
    // The number is reduced to digits just as in upload, so both reach the same account however it
    // is punctuated.
    const auto *account = m_directory.findAccount(RelayDirectory::digitsOnly(request.query.queryItemValue(QStringLiteral("phone"), QUrl::FullyDecoded)));
    if (!account) return Answer{404, "no such account", "text/plain"};
    RelayJson profile = RelayJson::object();
    profile["photoFile"] = toStd(account->photoFile);
    profile["publicKey"] = toStd(account->identityKey);
    profile["name"] = toStd(account->name);
    return Answer{200, jsonBody(profile), "application/json"};
}

RelayRest::Answer RelayRest::storedFile(const QString &name) const {
    const auto data = m_uploads.find(name);
    if (!data) return Answer{404, "no such file", "text/plain"};
    return Answer{200, *data, "application/octet-stream"};
}

} // namespace velorin::test
