/*
 * Applies the server's chat frames to the local messages and contacts: live messages, history,
 * acknowledgements, edits, deletions, pins, polls and profile changes. The public handlers only
 * pass the shared state on, and the coroutines behind them work from that state alone. A live
 * message is checked for a blocked sender, opened, stored and only then has its number recorded;
 * history does the same for a list, carrying the session state from one entry to the next. A store
 * that fails on the disk or database has its numbers held instead, so that the messages are asked
 * for again. Deletions, pins and polls must first pass refusalOf, while edits go through
 * mayChange.
 */
#include "infra/websocket/websocket_incoming_handler.h"

#include "core/crypto/crypto_exception.h"
#include "core/crypto/crypto_utils.h"
#include "core/crypto/encryption_key_manager.h"
#include "core/crypto/incoming_session_cipher.h"
#include "core/crypto/public_key_resolver.h"
#include "core/crypto/session_update.h"
#include "core/crypto/strict_codec.h"
#include "core/phone_utils.h"
#include "core/utils/async.h"
#include "core/utils/failure_description.h"
#include "core/utils/log.h"
#include "data/local/media_cache.h"
#include "data/local/storage_health.h"
#include "infra/websocket/contact_repository.h"
#include "infra/websocket/message_repository.h"
#include "infra/websocket/notification_gate.h"
#include "infra/websocket/websocket_message_parser.h"
#include "models/contact.h"
#include "models/format_exception.h"
#include "models/json_reader.h"
#include "models/message.h"

#include <QRegularExpression>
#include <nlohmann/json.hpp>

namespace velorin {

namespace {

using Json = nlohmann::ordered_json;

constexpr const char *kTag = "[Velorin WS]";
constexpr const char *kEditTag = "[Velorin edit]";
constexpr qint64 kBatchBytesPerEntry = 100;
// Opening and storing again after a session changed under the store, as the
// session store retries a seal that lost its race.
constexpr int kStoreAttempts = 3;

// "from" is read only when "sender" gives nothing. With neither, the result is empty, which
// mayChange refuses but refusalOf takes as a frame that names no sender.
QString senderOf(const JsonReader &reader) {
    auto sender = reader.text("sender");
    if (!sender) sender = reader.text("from");
    return sender.value_or(QString());
}

// The callback is a parameter by value, so it lives in this coroutine's frame until the logout it
// started has ended. A coroutine lambda reads its captures from the callable itself, which
// therefore must not go away earlier.
QCoro::Task<void> runLogout(LogoutCallback logout) {
    auto loggingOut = logout();
    co_await std::move(loggingOut);
}

// The photo URL without the version this handler appended ("?v=" or "&v="
// and the time at the end), so that an unchanged photo keeps its version.
QString unversionedPhotoUrl(const QString &url) {
    // Anchored at the end, so only the last version goes: a server URL "a.jpg?v=5" stored as
    // "a.jpg?v=5&v=1700" comes back as "a.jpg?v=5" and still matches what the server sends.
    static const QRegularExpression version(QStringLiteral("[?&]v=\\d+$"));
    QString base = url;
    base.remove(version);
    return base;
}

// The poll of a "poll-update": an object, or a text holding one, within the
// bounds of a poll.
PollData pollOf(const Json &value) {
    if (!value.is_object() && !value.is_string())
        throw FormatException(QStringLiteral("Field \"pollData\" is not an object."));
    // Parsing runs with exceptions off: text that is not JSON gives a discarded value, which is no
    // object and so fails the next check. The caller then sees a FormatException, the one type
    // pollUpdate logs, and not the library's parse error.
    const auto decoded = value.is_object() ? value : Json::parse(value.get_ref<const std::string &>(), nullptr, false);
    if (!decoded.is_object()) throw FormatException(QStringLiteral("Field \"pollData\" holds no JSON object."));
    PollData poll = PollData::fromJson(decoded);
    poll.checkBounds();
    return poll;
}

} // namespace

// A deletion found in the history, set aside until the batch's messages are stored. An empty room
// or a number of 0 means that there is no number to record for it.
struct WebSocketIncomingHandler::BatchDelete {
    QString messageId;
    QString roomId;
    qint64 seq = 0;
    QString sender;
};

// The result of one attempt at a batch; a retry starts from a new one, so nothing of a lost
// attempt remains. The lists of messages, ids and numbers grow together, and index i means the
// same entry in each.
struct WebSocketIncomingHandler::BatchOutcome {
    QList<Message> messages;
    QStringList messageIds;
    // Per kept entry, in the order of `messages`.
    QList<std::pair<QString, qint64>> seqs;
    // The ids the store took; the store's failure when it failed.
    QSet<QString> stored;
    // Holds failures other than a changed session, which is thrown on so that the batch is opened
    // again.
    std::exception_ptr storeFailure;
    QList<BatchDelete> deletes;
    // What opening the entries produced, one on top of the other.
    SessionUpdate sessions;
};

// What one entry of a batch adds to it.
struct WebSocketIncomingHandler::BatchEntry {
    // At most one of deletion and message is set, and neither for an entry that is passed over.
    // The sessions are filled in every case, as the next entry opens from them.
    std::optional<BatchDelete> deletion;
    std::optional<Message> message;
    std::pair<QString, qint64> seq;
    SessionUpdate sessions;
};

// What is left to do for a live message once the store has answered. Whether it notifies is
// settled before the store and not asked again.
struct WebSocketIncomingHandler::StoredMessage {
    ParsedIncomingMessage parsed;
    bool isOwn = false;
    bool notify = false;
    // False when the store dropped it.
    bool taken = false;
};

// What every operation holds until it ends, so that it finishes though the
// handler is gone; the connection is reached only while it exists.
struct WebSocketIncomingHandler::State {
    std::shared_ptr<MessageRepository> messages;
    std::shared_ptr<ContactRepository> contacts;
    std::shared_ptr<MediaCache> mediaCache;
    std::shared_ptr<EncryptionKeyManager> keyManager;
    std::shared_ptr<IncomingSessionCipher> cipher;
    std::shared_ptr<PublicKeyResolver> keyResolver;
    std::shared_ptr<NotificationGate> gate;
    std::shared_ptr<StorageHealth> storage;
    LogoutCallback logout;
    std::shared_ptr<const Clock> clock;
    std::shared_ptr<const LocaleSource> locale;
    QString ownPhone;
    // Weak, so that a long operation does not keep a closed connection alive. The helpers below
    // lock it for one call and do nothing with it once it is gone.
    std::weak_ptr<IncomingConnection> connection;

