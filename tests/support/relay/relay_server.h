#pragma once

#include "core/utils/ui_timer.h"
#include "support/relay/relay_directory.h"
#include "support/relay/relay_registration.h"
#include "support/relay/relay_rest.h"
#include "support/relay/relay_rest_script.h"
#include "support/relay/relay_script.h"
#include "support/relay/relay_uploads.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace velorin::test {

class RelayAi;

// A local stand-in for the messaging server on 127.0.0.1 with a free port.
// It speaks the server's side of the websocket frames: registration with a
// challenge, device tokens, prekeys and device lists, chat frames relayed to
// every device of the room with per-room sequence numbers, reports, groups,
// history on request, statuses, the device-link session, and device-sync
// frames to the account's other devices with notices of their peers coming
// and going. On the same port it serves the REST calls (see RelayRest):
// uploads, stored files, profiles, delivery acknowledgements and AI images. Tests script
// it: frames can be dropped, duplicated or delayed in either direction, REST
// answers replaced or delayed, and connections refused or cut. Every frame in
// and out and every REST call is logged, in memory and, on request, as JSON
// lines in a file.
class RelayServer : public QObject {
    Q_OBJECT
public:
    using Direction = RelayDirection;
    using SignatureVerifier = RelaySignatureVerifier;
    using RestAnswer = RelayRestAnswer;

    struct Received {
        int connectionId = 0;
        QString text;
    };

    explicit RelayServer(QObject *parent = nullptr);
    ~RelayServer() override;

    // Starts listening; false when no port could be had.
    bool listen();
    // Starts listening on `port` (a free one for 0); false when it is taken.
    bool listenOn(quint16 port);
    quint16 port() const;
    // ws://127.0.0.1:<port>/socket.io/?EIO=4&transport=websocket
    QUrl url() const;

    // Registration. By default every connection gets an "auth-challenge"
    // right after it opens, and a device token at its first registration.
    void setSendChallenge(bool send);
    void setChallengeDelay(std::chrono::milliseconds delay);
    // The challenge text to send from now on; none for a fresh random one.
    void setFixedChallenge(std::optional<QString> challenge);
    // Checks "authSignature" over the challenge with the account's identity
    // key (ECDSA P-256 by default); a registration whose signature fails is
    // refused.
    void setSignatureVerifier(SignatureVerifier verifier);
    // Refuses registrations that carry no valid signature.
    void setRequireSignature(bool require);
    void setIssueDeviceTokens(bool issue);

    // Scripting. An empty type matches every frame; a negative count never
    // runs out. The first matching rule decides.
    void dropFrames(const QString &type, Direction direction, int count = 1);
    void duplicateFrames(const QString &type, Direction direction, int count = 1);
    void delayFrames(const QString &type, Direction direction, std::chrono::milliseconds delay, int count = -1);
    // What times delayed frames and challenges from now on: the event
    // loop's timers unless a test moves time on by hand.
    void setTimers(UiTimerSource timers);
    void clearScript();
    // While set, the port is closed: new connections are refused, open ones stay.
    void setRefuseConnections(bool refuse);
    // While set, new connections get no answer: a client waits in its
    // handshake until the hold ends, then goes on as usual.
    void setHoldConnections(bool hold);
    // An outage of the server: the port closes and every connection drops
    // until `start` listens again on the same port. Both enter the frame log
    // as {"event": "stopped"} and {"event": "started"}. `start` answers
    // whether the port could be had again.
    void stop();
    bool start();
    void disconnectAll();
    void disconnectDevice(const QString &phone, const QString &deviceId);

    // While set, the relay answers "sync-key-request" itself with the
    // account's registered identity key, in the name of the account's other
    // device (the frame still reaches that device too). `publicKey`
    // replaces the registered key: the answer of a phone of another identity.
    void setAnswerSyncKeyRequests(bool answer, std::optional<QString> publicKey = std::nullopt);

    // Device link sessions expire after this long (180 s by default).
    void setLinkExpiry(std::chrono::milliseconds expiry);
    void expireLinkSession(const QString &sessionId);
    QStringList linkSessions() const;

