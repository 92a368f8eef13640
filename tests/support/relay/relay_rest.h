#pragma once

#include "support/relay/relay_directory.h"

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QString>

#include <functional>

class QObject;
class QTcpSocket;

namespace velorin::test {

class RelayAi;
class RelayFrameLog;
class RelayRestScript;
class RelayUploads;
struct RelayHttpRequest;

// The relay's REST calls:
//   POST /api/upload             multipart; stores the file part and answers
//                                its URL as the body (in double quotes on request);
//                                "isProfile"/"phone" make it that account's photo
//   GET  /api/uploads/<file>     a stored file (also the URL an upload answers)
//   GET  /api/photo?phone=       {"photoFile", "publicKey", "name"}; 404 for an unknown account
//   POST /api/delivery-ack-http  accepted
//   GET  /api/turn-credentials   as the test switches it: {"username", "password"},
//                                404 (the default), no answer ever, or values that are no texts
//   /api/ai/...                  the AI image service (RelayAi)
// Upload, photo and acknowledgement need a known bearer token (401
// otherwise) unless the test lifts that. Every call goes into the log with
// its method, path, query, bearer token and answer; the script can replace
// or delay the answer.
// How the relay answers a request for TURN credentials.
enum class RelayTurnCredentials { Issue, NotFound, NeverAnswer, NonText };

class RelayRest {
public:
    static constexpr const char *kTurnUser = "relay-turn-user";
    static constexpr const char *kTurnPassword = "relay turn/pass:word";

    RelayRest(RelayDirectory &directory, RelayUploads &uploads, RelayRestScript &script, RelayFrameLog &log,
              QObject *context);

    // "http://127.0.0.1:<port>", the base of the URLs the relay hands out.
    void setBase(QString base) { m_base = std::move(base); }
    void setRequireBearerToken(bool require) { m_requireBearer = require; }
    void setQuoteUploadUrl(bool quote) { m_quoteUploadUrl = quote; }
    void setAi(RelayAi *ai) { m_ai = ai; }
    void setTurnCredentials(RelayTurnCredentials answer) { m_turn = answer; }
    // Runs when a call changed what the directory holds (a profile photo).
    void setDirectoryChanged(std::function<void()> changed) { m_directoryChanged = std::move(changed); }

    void handle(const RelayHttpRequest &request, QPointer<QTcpSocket> socket);
    // Endless answers whose client has not closed them yet.
    int endlessOpen() const;

private:
    struct Answer {
        int status = 200;
        QByteArray body;
        QByteArray contentType;
    };

    Answer answer(const RelayHttpRequest &request, const std::optional<QString> &account, RelayJson &call);
    Answer upload(const RelayHttpRequest &request, RelayJson &call);
    Answer photo(const RelayHttpRequest &request) const;
    Answer storedFile(const QString &name) const;
    Answer turnCredentials() const;

    RelayDirectory &m_directory;
    RelayUploads &m_uploads;
    RelayRestScript &m_script;
    RelayFrameLog &m_log;
    QObject *m_context;
    RelayAi *m_ai = nullptr;
    QString m_base;
    bool m_requireBearer = true;
    bool m_quoteUploadUrl = false;
    RelayTurnCredentials m_turn = RelayTurnCredentials::NotFound;
    std::function<void()> m_directoryChanged;
    QList<QPointer<QTcpSocket>> m_endless;
};

} // namespace velorin::test
