#pragma once

#include "infra/websocket/websocket_incoming_handler.h"

#include <QPointer>
#include <QSet>
#include <QString>
#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace velorin {

class ApiAuth;
class JsonReader;
class MessageRepository;
class WebSocketIncomingHandler;
class WebSocketEventStreams;
class WebSocketPrekeyApi;

// Reads every frame the server sends and hands it to its handler: the
// incoming message handler, the prekey requests, the message repository, the registration's
// challenge, the REST token, or one of the event streams. A frame that does
// not decode, has a field of the wrong kind or whose handler fails is dropped;
// what its earlier steps did stays done.
class WebSocketFrameDispatcher {
public:
    // What the dispatch reaches. The getters raise `StateException` when the
    // service is not there (yet, or any more).
    struct Links {
        std::function<std::shared_ptr<WebSocketIncomingHandler>()> handler;
        // What the handler is lent for one frame, and the bookkeeping a batch
        // is measured against.
        std::function<IncomingFrameContext()> frameContext;
        std::function<BatchBookkeeping()> batchBookkeeping;
        std::function<std::shared_ptr<MessageRepository>()> repository;
        std::function<std::shared_ptr<WebSocketPrekeyApi>()> prekeys;
        std::function<void(const QString &roomId, qint64 seq)> recordSeq;
        // A challenge arrived (none when the frame carries none).
        std::function<void(std::optional<QString> challenge)> onChallenge;
        std::shared_ptr<ApiAuth> apiAuth;
        QPointer<WebSocketEventStreams> events;
    };

    explicit WebSocketFrameDispatcher(Links links);
    ~WebSocketFrameDispatcher();

    // Handles one frame's text to its end. Never fails.
    static QCoro::Task<void> onData(std::shared_ptr<WebSocketFrameDispatcher> dispatcher, QString text);

    // The frame types the server sends; any other type, or none, is a chat
    // message.
    static const QSet<QString> &knownTypes();
    static QString routeOf(const nlohmann::ordered_json &frame);

private:
    QCoro::Task<void> route(const QString &type, const nlohmann::ordered_json &frame);
    QCoro::Task<void> handleReaction(const nlohmann::ordered_json &frame);
    QCoro::Task<void> handleDelete(const nlohmann::ordered_json &frame);
    QCoro::Task<void> handlePollUpdate(const nlohmann::ordered_json &frame);
    QCoro::Task<void> handlePin(const nlohmann::ordered_json &frame);
    QCoro::Task<void> handleContactUpdate(const nlohmann::ordered_json &frame);
    QCoro::Task<void> handleIdentityChangedLogout();
    void handleDeviceToken(const JsonReader &frame);
    void handleAiStatus(const JsonReader &frame);
    void publishFrame(const QString &type, const nlohmann::ordered_json &frame);
    std::shared_ptr<WebSocketIncomingHandler> handler() const;
    IncomingFrameContext frameContext() const;
    std::shared_ptr<MessageRepository> repository() const;
    std::shared_ptr<WebSocketPrekeyApi> prekeys() const;

    Links m_links;
};

} // namespace velorin
