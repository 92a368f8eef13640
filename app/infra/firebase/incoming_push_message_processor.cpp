/*
 * Handles one push message at a time, from raw key-value data to stored message, notification and
 * acknowledgement. process() picks a handler by type; calls, finished AI jobs and updates to
 * existing messages go to their helpers, the rest to newMessage(), which opens, stores and
 * announces a chat message. The work runs on a shared State that coroutines hold by pointer, so
 * that caching and acknowledging can go on after the caller's task is done. The identity in that
 * State must be loaded before anything is opened, which process() does first.
 */
#include "infra/firebase/incoming_push_message_processor.h"

#include "core/crypto/session_update.h"
#include "core/phone_utils.h"
#include "core/utils/async.h"
#include "core/utils/failure_description.h"
#include "core/utils/log.h"
#include "core/utils/preferences.h"
#include "data/local/app_database.h"
#include "data/local/daos/message_dao.h"
#include "data/local/group_members_cache.h"
#include "data/local/media_cache.h"
#include "data/local/ratchet_session_store.h"
#include "data/repository/default_contact_repository.h"
#include "data/repository/incoming_message_store.h"
#include "data/services/offline_prekey_directory.h"
#include "data/services/session_cipher.h"
#include "infra/desktop/notification_helper.h"
#include "infra/firebase/push_acknowledgements.h"
#include "infra/firebase/push_call_presenter.h"
#include "infra/firebase/push_message_reader.h"
#include "infra/firebase/push_update_handlers.h"
#include "infra/firebase/rest_poster.h"
#include "infra/websocket/websocket_message_parser.h"
#include "models/contact.h"
#include "models/message.h"

#include <QDateTime>
#include <QFileInfo>
#include <QUuid>
#include <nlohmann/json.hpp>

namespace velorin {

namespace {

using Json = nlohmann::ordered_json;

constexpr const char *kTag = "[Velorin push]";
// Opening and storing again after a session changed under the store, as the
// websocket path does.
constexpr int kStoreAttempts = 3;
// Tells a group's room id from a one-to-one chat's, which is the other side's digits.
const QString kGroupPrefix = QStringLiteral("group_");

// Lets the cipher look up the content key kept with an already stored message; an id without a row
// gives no key.
QCoro::Task<std::optional<QString>> storedContentKey(MessageDao *messages, QString messageId) {
    auto row = co_await messages->getMessageById(std::move(messageId));
    if (!row) co_return std::nullopt;
    co_return row->groupContentKey;
}

void logAlreadyStored(const QString &messageId) {
    logTagged(kTag).nospace() << "Message " << messageId << " already in DB, skipping notification.";
}

} // namespace

// What one new message leaves for the work started without waiting.
struct IncomingPushMessageProcessor::Delivery {
    QString messageId;
    QString roomId;
    // The room as the acknowledgement names it. In a one-to-one chat it can differ from roomId,
    // which is the sender's digits there.
    QString serverRoomId;
    // The sender as received.
    QString sender;
    // The room id of a group, else the sender: whose name titles it.
    QString titleId;
    // The notification's text, which is a media label where the message has one.
    QString body;
    MessageMediaRefs media;
    // The picture is shown only over a notification that was shown.
    bool showPicture = false;
};

// Everything a running coroutine needs. It is held through a shared pointer and must stay at one
// address, because the cipher and the store are given lambdas that capture this.
struct IncomingPushMessageProcessor::State {
    explicit State(Services given);

    void loadIdentity();