    // Without a gate, messages notify.
    bool shouldNotify(const QString &roomId) const { return !gate || gate->shouldShowNotification(roomId); }
    void trackDownload(qint64 characters) const {
        if (auto open = connection.lock()) open->trackDownload(characters);
    }
    void recordSeq(const QString &roomId, qint64 seq) const {
        if (auto open = connection.lock()) open->recordSeq(roomId, seq);
    }
    // After the stored messages' numbers are recorded.
    void storeSucceeded() const {
        // While the connection exists, it decides whether the storage may be reported as working
        // again. Once it is gone, this store's own success is enough.
        auto open = connection.lock();
        const bool allStored = !open || open->storeSucceeded();
        if (storage && allStored) storage->reportSuccess();
    }
    void oweDelivery(const QString &messageId, const QString &sender) const {
        if (auto open = connection.lock()) open->oweDelivery(messageId, sender);
    }
    void deliveryStored(const QString &messageId, bool acknowledged) const {
        if (auto open = connection.lock()) open->deliveryStored(messageId, acknowledged);
    }
    // Whether `failure` was the disk's or the database's: then the numbers
    // are held and the failure told.
    bool holdFailedStore(const std::exception_ptr &failure, const QList<std::pair<QString, qint64>> &seqs) const {
        // Without a storage problem nothing is held or reported, and the callers throw the failure
        // on. With one, the result is true even if the connection is gone and no number could be
        // held.
        const auto problem = StorageHealth::problemOf(failure);
        if (!problem) return false;
        if (storage) storage->reportFailure(*problem);
        if (auto open = connection.lock())
            for (const auto &[room, seq] : seqs) open->holdSeq(room, seq);
        return true;
    }
};

// The state is filled by position, so this list and the members of State must change together. It
// is const and shared: operations read the same services and none of them can replace one for
// another.
WebSocketIncomingHandler::WebSocketIncomingHandler(Services services, QString ownPhone,
                                                   std::weak_ptr<IncomingConnection> connection)
    : m_state(std::make_shared<const State>(State{std::move(services.messages),
                                                  std::move(services.contacts),
                                                  std::move(services.mediaCache),
                                                  std::move(services.keyManager),
                                                  std::move(services.cipher),
                                                  std::move(services.keyResolver),
                                                  std::move(services.gate),
                                                  std::move(services.storage),
                                                  std::move(services.logout),
                                                  std::move(services.clock),
                                                  std::move(services.locale),
                                                  std::move(ownPhone),
                                                  std::move(connection)})) {}

WebSocketIncomingHandler::~WebSocketIncomingHandler() = default;

// The frame is moved into the coroutine, which owns it from then on. It has to, since the frame is
// still read after the first wait, for example for the id of a message whose store failed.
QCoro::Task<void> WebSocketIncomingHandler::handleIncomingMessage(Json frame) {
    return incomingMessage(m_state, std::move(frame));
}

QCoro::Task<void> WebSocketIncomingHandler::handleBatch(Json messages) {
    return batch(m_state, std::move(messages));
}

QCoro::Task<void> WebSocketIncomingHandler::handleAck(Json frame) {
    return ack(m_state, std::move(frame));
}

QCoro::Task<void> WebSocketIncomingHandler::handleStatusReport(Json frame, MessageStatus status) {
    return statusReport(m_state, std::move(frame), std::move(status));
}

QCoro::Task<void> WebSocketIncomingHandler::handleMessageEdit(Json frame) {
    return messageEdit(m_state, std::move(frame));
}

QCoro::Task<void> WebSocketIncomingHandler::handleDelete(Json frame) {
    return deletion(m_state, std::move(frame));
}

QCoro::Task<void> WebSocketIncomingHandler::handlePin(Json frame) {
    return pin(m_state, std::move(frame));
}

QCoro::Task<void> WebSocketIncomingHandler::handlePollUpdate(Json frame) {
    return pollUpdate(m_state, std::move(frame));
}

QCoro::Task<void> WebSocketIncomingHandler::handleUserLeftGroup(Json frame) {
    return userLeftGroup(m_state, std::move(frame));
}

QCoro::Task<void> WebSocketIncomingHandler::handleContactDeleted(Json frame) {
    return contactDeleted(m_state, std::move(frame));
}

QCoro::Task<void> WebSocketIncomingHandler::handleIdentityChangedLogout() {
    return identityChangedLogout(m_state);
}

QCoro::Task<void> WebSocketIncomingHandler::handleContactUpdate(Json frame) {
    return contactUpdate(m_state, std::move(frame));
}

// Compares digits and not spelling. A sender without digits is refused first, as it would
// otherwise equal a stored sender or an own number that has none either. The own account may
// change a message of any sender.
bool WebSocketIncomingHandler::mayChange(const QString &frameSender, const QString &messageSender,
                                         const QString &ownPhone) {
    const QString digits = digitsOnly(frameSender);
    if (digits.isEmpty()) return false;
    return digits == digitsOnly(messageSender) || digits == digitsOnly(ownPhone);
}

// Opens an edit with the content key kept with the message. No result means the edit cannot be
// read: there is no key, or the key does not fit. A stored key that is not base64 throws instead,
// which ends messageEdit before it records the number or changes the text.
std::optional<QString> WebSocketIncomingHandler::openEdit(const QString &sealedText,
                                                         const std::optional<QString> &storedKey) {
    if (!storedKey || storedKey->isEmpty()) return std::nullopt;
    const auto key = decodeBase64Strict(*storedKey);
    if (!key) throw FormatException(QStringLiteral("The stored content key is not base64."));
    try {
        return CryptoUtils::decrypt(sealedText, *key);
    } catch (const CryptoException &error) {
        logTagged(kEditTag) << "content key did not open the edit:" << error.toString();
        return std::nullopt;
    }
}

// Gives the reason a change is refused, or null when it may be applied. The stored message is
// checked first because the later checks read it. Both rooms go through serverRoomId, so that the
// two forms of one room compare equal. The reasons are literals and stay valid across the caller's
// waits.
const char *WebSocketIncomingHandler::refusalOf(const std::optional<Message> &stored, const QString &changeRoom,
                                                const QString &changeSender, const QString &ownPhone) {
    if (!stored) return "the message is not stored";
    if (changeRoom.isEmpty()) return "the frame names no room";
    if (Message::serverRoomId(ownPhone, changeRoom) != Message::serverRoomId(ownPhone, stored->roomId))
        return "the message is in another room";
    if (!changeSender.isEmpty() && !mayChange(changeSender, stored->sender, ownPhone))
        return "it does not come from the message's sender";
    return nullptr;
}

// A sender without a usable id, or one who is no contact, counts as not blocked.
QCoro::Task<bool> WebSocketIncomingHandler::isBlocked(StatePtr state, QString senderPhone) {
    const QString id = cleanPhoneOrRoomId(senderPhone);
    if (id.isEmpty()) co_return false;
    auto lookup = state->contacts->getContact(id);
    auto contact = co_await std::move(lookup);
    co_return contact && contact->isBlocked;
}

// Opens and reads one message on top of the given session state. What opening changed comes back
// in the result's sessions; storing it is left to the caller.
QCoro::Task<ParsedIncomingMessage> WebSocketIncomingHandler::parse(StatePtr state, Json message,
                                                                   SessionUpdate sessions) {
    auto parsing = WebSocketMessageParser::parseIncomingMessage(std::move(message), state->ownPhone, state->cipher,
                                                                std::move(sessions), state->clock, state->locale);
    auto parsed = co_await std::move(parsing);
    co_return parsed;
}

QCoro::Task<void> WebSocketIncomingHandler::incomingMessage(StatePtr state, Json frame) {
    const JsonReader reader(frame);
    const QString sender = senderOf(reader);
    const qint64 seq = reader.numberOrZero("seq");
    const QString frameRoom = reader.textOrEmpty("roomId");
    auto blocked = co_await isBlocked(state, sender);
    // Ends before the message is opened, so its number is not recorded either.
    if (blocked) co_return;

    std::optional<StoredMessage> stored;
    std::exception_ptr failure;
    // Each attempt gets its own copy of the frame and opens it from the start. A session that
    // changed under the store sends attempts 1 and 2 round again and is thrown at the third; the
    // handler below does not catch that throw, as it belongs to the same try. Another failure ends
    // the loop and is sorted out after it.
    for (int attempt = 1; !stored && !failure; ++attempt) {
        try {
            auto storing = openAndStore(state, frame);
            auto done = co_await std::move(storing);
            stored = std::move(done);
        } catch (const SessionChangedException &error) {
            if (attempt == kStoreAttempts) throw;
            logTagged(kTag) << "Message not stored, opening it again:" << error.toString();
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (failure) {
        // Nothing parsed is available after a failure, so a frame that names no room has its
        // number held under the sender's id.
        const QString room = frameRoom.isEmpty() ? cleanPhoneOrRoomId(sender) : frameRoom;
        if (!state->holdFailedStore(failure, {{room, seq}})) std::rethrow_exception(failure);
        const Json *id = reader.value("messageId");
        if (!id) id = reader.value("id");
        const QString ownDigits = digitsOnly(state->ownPhone);
        // Only messages of others are owed a delivery report. As in openAndStore, an own number
        // without digits makes no message an own one.
        if (id && (ownDigits.isEmpty() || digitsOnly(sender) != ownDigits)) state->oweDelivery(jsonText(*id), sender);
        logTagged(kTag) << QStringLiteral("Message %1 of %2 (seq %3) not stored, it will be asked for again:")
                               .arg(id ? jsonText(*id) : QStringLiteral("without id"), room)
                               .arg(seq)
                        << describeFailure(failure);
        co_return;
    }
    const ParsedIncomingMessage &parsed = stored->parsed;
    // Numbers are kept under the room as the frame names it, and under the parsed room only when
    // the frame names none. Mixing the two would count one room under two names.
    const QString serverRoom = frameRoom.isEmpty() ? parsed.roomId : frameRoom;
    state->trackDownload(parsed.text.size());
    // A message the store dropped leaves its number to be passed over by the
    // next one that is taken.
    if (!stored->taken) co_return;
    // The number goes first, because storeSucceeded asks the connection whether everything is
    // stored and must find this message counted.
    state->recordSeq(serverRoom, seq);
    if (!stored->isOwn) state->deliveryStored(parsed.messageId, true);
    state->storeSucceeded();

    // An own message only has its media cached: it raises no notification, owes no delivery and
    // teaches no sender name.
    if (stored->isOwn) {
        MessageMediaRefs media{parsed.messageId, parsed.peer,   parsed.fileName, parsed.fileUrl, parsed.imageUrl,
                               parsed.videoUrl,  parsed.audioUrl, parsed.gifUrl,  parsed.groupContentKey};
        // Not awaited, so the frame is done without waiting for the media. The repository is
        // handed along for the time the caching runs.
        detachHolding(state->messages, state->messages->cacheMediaFromRemote(std::move(media)), kTag);
        co_return;
    }

    // Locked until the coroutine ends, so the connection cannot be destroyed while notifyDesktop
    // is waited for.
    auto connection = state->connection.lock();
    if (stored->notify && connection) {
        auto notifying = connection->notifyDesktop(parsed.roomId, parsed.sender, parsed.text);
        co_await std::move(notifying);
    }
    if (parsed.senderName && !parsed.senderName->isEmpty()) {
        auto remembering = rememberSenderName(state, parsed.sender, *parsed.senderName);
        co_await std::move(remembering);
    }
}

// One attempt to open a live message and store it together with the session state that opening
// left. A SessionChangedException from the store passes through to incomingMessage, which tries
// again.
QCoro::Task<WebSocketIncomingHandler::StoredMessage> WebSocketIncomingHandler::openAndStore(StatePtr state,
                                                                                          Json frame) {
    const SessionUpdate nothingPending;
    auto parsing = parse(state, std::move(frame), nothingPending);
    StoredMessage stored;
    stored.parsed = co_await std::move(parsing);
    const ParsedIncomingMessage &parsed = stored.parsed;
    // Asked once, before the store, and used twice: a message that does not notify is stored as
    // read. With a second question after the wait, a room opened in between could leave a message
    // unread and unannounced.
    stored.notify = state->shouldNotify(parsed.roomId);

    const QString ownDigits = digitsOnly(state->ownPhone);
    stored.isOwn = !ownDigits.isEmpty() && ownDigits == digitsOnly(parsed.sender);
    if (stored.isOwn) {
        // An own message belongs to the chat with its peer, so it is stored under the peer and not
        // under the parsed room, as sent and already read.
        Message echo = messageOf(parsed, parsed.peer, MessageStatus::sent, true);
        auto storing = state->messages->upsertFromRemote(std::move(echo), parsed.sessions);
        stored.taken = co_await std::move(storing);
    } else {
        Message incoming = messageOf(parsed, parsed.roomId, MessageStatus::delivered, !stored.notify);
        auto storing = state->messages->insertIncomingMessage(std::move(incoming), parsed.sessions);
        stored.taken = co_await std::move(storing);
    }
    co_return stored;
}

// Keeps the name a message came with. A name set by hand is never replaced, and an unchanged one
// costs no write; an unknown sender goes on to the store.
QCoro::Task<void> WebSocketIncomingHandler::rememberSenderName(StatePtr state, QString sender, QString senderName) {
    auto lookup = state->contacts->getContact(sender);
    const auto contact = co_await std::move(lookup);
    if (contact && (contact->isManualName || contact->name == senderName)) co_return;
    auto storing = state->contacts->upsertProfileInfo(sender, senderName, std::nullopt);
    co_await std::move(storing);
}

// A missing or empty list is no work, while something other than a list is an error.
QCoro::Task<void> WebSocketIncomingHandler::batch(StatePtr state, Json messages) {
    if (messages.is_null()) co_return;
    if (!messages.is_array()) throw FormatException(QStringLiteral("The batch's messages are not a list."));
    if (messages.empty()) co_return;
    auto connection = state->connection.lock();
    if (!connection) co_return;
    // A snapshot of what is already known, so that retries judge the entries by the same numbers.
    // The connection is released right after, as opening and storing may take long.
    const BatchBookkeeping bookkeeping = connection->batchBookkeeping();
    connection.reset();

    std::optional<BatchOutcome> outcome;
    // Opens the whole list again from the start, since the session state that the entries built on
    // is out of date once one session changed. The third changed session in a row is thrown.
    for (int attempt = 1; !outcome; ++attempt) {
        try {
            auto storing = openAndStoreBatch(state, messages, bookkeeping);
            auto done = co_await std::move(storing);
            outcome = std::move(done);
        } catch (const SessionChangedException &error) {
            if (attempt == kStoreAttempts) throw;
            logTagged(kTag) << "History not stored, opening it again:" << error.toString();
        }
    }
    // Deletions are not applied after a failed store and their numbers are not recorded.
    if (outcome->storeFailure) {
        if (!state->holdFailedStore(outcome->storeFailure, outcome->seqs)) std::rethrow_exception(outcome->storeFailure);
        logTagged(kTag) << QStringLiteral("History of %1 messages not stored, it will be asked for again:")
                               .arg(outcome->messages.size())
                        << describeFailure(outcome->storeFailure);
        co_return;
    }
    // Counts a flat amount for each entry received, kept or not: 50 entries of which 3 are kept
    // count 5000, but a batch of which none is kept counts nothing.
    if (!outcome->messages.isEmpty()) state->trackDownload(kBatchBytesPerEntry * static_cast<qint64>(messages.size()));
    // After the history is stored, so that a deletion also reaches a message
    // that arrived earlier in the same batch.
    for (auto &change : outcome->deletes) {
        // A deletion that fails is logged and the next one still runs.
        try {
            auto applying = applyBatchDelete(state, std::move(change));
            co_await std::move(applying);
        } catch (const std::exception &error) {
            logTagged(kTag) << "Error parsing batch message:" << describeFailure(error);
        }
    }
    // Locked anew, as the connection may have closed meanwhile. The messages are then stored but
    // not counted, and a later history can bring them again.
    connection = state->connection.lock();
    if (!connection) co_return;
    for (const auto &id : std::as_const(outcome->messageIds))
        if (outcome->stored.contains(id)) connection->rememberNotified(id);
    // The number at an index belongs to the message at that index. If the store took the first and
    // third of three messages, only their numbers are recorded.
    for (qsizetype index = 0; index < outcome->seqs.size(); ++index)
        if (outcome->stored.contains(outcome->messages[index].id))
            connection->recordSeq(outcome->seqs[index].first, outcome->seqs[index].second);
    // History sends no acknowledgement of its own; what a failed live store
    // left owed is acknowledged now that it is stored.
    for (const auto &id : std::as_const(outcome->stored)) connection->deliveryStored(id, false);
    if (!outcome->stored.isEmpty()) state->storeSucceeded();
}

// Reads the entries in order and then stores the kept ones in one call. An entry that cannot be
// read is logged and left out, so it does not cost the others. Blocked senders are remembered for
// this attempt only.
QCoro::Task<WebSocketIncomingHandler::BatchOutcome> WebSocketIncomingHandler::openAndStoreBatch(
    StatePtr state, Json messages, BatchBookkeeping bookkeeping) {
    BatchOutcome outcome;
    auto blockedSenders = std::make_shared<QHash<QString, bool>>();
    for (const auto &entry : messages) {
        try {
            // Later entries of the same sender open from the state this one
            // leaves.
            auto reading = readBatchEntry(state, entry, bookkeeping, outcome.sessions, blockedSenders);
            auto read = co_await std::move(reading);
            // Reached only when the entry was read. One that throws worked on a copy, so the next
            // entry opens from the state before it.
            outcome.sessions = std::move(read.sessions);
            if (read.deletion) outcome.deletes.append(std::move(*read.deletion));
            if (read.message) {
                // The id is copied before the message is moved from.
                outcome.messageIds.append(read.message->id);
                outcome.seqs.append(read.seq);
                outcome.messages.append(std::move(*read.message));
            }
        } catch (const std::exception &error) {
            logTagged(kTag) << "Error parsing batch message:" << describeFailure(error);
        }
    }
    if (!outcome.messages.isEmpty()) {
        try {
            // The messages are not moved into the call: batch still matches them with their
            // numbers by index.
            auto storing = state->messages->upsertManyFromRemote(outcome.messages, outcome.sessions);
            outcome.stored = co_await std::move(storing);
        } catch (const SessionChangedException &) {
            // Must come before the general handler, which would keep it as a store failure and so
            // prevent the retry.
            throw;
        } catch (...) {
            outcome.storeFailure = std::current_exception();
        }
    }
    co_return outcome;
}

// Reads one entry into a deletion, a message or nothing. The cheap checks come first: type,
// number, blocked sender. Only then is the entry opened.
QCoro::Task<WebSocketIncomingHandler::BatchEntry> WebSocketIncomingHandler::readBatchEntry(
    StatePtr state, Json entry, BatchBookkeeping bookkeeping, SessionUpdate sessions,
    std::shared_ptr<QHash<QString, bool>> blockedSenders) {
    BatchEntry read;
    // Placed in the result at once, so that the early returns hand the state back unchanged
    // instead of losing what earlier entries left.
    read.sessions = std::move(sessions);
    const JsonReader reader(entry);
    // An entry without a type is a message.
    if (reader.text("type").value_or(QStringLiteral("message")) == QLatin1String("delete-message")) {
        BatchDelete change;
        change.messageId = reader.textOrEmpty("messageId");
        change.roomId = reader.textOrEmpty("roomId");
        change.seq = reader.numberOrZero("seq");
        change.sender = senderOf(reader);
        read.deletion = std::move(change);
        co_return read;
    }

    const QString sender = senderOf(reader);
    const qint64 seq = reader.numberOrZero("seq");
    const QString frameRoom = reader.textOrEmpty("roomId");
    // Known history is passed over before anything is opened.
    if (!frameRoom.isEmpty() && seq <= bookkeeping.lastSeq.value(frameRoom, 0)) co_return read;
    const QString senderId = cleanPhoneOrRoomId(sender);
    // One contact lookup for each sender, however many entries of theirs the batch holds.
    if (!blockedSenders->contains(senderId)) {
        auto blocked = co_await isBlocked(state, sender);
        blockedSenders->insert(senderId, blocked);
    }
    if (blockedSenders->value(senderId)) co_return read;

    auto parsing = parse(state, std::move(entry), read.sessions);
    const auto parsed = co_await std::move(parsing);
    // Taken over before the checks below, since opening has already moved the session on. Later
    // entries need that state even if this one is passed over.
    read.sessions = parsed.sessions;
    const QString room = frameRoom.isEmpty() ? parsed.roomId : frameRoom;
    // Decides for entries whose frame names no room, as theirs is known only after parsing. With
    // 40 as the last number, 40 is passed over and 41 is kept. A room without a number counts as
    // 0, so an entry that carries no number is passed over too.
    if (seq <= bookkeeping.lastSeq.value(room, 0)) co_return read;
    if (bookkeeping.notifiedIds.contains(parsed.messageId)) co_return read;

    // The number is kept under the frame's name for the room, while the message itself is stored
    // under the parsed room.
    read.seq = {room, seq};
    // History is read only if its room is the open one; without a gate it is unread.
    const bool isRead = state->gate && state->gate->currentChatRoom() == parsed.roomId;
    read.message = messageOf(parsed, parsed.roomId, MessageStatus::delivered, isRead);
    co_return read;
}

// The stored message a frame may change: it must be stored, the frame's room
// (either form) must resolve to the message's room, and a frame that names a
// sender must come from the message's sender or the own account. The
// protocol's deletion names no sender; pins and polls are open to every
// member of the room and name none.
QCoro::Task<std::optional<Message>> WebSocketIncomingHandler::targetOf(StatePtr state,
                                                                      QString change, QString messageId,
                                                                      QString frameRoom, QString frameSender) {
    auto lookup = state->messages->getMessageById(messageId);
    auto stored = co_await std::move(lookup);
    const char *dropped = refusalOf(stored, frameRoom, frameSender, state->ownPhone);
    if (!dropped) co_return stored;
    logTagged(kTag) << change << "of" << messageId << "dropped:" << dropped;
    co_return std::nullopt;
}

QCoro::Task<void> WebSocketIncomingHandler::applyBatchDelete(StatePtr state, BatchDelete change) {
    auto checking = targetOf(state, QStringLiteral("Deletion"), change.messageId, change.roomId, change.sender);
    const auto target = co_await std::move(checking);
    if (target) {
        auto deleting = state->messages->deleteMessageLocal(change.messageId);
        co_await std::move(deleting);
    }
    // Recorded also when the deletion was refused, but not when the lookup or the deletion threw,
    // as this line is then not reached.
    if (!change.roomId.isEmpty() && change.seq > 0) state->recordSeq(change.roomId, change.seq);
}

QCoro::Task<void> WebSocketIncomingHandler::deletion(StatePtr state, Json frame) {
    const JsonReader reader(frame);
    const QString messageId = reader.textOrEmpty("messageId");
    const qint64 seq = reader.numberOrZero("seq");
    const QString roomId = reader.textOrEmpty("roomId");
    const QString sender = senderOf(reader);
    // Recorded before the lookup, so the number counts whether the deletion is applied, refused or
    // fails.
    if (!roomId.isEmpty() && seq > 0) state->recordSeq(roomId, seq);
    auto checking = targetOf(state, QStringLiteral("Deletion"), messageId, roomId, sender);
    const auto target = co_await std::move(checking);
    if (!target) co_return;
    auto deleting = state->messages->deleteMessageLocal(messageId);
    co_await std::move(deleting);
}

QCoro::Task<void> WebSocketIncomingHandler::pin(StatePtr state, Json frame) {
    const JsonReader reader(frame);
    const QString messageId = reader.textOrEmpty("messageId");
    if (messageId.isEmpty()) co_return;
    const bool isPinned = reader.flagOrFalse("isPinned");
    const QString roomId = reader.textOrEmpty("roomId");
    auto checking = targetOf(state, QStringLiteral("Pin"), messageId, roomId, QString());
    const auto target = co_await std::move(checking);
    if (!target) co_return;
    auto pinning = state->messages->handleIncomingPin(messageId, isPinned);
    co_await std::move(pinning);
}

QCoro::Task<void> WebSocketIncomingHandler::pollUpdate(StatePtr state, Json frame) {
    const JsonReader reader(frame);
    const QString messageId = reader.textOrEmpty("messageId");
    const Json *pollValue = reader.value("pollData");
    // A poll that is JSON null counts as absent, and the frame does nothing.
    if (messageId.isEmpty() || !pollValue || pollValue->is_null()) co_return;
    std::optional<PollData> poll;
    try {
        // The poll is checked before the message is looked up. A bad one is logged with the
        // message's id and thrown on, so that its number is not recorded.
        poll = pollOf(*pollValue);
    } catch (const FormatException &error) {
        logTagged(kTag) << "Poll update of" << messageId << "dropped:" << describeFailure(error);
        throw;
    }
    const qint64 seq = reader.numberOrZero("seq");
    const QString roomId = reader.textOrEmpty("roomId");
    QString sender = senderOf(reader);

    auto checking = targetOf(state, QStringLiteral("Poll update"), messageId, roomId, QString());
    const auto target = co_await std::move(checking);
    if (!target) co_return;
    // Recorded only for an accepted target, and under the stored message's room instead of the
    // frame's.
    if (seq > 0) state->recordSeq(target->roomId, seq);
    auto updating = state->messages->handleIncomingPollUpdate(messageId, std::move(*poll), std::move(sender));
    co_await std::move(updating);
}

QCoro::Task<void> WebSocketIncomingHandler::ack(StatePtr state, Json frame) {
    const JsonReader reader(frame);
    const QString id = reader.textOrEmpty("id");
    const qint64 seq = reader.numberOrZero("seq");
    const QString roomId = reader.textOrEmpty("roomId");
    // Recorded before the id is checked, so an acknowledgement without an id still has its number
    // counted.
    if (!roomId.isEmpty()) state->recordSeq(roomId, seq);
    if (id.isEmpty()) co_return;
    auto updating = state->messages->updateMessageStatus(id, MessageStatus::sent);
    co_await std::move(updating);
}

// The caller chooses the status; the frame only says which message it is for.
QCoro::Task<void> WebSocketIncomingHandler::statusReport(StatePtr state, Json frame, MessageStatus status) {
    const JsonReader reader(frame);
    const QString messageId = reader.textOrEmpty("messageId");
    if (messageId.isEmpty()) co_return;
    auto updating = state->messages->updateMessageStatus(messageId, status);
    co_await std::move(updating);
}

QCoro::Task<void> WebSocketIncomingHandler::messageEdit(StatePtr state, Json frame) {
    const JsonReader reader(frame);
    const QString messageId = reader.textOrEmpty("messageId");
    QString newText = reader.textOrEmpty("newText");
    const QString sender = senderOf(reader);
    const QString roomId = reader.textOrEmpty("roomId");
    const bool isEncrypted = reader.flagOrFalse("isEncrypted");
    const qint64 seq = reader.numberOrZero("seq");

    auto lookup = state->messages->getMessageById(messageId);
    const auto stored = co_await std::move(lookup);
    // The conditions run in this order because the later ones read the stored message, and so that
    // an edit from someone else is refused before its text is opened. Unlike a deletion, an edit
    // that names no sender is refused.
    const char *dropped = nullptr;
    if (!stored) {
        dropped = "the message is not stored";
    } else if (!mayChange(sender, stored->sender, state->ownPhone)) {
        dropped = "it does not come from the message's sender";
    } else if (isEncrypted) {
        // A placeholder must never overwrite text the user could read.
        auto opened = openEdit(newText, stored->groupContentKey);
        if (opened)
            newText = *opened;
        else
            dropped = "it did not open";
    }
    // Dropped edits are counted too, so this comes before the early return.
    if (!roomId.isEmpty() && seq > 0) state->recordSeq(roomId, seq);
    if (dropped) {
        logTagged(kEditTag) << "edit of" << messageId << "dropped:" << dropped;
        co_return;
    }
    auto editing = state->messages->handleIncomingEdit(messageId, newText);
    co_await std::move(editing);
}

QCoro::Task<void> WebSocketIncomingHandler::userLeftGroup(StatePtr state, Json frame) {
    const JsonReader reader(frame);
    const QString groupId = reader.textOrEmpty("groupId");
    const auto phone = reader.text("phone");
    if (groupId.isEmpty()) co_return;
    // A missing phone stays distinct from an empty one: no value never equals a text, so such a
    // frame cannot clear the group even when the own number is empty. When someone else leaves,
    // that is only logged.
    if (phone != cleanPhoneOrRoomId(state->ownPhone)) {
        logTagged(kTag) << "User" << phone.value_or(QStringLiteral("null")) << "left group" << groupId;
        co_return;
    }
    // Messages go before the contact, so a failure here leaves the group in the list.
    auto clearing = state->messages->deleteMessagesForContact(groupId);
    co_await std::move(clearing);
    auto deleting = state->contacts->deleteContact(groupId);
    co_await std::move(deleting);
}

QCoro::Task<void> WebSocketIncomingHandler::contactDeleted(StatePtr state, Json frame) {
    const JsonReader reader(frame);
    const QString phone = reader.textOrEmpty("contactPhone");
    if (phone.isEmpty()) co_return;
    auto clearing = state->messages->deleteMessagesForContact(phone);
    co_await std::move(clearing);
    auto lookup = state->contacts->getContact(phone);
    const auto contact = co_await std::move(lookup);
    // A blocked contact stays although its messages are gone: isBlocked finds the block in the
    // contact, and without it the sender's next message would be let in.
    if (!contact || contact->isBlocked) co_return;
    auto deleting = state->contacts->deleteContact(phone);
    co_await std::move(deleting);
}

QCoro::Task<void> WebSocketIncomingHandler::identityChangedLogout(StatePtr state) {
    auto wiping = state->messages->logout();
    co_await std::move(wiping);
    // Started only after the local wipe has ended, and not at all if the wipe throws. It is not
    // awaited, so this frame does not wait for the logout.
    if (state->logout) detach(runLogout(state->logout), kTag);
}

QCoro::Task<void> WebSocketIncomingHandler::contactUpdate(StatePtr state, Json frame) {
    const JsonReader top(frame);
    const auto *nested = top.value("profile");
    // The fields may sit in a nested "profile" object or in the frame itself.
    const JsonReader profile(nested && nested->is_object() ? *nested : frame);

    const QString phone = cleanPhoneOrRoomId(profile.textOrEmpty("phone"));
    // Updates about the own account are ignored.
    if (phone.isEmpty() || phone == cleanPhoneOrRoomId(state->ownPhone)) co_return;
    const QString name = profile.textOrEmpty("name");
    auto photoUrl = profile.text("photoURL");
    if (!photoUrl) photoUrl = profile.text("photoUrl");
    const QString publicKey = profile.textOrEmpty("publicKey");

    if (!publicKey.isEmpty()) {
        // The previous key must be read before the new one is cached, or the two would compare
        // equal and a change would go unnoticed.
        auto resolving = state->keyResolver->resolvePublicKey(phone);
        const auto previous = co_await std::move(resolving);
        auto caching = state->keyResolver->cacheKey(phone, publicKey);
        co_await std::move(caching);
        // Only a real change drops the sessions: a first key, or the same key again, leaves them
        // alone. Forgetting them is not awaited, so the profile below is stored without waiting
        // for it.
        if (previous && !previous->isEmpty() && *previous != publicKey) {
            state->keyManager->invalidateCacheFor(phone);
            detachHolding(state->cipher, state->cipher->forgetSessionsWith(phone), kTag);
        }
    }

    auto lookup = state->contacts->getContact(phone);
    const auto contact = co_await std::move(lookup);
    const std::optional<QString> storedUrl = contact ? contact->photoUrl : std::nullopt;
    std::optional<QString> urlToStore;
    if (photoUrl && !photoUrl->isEmpty()) {
        // Stored "a.jpg?v=1700" and received "a.jpg" are the same photo, and the stored URL stays.
        // A new "b.jpg" at clock 1800 becomes "b.jpg?v=1800", and "b.jpg?s=1" becomes
        // "b.jpg?s=1&v=1800". A changed photo thus always gets a URL of its own.
        if (storedUrl && unversionedPhotoUrl(*storedUrl) == *photoUrl) {
            urlToStore = storedUrl;
        } else {
            const QChar separator = photoUrl->contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?');
            urlToStore = *photoUrl + separator + QStringLiteral("v=") + QString::number(state->clock->nowMs());
        }
    }

    auto storing = state->contacts->upsertProfileInfo(phone, name, urlToStore);
    co_await std::move(storing);
    // Runs for an unchanged URL too, but not when the frame brought no photo.
    if (urlToStore) detachHolding(state->mediaCache, state->mediaCache->cacheProfilePhoto(phone, *urlToStore), kTag);
    // Comes after the profile is stored, so that whoever reads the contact on this notice finds
    // the new values. The photo may still be on its way into the cache.
    state->contacts->notifyContactChanged(phone);
}

} // namespace velorin