    // Injection and server-side state.
    void sendToConnection(int connectionId, const RelayJson &frame);
    void sendToAccount(const QString &phone, const RelayJson &frame);
    // Exactly this text or these bytes, past the scripting rules: for frames
    // no real server would send.
    void sendRawText(int connectionId, const QString &text);
    // A hostile relay's frame: this text, as `sendRawText` sends it, to every
    // device right after each registration of it, in the order given.
    void injectAfterRegistration(const QString &text);
    void sendBinary(int connectionId, const QByteArray &data);
    // A hostile peer's flood: `count` frames, frame n (from 0) the text
    // `frameOf(n)`, sent as `sendRawText` sends it, each made and written once
    // the one before has left the relay, so the relay holds one at a time.
    // The log notes the flood once, without the frames. Returns at once;
    // `floodRunning` tells whether frames are still to go.
    void flood(int connectionId, int count, std::function<QString(int n)> frameOf);
    // A flood of "call-ice" frames in the name of `from`, each with a
    // candidate of `candidateLength` characters.
    void floodCallIce(int connectionId, const QString &from, int count, qsizetype candidateLength);
    bool floodRunning() const;
    void setGroup(const QString &groupId, const QString &name, const QStringList &members);
    RelayDirectory &directory();
    // Restores what the relay knew from the file at `path`, when there is
    // one, and keeps it there after every frame from now on, so a relay
    // started again over the same file goes on where this one stopped. The
    // uploads are kept beside it, in `uploadsFolderBeside(path)`, and served
    // again. False with `error` when the file holds no state of the relay or
    // the folder cannot be had.
    bool keepStateIn(const QString &path, QString *error = nullptr);
    // "relay-state-uploads" beside "relay-state.json".
    static QString uploadsFolderBeside(const QString &statePath);

    // Observation.
    // The log of every frame in and out (see RelayFrameLog for the form of an
    // entry). writeFrameLog also appends each entry from now on to the file
    // as a JSON line; false when the file cannot be opened.
    bool writeFrameLog(const QString &path);
    const std::vector<RelayJson> &frameLog() const;
    // The entries whose frame has this "type", in both directions.
    std::vector<RelayJson> frameLogOfType(const QString &type) const;
    const std::vector<Received> &received() const;
    std::vector<RelayJson> receivedOfType(const QString &type) const;
    // Runs the event loop until `count` frames of `type` have arrived.
    bool waitForReceived(const QString &type, int count = 1);
    QString challengeOf(int connectionId) const;
    QList<int> connectionIds() const;
    QList<int> connectionsOf(const QString &phone) const;
    // The device registered on the connection; empty before it registers.
    QString deviceOf(int connectionId) const;
    bool isOnline(const QString &phone, const QString &deviceId) const;
    int acceptedConnections() const;

    // REST. "http://127.0.0.1:<port>"
    QString restBase() const;
    // Calls whose path starts with `pathPrefix` ("" for all) get `answer` in
    // place of the normal one, or the normal one after `delay`; a negative
    // count never runs out.
    void answerRest(const QString &pathPrefix, RestAnswer answer, int count = -1);
    void delayRest(const QString &pathPrefix, std::chrono::milliseconds delay, int count = -1);
    // Status 200 with exactly this body, for answers no real server gives.
    void answerRestWith(const QString &pathPrefix, const QByteArray &body, int count = -1);
    // Status 200 with `body`, announced longer than it is, then the
    // connection closed or reset (`CutClosed` or `CutReset`).
    void cutRest(const QString &pathPrefix, const QByteArray &body, RestAnswer cut, int count = -1);
    // Status 302 to `location`.
    void redirectRest(const QString &pathPrefix, const QString &location, int count = -1);
    void clearRestScript();
    // On by default: upload, profile and acknowledgement calls without a
    // known bearer token are answered 401.
    void setRequireBearerToken(bool require);
    // Answers an upload's URL in double quotes.
    void setQuoteUploadUrl(bool quote);
    // A bearer token of the account that REST calls may carry.
    QString issueRestToken(const QString &phone);
    void putUpload(const QString &name, const QByteArray &data);
    // The files stored since this relay started.
    const std::vector<RelayUploads::File> &uploads() const;
    // How "/api/turn-credentials" answers; 404 until set.
    void setTurnCredentials(RelayTurnCredentials answer);
    // On by default: the relay writes "from" on call frames as the sending
    // device's account. Off: they pass as the sender wrote them, for tests of
    // a forged sender.
    void setStampCallSender(bool stamp);
    // The AI image service, for tests to script.
    RelayAi &ai();
    // An "ai-status" frame to every registered device; with `canUseAI` it
    // also tells whether the account may use the AI.
    void sendAiStatus(bool online, std::optional<bool> canUseAI = std::nullopt);
    // What the log holds of every REST call, in order.
    std::vector<RelayJson> restCalls() const;
    // Answers of `RestAnswer::Endless` still being written: their client has
    // not closed them.
    int endlessAnswersOpen() const;

Q_SIGNALS:
    void clientConnected(int connectionId);
    void clientDisconnected(int connectionId);
    void frameReceived(int connectionId, const QString &type);
    void deviceRegistered(const QString &phone, const QString &deviceId);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace velorin::test