    Services services;
    // Digits only, and empty until loadIdentity() has found a number.
    QString ownPhone;
    std::optional<QString> deviceId;
    bool identityLoaded = false;
    std::shared_ptr<DefaultContactRepository> contacts;
    std::shared_ptr<SessionCipher> cipher;
    // Given to the store as its transport; newMessage() asks it after storing whether the message
    // may be shown and acknowledged.
    std::shared_ptr<PushAcknowledgements> acknowledgements = std::make_shared<PushAcknowledgements>();
    std::shared_ptr<IncomingMessageStore> incoming;
    std::unique_ptr<PushUpdateHandlers> updates;
};

IncomingPushMessageProcessor::State::State(Services given) : services(std::move(given)) {
    // Makes ids for pushes that carry none, unless the caller brought a generator of its own.
    if (!services.newId) services.newId = [] { return QUuid::createUuid().toString(QUuid::WithoutBraces); };
    AppDatabase &database = *services.database;
    contacts = std::make_shared<DefaultContactRepository>(database.contactDao());

    // The cipher and the store live in this state and ask it for the
    // identity as it is loaded.
    SessionCipher::Dependencies cipherDependencies{
        std::make_shared<OfflinePrekeyDirectory>(),
        services.identityKeys,
        services.publicKeys,
        [this] { return deviceId; },
        [this] { return ownPhone; },
        std::make_shared<RatchetSessionStore>(database.cryptoSessionDao()),
        [messages = &database.messageDao()](QString messageId) {
            return storedContentKey(messages, std::move(messageId));
        },
    };
    cipher = std::make_shared<SessionCipher>(std::move(cipherDependencies),
                                             SessionCipher::Timing{.clock = services.clock});

    // The members source may be absent; each group then has an empty member list.
    auto members = services.groupMembers;
    MessageRepositoryDependencies storeDependencies{
        .messageDao = database.messageDao(),
        .pendingActionsDao = database.pendingActionsDao(),
        .mediaOutboxDao = database.mediaOutboxDao(),
        .contacts = contacts,
        .identityKeys = services.identityKeys,
        .sessionCipher = cipher,
        .transport = acknowledgements,
        .myPhone = [this] { return ownPhone; },
        .groupMembers =
            [members](const QString &groupId) { return members ? members->membersOf(groupId) : QStringList(); },
        // Caching is started here once the message is stored, so that its
        // end can bring the picture to the notification.
        .cacheMedia = {},
        .mediaCache = services.mediaCache,
        .preferences = services.preferences,
        .scheduler = nullptr,
        .newMessageId = services.newId,
        .clock = services.clock,
        .locale = services.locale,
    };
    // The store's message callback does nothing here, because newMessage() itself carries on once
    // insertIncomingMessage() has returned.
    incoming = std::make_shared<IncomingMessageStore>(std::move(storeDependencies), [](const Message &) {});
}

// Called for each push. As long as no phone number is found the preferences are read again, so a
// number saved later is picked up; once found, number and device id stay fixed for the life of
// this state. Without preferences both stay unset and processing continues.
void IncomingPushMessageProcessor::State::loadIdentity() {
    if (!ownPhone.isEmpty() && identityLoaded) return;
    if (!services.preferences) {
        logTagged(kTag) << "could not read this device's identity:" << "no preferences";
        return;
    }
    ownPhone = digitsOnly(services.preferences->getString(QStringLiteral("phone")).value_or(QString()));
    deviceId = services.preferences->getString(QStringLiteral("unique_device_id"));
    identityLoaded = true;
}

IncomingPushMessageProcessor::IncomingPushMessageProcessor(Services services)
    : m_state(std::make_shared<State>(std::move(services))) {
    // The handlers reach the state only while a message is processed, which
    // holds it.
    State *state = m_state.get();
    // The state owns the handlers, so a shared pointer stored in them would form a cycle and keep
    // the state alive for good. That is why displayName gets a weak pointer and the other lambdas
    // a plain one.
    PushUpdateHandlers::Services handlerServices{
        .store = state->incoming,
        .messages = &state->services.database->messageDao(),
        .contacts = state->contacts,
        .notifications = state->services.notifications,
        .ownPhone = [state] { return state->ownPhone; },
        .displayName = [weak = std::weak_ptr<State>(m_state)](QString id, std::optional<QString> fallback)
            -> QCoro::Task<QString> { return displayName(weak.lock(), std::move(id), std::move(fallback)); },
        .clock = state->services.clock,
        .locale = state->services.locale,
    };
    state->updates = std::make_unique<PushUpdateHandlers>(std::move(handlerServices));
}

IncomingPushMessageProcessor::~IncomingPushMessageProcessor() = default;

// Not a coroutine itself: it passes the shared state by value, so the returned task does not
// depend on this processor staying alive.
QCoro::Task<void> IncomingPushMessageProcessor::processDataMessage(Data data, ChatOpen isChatOpen) {
    return process(m_state, std::move(data), std::move(isChatOpen));
}

// The processor lives in this coroutine's frame until the message is processed. Work detached by
// then keeps the state alive through its own references.
QCoro::Task<void> IncomingPushMessageProcessor::processOnce(Services services, Data data, ChatOpen isChatOpen) {
    IncomingPushMessageProcessor processor(std::move(services));
    co_await processor.processDataMessage(std::move(data), std::move(isChatOpen));
}

// Messages are kept locally under the sender's digits, while the server's room is derived from
// both numbers. A group id is the same on both sides, and with either number unknown the local id
// has to do.
QString IncomingPushMessageProcessor::serverRoomOf(const QString &roomId, const QString &senderDigits,
                                                   const QString &ownDigits) {
    if (roomId.startsWith(kGroupPrefix)) return roomId;
    if (senderDigits.isEmpty() || ownDigits.isEmpty()) return roomId;
    return Message::resolveRoomId(ownDigits, senderDigits);
}

// The order of the branches counts. A push with an "emoji" or "reaction" key is taken as a
// reaction even if its type says delete, edit, poll or pin; only "call-offer" and "ai-done" are
// matched earlier. A missing or unknown type ends up as a new message.
QCoro::Task<void> IncomingPushMessageProcessor::process(StatePtr state, Data data, ChatOpen isChatOpen) {
    state->loadIdentity();
    const QString type = data.value(QStringLiteral("type"));
    PushUpdateHandlers &updates = *state->updates;
    if (type == QLatin1String("call-offer")) {
        co_await PushCallPresenter::show(state->services.callScreen, std::move(data), state->services.newId);
    } else if (type == QLatin1String("ai-done")) {
        const QString jobId = data.value(QStringLiteral("jobId"));
        if (jobId.isEmpty()) co_return;
        co_await state->services.notifications->init();
        co_await state->services.notifications->showAiResultNotification(std::nullopt, jobId);
    } else if (type == QLatin1String("reaction") || data.contains(QStringLiteral("emoji")) ||
               data.contains(QStringLiteral("reaction"))) {
        const auto emoji = data.find(QStringLiteral("emoji"));
        // Copied out before data is moved away below. The "emoji" key wins whenever it is present,
        // even with an empty value.
        QString value = emoji != data.end() ? *emoji : data.value(QStringLiteral("reaction"));
        co_await updates.handleReaction(std::move(data), std::move(value));
    } else if (type == QLatin1String("delete-message")) {
        co_await updates.handleDelete(std::move(data));
    } else if (type == QLatin1String("message-edit")) {
        co_await updates.handleEdit(std::move(data));
    } else if (type == QLatin1String("poll-update")) {
        co_await updates.handlePollUpdate(std::move(data));
    } else if (type == QLatin1String("pin-message")) {
        co_await updates.handlePin(std::move(data));
    } else {
        co_await newMessage(state, std::move(data), std::move(isChatOpen));
    }
}

// Works in a fixed order: settle the ids, turn away own, stored and blocked messages, open and
// store in a retry loop, notify, then start the slower work without waiting. Nothing is shown
// before the message is stored.
QCoro::Task<void> IncomingPushMessageProcessor::newMessage(StatePtr state, Data data, ChatOpen isChatOpen) {
    const AppLocalizations strings = state->services.locale->strings();
    const auto givenSender = data.find(QStringLiteral("sender"));
    // The placeholder name has no digits. Outside a group the room id is then empty and the push
    // is dropped below; in a group the message goes on under this name.
    const QString sender =
        givenSender != data.end() ? *givenSender : strings.tr2(QStringLiteral("Unknown"), QStringLiteral("Neznámý"));
    const QString senderDigits = digitsOnly(sender);
    const QString givenRoom = data.value(QStringLiteral("roomId"));
    const bool isGroup = givenRoom.startsWith(kGroupPrefix);
    const QString roomId = isGroup ? givenRoom : senderDigits;
    if (roomId.isEmpty()) co_return;
    QString messageId = data.value(QStringLiteral("messageId"));
    // Settled once, ahead of the retry loop, so that every attempt, the notification and the
    // acknowledgement name the same message.
    if (messageId.isEmpty()) messageId = state->services.newId();

    // The test for empty matters: a sender without digits would otherwise equal an own number that
    // is not loaded, and be taken for this account.
    if (!senderDigits.isEmpty() && senderDigits == state->ownPhone) {
        logTagged(kTag) << "Message" << messageId << "of the own account left to the socket";
        co_return;
    }

    // Asked before opening, so that a repeated push does not touch the cipher's sessions.
    auto storedBefore = co_await isStored(state, messageId);
    if (storedBefore) {
        logAlreadyStored(messageId);
        co_return;
    }
    // As on the websocket, a blocked sender leaves no trace.
    auto blocked = co_await isBlocked(state, senderDigits);
    if (blocked) co_return;

    // Asked once, so that the stored message and the decision to notify rest on the same answer.
    // Without a callback the chat counts as closed.
    const bool chatOpen = isChatOpen && isChatOpen(roomId);
    const Json frame = PushMessageReader::frameOf(data, sender, messageId);
    std::optional<ParsedIncomingMessage> parsed;
    // Runs until a store succeeds. Two session changes are logged and retried, the third is thrown
    // on to the caller; any other exception leaves the loop at once.
    for (int attempt = 1; !parsed; ++attempt) {
        try {
            // Empty in each attempt, so nothing from an opening that could not be stored is
            // carried into the next.
            const SessionUpdate nothingPending;
            auto parsing = WebSocketMessageParser::parseIncomingMessage(frame, state->ownPhone, state->cipher,
                                                                        nothingPending, state->services.clock,
                                                                        state->services.locale);
            auto opened = co_await std::move(parsing);
            PushMessageReader::hideUnopenedBody(opened, data, strings);
            // Set after the unopened body is hidden, so a media label, where there is one, has the
            // last word on the text that the notification shows.
            if (const auto label = PushMessageReader::mediaLabelOf(opened)) opened.text = *label;
            // The other path stored it while this one opened it: its copy
            // stands, and what this opening produced is dropped with this one.
            auto storedMeanwhile = co_await isStored(state, messageId);
            if (storedMeanwhile) {
                logAlreadyStored(messageId);
                co_return;
            }
            Message message = messageOf(opened, roomId, MessageStatus::delivered, chatOpen);
            // The session changes made by opening travel with the message in one call. When the
            // store finds a session changed meanwhile, the message has to be opened again from the
            // new state.
            co_await state->incoming->insertIncomingMessage(std::move(message), opened.sessions);
            // Ends the loop, and so must come only after the insert has returned.
            parsed = std::move(opened);
        } catch (const SessionChangedException &error) {
            if (attempt == kStoreAttempts) throw;
            logTagged(kTag) << "Message not stored, opening it again:" << error.toString();
        }
    }
    // The store drops a copy whose id it holds for another chat or sender,
    // and a reaction sent as a text; neither is shown or acknowledged.
    if (!state->acknowledgements->isDeliveryDue(messageId)) co_return;

    Delivery delivery;
    delivery.messageId = messageId;
    delivery.roomId = roomId;
    delivery.serverRoomId = serverRoomOf(roomId, senderDigits, state->ownPhone);
    delivery.sender = sender;
    delivery.titleId = isGroup ? roomId : sender;
    delivery.body = parsed->text;
    delivery.media = MessageMediaRefs{messageId,        roomId,           parsed->fileName, parsed->fileUrl,
                                      parsed->imageUrl, parsed->videoUrl, parsed->audioUrl, parsed->gifUrl,
                                      parsed->groupContentKey};

    // For an open or muted chat showPicture stays false, so the media is still cached below but
    // brings up no notification.
    if (!chatOpen) {
        auto muted = co_await isMuted(state, roomId);
        if (!muted) {
            co_await state->services.notifications->init();
            // The sender name from the push is only the fallback; a name saved in the contacts
            // comes first.
            auto title = co_await displayName(state, delivery.titleId, parsed->senderName);
            co_await state->services.notifications->showMessageNotification(title, delivery.body, messageId, roomId);
            delivery.showPicture = parsed->imageUrl.has_value();
        }
    }
    // The first call copies the delivery and the second, its last user, takes it over. Each holds
    // the state itself, so neither delays the caller nor needs the processor.
    detach(cacheThenShowPicture(state, delivery), kTag);
    detach(acknowledge(state, std::move(delivery)), kTag);
}

QCoro::Task<bool> IncomingPushMessageProcessor::isStored(StatePtr state, QString messageId) {
    auto row = co_await state->services.database->messageDao().getMessageById(std::move(messageId));
    co_return row.has_value();
}

// An unknown contact counts as not blocked, and a sender without digits is not looked up at all.
QCoro::Task<bool> IncomingPushMessageProcessor::isBlocked(StatePtr state, QString senderDigits) {
    if (senderDigits.isEmpty()) co_return false;
    auto contact = co_await state->contacts->getContact(std::move(senderDigits));
    co_return contact && contact->isBlocked;
}

// Groups are looked up among the contacts too, by their room id. Whether a mute still holds is
// judged by the clock service, not the system time.
QCoro::Task<bool> IncomingPushMessageProcessor::isMuted(StatePtr state, QString roomId) {
    auto contact = co_await state->contacts->getContact(std::move(roomId));
    co_return contact && contact->isMuted(QDateTime::fromMSecsSinceEpoch(state->services.clock->nowMs()));
}

// Takes the contact's name, then the fallback, then the id itself, skipping empty names. The state
// is null when a handler asks after it has gone; the id is returned as given.
QCoro::Task<QString> IncomingPushMessageProcessor::displayName(StatePtr state, QString id,
                                                               std::optional<QString> fallback) {
    if (!state) co_return id;
    auto contact = co_await state->contacts->getContact(cleanPhoneOrRoomId(id));
    if (contact && !contact->name.isEmpty()) co_return contact->name;
    if (fallback && !fallback->isEmpty()) co_return *fallback;
    co_return id;
}

// Waits for the caching, then shows the notification again under the same message and room ids,
// now with the picture. Each part is optional: without a caching service nothing happens, without
// a file lookup it only caches.
QCoro::Task<void> IncomingPushMessageProcessor::cacheThenShowPicture(StatePtr state, Delivery delivery) {
    if (!state->services.cacheMedia) co_return;
    auto caching = state->services.cacheMedia(delivery.media);
    co_await std::move(caching);
    if (!delivery.showPicture || !state->services.cachedFile) co_return;
    // For message m1 the picture is looked up as m1::0. A path may be known while its file is
    // gone, hence the check on disk.
    const auto picture = state->services.cachedFile(delivery.messageId + QStringLiteral("::0"));
    if (!picture || !QFileInfo::exists(*picture)) co_return;
    auto title = co_await displayName(state, delivery.titleId, std::nullopt);
    co_await state->services.notifications->showMessageNotification(title, delivery.body, delivery.messageId,
                                                                    delivery.roomId, picture);
}

// Tells the server that the message arrived. The phone number is read from the preferences again
// here, and is sent empty when there are none.
QCoro::Task<void> IncomingPushMessageProcessor::acknowledge(StatePtr state, Delivery delivery) {
    if (!state->services.rest) co_return;
    const auto &preferences = state->services.preferences;
    const QString phone = digitsOnly(preferences ? preferences->getString(QStringLiteral("phone")).value_or(QString())
                                                 : QString());
    Json body = Json::object();
    body["roomId"] = delivery.serverRoomId.toStdString();
    body["messageId"] = delivery.messageId.toStdString();
    body["sender"] = delivery.sender.toStdString();
    body["phone"] = phone.toStdString();
    QString path = QString::fromLatin1(kDeliveryAckPath);
    QByteArray text = QByteArray::fromStdString(body.dump());
    // Covers fetching the headers as well as posting, so a failure of either ends in the log.
    try {
        QMap<QString, QString> headers;
        if (state->services.headers) {
            auto fetched = co_await state->services.headers();
            headers = std::move(fetched);
        }
        co_await state->services.rest->postJson(std::move(path), std::move(headers), std::move(text));
    } catch (const std::exception &error) {
        // The message is stored either way; a lost acknowledgement is not
        // sent again.
        logTagged(kTag) << "delivery acknowledgement not sent:" << describeFailure(error);
    }
}

} // namespace velorin
