/*
 * Loads ratchet states from the database, advances them and guards each save with the row's
 * version. Sealing saves the advanced state itself before it hands out the envelope; opening only
 * records the new state in a `SessionUpdate`, which the caller writes later, through `commit` for
 * instance. Several opens can therefore build on one another through the same update before
 * anything reaches the database. Installs, seals and opens queue per address in `m_chains`, while
 * the deletions and lookups call the DAO directly.
 */
#include "data/local/ratchet_session_store.h"

#include "core/crypto/crypto_exception.h"
#include "core/crypto/session_envelope.h"
#include "core/crypto/strict_codec.h"
#include "core/utils/log.h"
#include "data/local/daos/crypto_session_dao.h"
#include "models/format_exception.h"
#include "models/json_parse.h"

#include <nlohmann/json.hpp>

namespace velorin {

namespace {

constexpr const char *kTag = "[Velorin ratchet]";

QString compact(const nlohmann::ordered_json &json) {
    return QString::fromStdString(json.dump());
}

std::optional<QString> compactHeader(const std::optional<InitialMessageHeader> &header) {
    if (!header) return std::nullopt;
    return compact(header->toJson());
}

// Why a stored row cannot be read, in words that quote nothing of it: the
// state and the header hold key material.
struct CorruptRow {
    // Points to a string literal, so `load` can keep the pointer after the exception is gone.
    const char *reason;
};

// Both failures, text that is no JSON and JSON that is no object, give the caller's reason; `load`
// catches it and drops the row.
nlohmann::ordered_json parseObject(const QString &text, const char *notAnObject) {
    auto json = parseJson(text.toStdString());
    if (!json || !json->is_object()) throw CorruptRow{notAnObject};
    return std::move(*json);
}

// The DAO selects a phone's sessions with LIKE and the phone as a prefix:
// a wildcard in it would reach other accounts' sessions.
bool isPlainPrefix(const QString &phone) {
    // In LIKE, "_" matches any one character, so "12_4" would also select "1234". An empty prefix
    // would match every address.
    return !phone.isEmpty() && !phone.contains(QLatin1Char('%')) && !phone.contains(QLatin1Char('_')) &&
           !phone.contains(QLatin1Char('\\'));
}

// Adapts the DAO's counting deletion to a task without a value; the parameter keeps the inner task
// alive while it is awaited.
QCoro::Task<void> discardCount(QCoro::Task<int> deletion) {
    co_await deletion;
}

CryptoException couldNotSave(const QString &address) {
    return CryptoException(QStringLiteral("Could not save the session for ") + address + QStringLiteral("."));
}

} // namespace

struct RatchetSessionStore::LoadedSession {
    DoubleRatchet ratchet;
    // The row version this state was read at; a save passes it back as the expected one.
    qint64 version = 0;
    std::optional<InitialMessageHeader> pendingInitial;
};

RatchetSessionStore::RatchetSessionStore(CryptoSessionDao &dao) : m_dao(dao) {}

QCoro::Task<void> RatchetSessionStore::install(SessionAddress address, DoubleRatchet ratchet,
                                               std::optional<InitialMessageHeader> pendingInitial) {
    // The closure owns copies because it may have to wait for earlier work on the address. It is
    // no coroutine itself: `installNow` takes its arguments by value, so its frame does not depend
    // on the closure.
    return m_chains.run<void>(address.toString(), [this, address, ratchet, pendingInitial] {
        return installNow(address, ratchet, pendingInitial);
    });
}

QCoro::Task<std::optional<QString>> RatchetSessionStore::seal(SessionAddress address, QByteArray contentKey,
                                                              QString ownDeviceId) {
    return m_chains.run<std::optional<QString>>(address.toString(), [this, address, contentKey, ownDeviceId] {
        return sealNow(address, contentKey, ownDeviceId);
    });
}

QCoro::Task<OpenedContentKey> RatchetSessionStore::open(SessionAddress address, SessionEnvelope envelope,
                                                        SessionUpdate basis) {
    std::function<QCoro::Task<OpenedContentKey>()> opening = [this, address, envelope, basis] {
        return openNow(address, envelope, basis);
    };
    return m_chains.run<OpenedContentKey>(address.toString(), std::move(opening));
}

SessionUpdate RatchetSessionStore::accepted(const SessionAddress &address, const DoubleRatchet &ratchet,
                                            std::optional<qint64> oneTimePrekey, SessionUpdate basis) {
    // The new state and the used prekey go into the same update, so they are handed on for writing
    // together. A later open with this update finds the accepted session through `pendingIn`
    // before it is stored.
    basis.replace(address.toString(), compact(ratchet.toJson()));
    if (oneTimePrekey) basis.consumeOneTimePrekey(*oneTimePrekey);
    return basis;
}

QCoro::Task<void> RatchetSessionStore::commit(SessionUpdate update) {
    return m_dao.commitUpdate(std::move(update));
}

QCoro::Task<void> RatchetSessionStore::installNow(SessionAddress address, DoubleRatchet ratchet,
                                                  std::optional<InitialMessageHeader> pendingInitial) {
    const QString key = address.toString();
    // The old row goes first, whatever its version, so the save below can expect version 0, the
    // one used for an address without a row.
    co_await m_dao.deleteSession(key);
    co_await save(key, compact(ratchet.toJson()), 0, compactHeader(pendingInitial));
}

QCoro::Task<std::optional<QString>> RatchetSessionStore::sealNow(SessionAddress address, QByteArray contentKey,
                                                                 QString ownDeviceId) {
    const QString key = address.toString();
    // The ratchet encrypts text, so the key bytes travel as base64; `openNow` reverses this.
    const QString plaintext = QString::fromLatin1(contentKey.toBase64());
    for (int attempt = 1; attempt <= kMaxSaveAttempts; ++attempt) {
        // Loaded anew on each attempt: after a lost save the state in memory is outdated, and so
        // is the message encrypted with it.
        auto loaded = co_await load(key);
        if (!loaded) co_return std::nullopt;
        const RatchetMessage message = loaded->ratchet.encrypt(plaintext);
        // The message leaves only after the advanced state is stored. Handing it out earlier could
        // let the next seal start from the old state and use the same message key again.
        auto saved = co_await save(key, compact(loaded->ratchet.toJson()), loaded->version,
                                   compactHeader(loaded->pendingInitial));
        if (saved) {
            // The pending header is saved back with the state and sent along, so every envelope
            // sealed while the row has one carries it.
            const SessionEnvelope envelope{message, ownDeviceId, loaded->pendingInitial};
            co_return envelope.encode();
        }
        // With three attempts this logs after the first and second; the third failure raises the
        // exception instead.
        if (attempt < kMaxSaveAttempts) logTagged(kTag) << "seal lost the race for" << key + QStringLiteral(", retrying");
    }
    throw couldNotSave(key);
}

QCoro::Task<OpenedContentKey> RatchetSessionStore::openNow(SessionAddress address, SessionEnvelope envelope,
                                                           SessionUpdate basis) {
    const QString key = address.toString();
    // A state pending in `basis` is newer than the stored row. Loading the row instead would lose
    // the steps of earlier opens that are not written yet.
    auto loaded = pendingIn(basis, key);
    if (!loaded) {
        auto stored = co_await load(key);
        loaded = std::move(stored);
    }
    if (!loaded) throw CryptoException(QStringLiteral("No session with ") + key + QStringLiteral("."));
    // Taken before `decrypt`, which may move the ratchet on to another remote key.
    const std::optional<QString> remoteKey = loaded->ratchet.remotePub();
    QString plaintext;
    try {
        plaintext = loaded->ratchet.decrypt(envelope.m);
    } catch (const StaleMessageException &e) {
        // Behind the chain the session receives on now: this message was
        // opened before.
        if (remoteKey == envelope.m.h.dh) throw DuplicateMessageException(e.message());
        throw;
    }
    auto contentKey = decodeBase64Strict(plaintext);
    if (!contentKey) throw FormatException(QStringLiteral("The sealed content key is not base64."));
    // Reached only once the message has been decrypted and decoded, so a failed open hands back no
    // update. The version is the one the state was loaded with, which lets the later write notice
    // a row changed since.
    basis.advance(key, loaded->version, compact(loaded->ratchet.toJson()));
    OpenedContentKey opened{std::move(contentKey), std::move(basis)};
    co_return opened;
}

std::optional<RatchetSessionStore::LoadedSession> RatchetSessionStore::pendingIn(const SessionUpdate &basis,
                                                                                  const QString &address) {
    const auto *pending = basis.pendingFor(address);
    if (!pending) return std::nullopt;
    // Written by this store a moment ago: any failure to read it back is a
    // fault, not a corrupt row.
    const auto state = parseJson(pending->state.toStdString());
    if (!state)
        throw CryptoException(QStringLiteral("The pending session for ") + address + QStringLiteral(" is not JSON."));
    // A pending state without a base version counts as version 0, like a session with no row. The
    // initial header is left out because `openNow`, the one user of this result, does not read it.
    return LoadedSession{DoubleRatchet::fromJson(*state), pending->basedOnVersion.value_or(0), std::nullopt};
}

QCoro::Task<std::optional<RatchetSessionStore::LoadedSession>> RatchetSessionStore::load(QString address) {
    auto row = co_await m_dao.loadSession(address);
    if (!row) co_return std::nullopt;
    // Set by the handlers and used after them, because a `co_await` is not allowed inside a catch
    // block.
    const char *failure = nullptr;
    try {
        const auto state = parseObject(row->state, "the state is not a JSON object");
        LoadedSession loaded{DoubleRatchet::fromJson(state), row->version, std::nullopt};
        if (row->pendingInitialHeader) {
            const auto header = parseObject(*row->pendingInitialHeader, "the pending header is not a JSON object");
            loaded.pendingInitial = InitialMessageHeader::fromJson(header);
        }
        co_return loaded;
    } catch (const CorruptRow &corrupt) {
        failure = corrupt.reason;
    } catch (const std::exception &) {
        // Fixed words replace the exception's own text, which might quote key material from the
        // row.
        failure = "a field has the wrong kind or encoding";
    }
    logTagged(kTag) << "corrupt session for" << address + QStringLiteral(", dropping:") << failure;
    // Once the row is dropped the address counts as having no session: `seal` answers none and
    // `open` raises, until a new session is installed or accepted.
    co_await m_dao.deleteSession(address);
    co_return std::nullopt;
}

QCoro::Task<bool> RatchetSessionStore::save(QString address, QString state, qint64 expectedVersion,
                                            std::optional<QString> pendingInitial) {
    auto saved = co_await m_dao.saveSessionIfUnchanged(address, expectedVersion, pendingInitial, state);
    // False tells `sealNow` that the row no longer had the expected version, and it starts over
    // from a fresh load.
    co_return saved;
}

QCoro::Task<QList<SessionAddress>> RatchetSessionStore::knownDevicesOf(QString phone) {
    QList<SessionAddress> addresses;
    if (!isPlainPrefix(phone)) co_return addresses;
    const auto rows = co_await m_dao.sessionsForPhone(phone);
    for (const auto &row : rows) {
        auto address = SessionAddress::parse(row.address);
        // Comparing the whole phone keeps a device of "1234" out of the answer for "123";
        // addresses that do not parse are skipped.
        if (address && address->phone == phone) addresses.append(*address);
    }
    co_return addresses;
}

QCoro::Task<void> RatchetSessionStore::deleteSession(SessionAddress address) {
    return discardCount(m_dao.deleteSession(address.toString()));
}

QCoro::Task<void> RatchetSessionStore::deleteSessionsForPhone(QString phone) {
    // A phone that is empty or holds a wildcard deletes nothing, and the task still completes
    // normally.
    if (!isPlainPrefix(phone)) co_return;
    co_await m_dao.deleteSessionsForPhone(phone);
}

QCoro::Task<void> RatchetSessionStore::deleteEverything() {
    // Two separate deletions in sequence: if the first raises, the prekeys are left in place.
    co_await m_dao.deleteAllSessions();
    co_await m_dao.deleteAllPrekeys();
}

QCoro::Task<std::optional<EcKeyPair>> RatchetSessionStore::ownSignedPrekey(qint64 keyId) {
    return ownPrekey(QString::fromLatin1(CryptoSessionDao::kSignedKind), keyId);
}

QCoro::Task<std::optional<EcKeyPair>> RatchetSessionStore::ownOneTimePrekey(qint64 keyId) {
    return ownPrekey(QString::fromLatin1(CryptoSessionDao::kOneTimeKind), keyId);
}

QCoro::Task<std::optional<EcKeyPair>> RatchetSessionStore::ownPrekey(QString kind, qint64 keyId) {
    // The kind is part of the lookup, so a signed and a one-time prekey may share an id. An
    // unknown id gives none rather than an error.
    auto row = co_await m_dao.findPrekey(kind, keyId);
    if (!row) co_return std::nullopt;
    co_return EcKeyPair{row->publicKey, row->privateKey};
}

} // namespace velorin
