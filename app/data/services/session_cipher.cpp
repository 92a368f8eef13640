/*
 * Seals a content key for a set of devices and opens the copy meant for this one, with one ratchet
 * session per device address. Sealing goes from phones to devices to sealFor, which uses a stored
 * session or starts one from a prekey bundle and installs it in the store. Opening goes through
 * openRatcheted, which tries the stored session first and turns to acceptSession when that fails
 * and the envelope carries an initial header. In both directions a new session is derived only
 * after bindIdentity has accepted the peer's identity key.
 */
#include "data/services/session_cipher.h"

#include "core/crypto/crypto_exception.h"
#include "core/crypto/identity_keys.h"
#include "core/crypto/prekey_directory.h"
#include "core/crypto/public_key_resolver.h"
#include "core/crypto/session_envelope.h"
#include "core/crypto/strict_codec.h"
#include "core/crypto/x3dh.h"
#include "core/utils/failure_description.h"
#include "core/utils/log.h"
#include "data/local/ratchet_session_store.h"

#include <QSet>
#include <nlohmann/json.hpp>

namespace velorin {

namespace {

constexpr const char *kTag = "[Velorin session]";

CryptoException identityMismatch(const QString &phone) {
    return CryptoException(QStringLiteral("The identity key presented for ") + phone +
                           QStringLiteral(" differs from the one known for that account."));
}

} // namespace

std::optional<QString> SealedContentKey::envelopeFor(const QString &address) const {
    // The entries are a plain list, so this is a linear search and the first match wins.
    for (const auto &[key, envelope] : entries)
        if (key == address) return envelope;
    return std::nullopt;
}

nlohmann::ordered_json SealedContentKey::toJson() const {
    // Starting from an explicit object makes an empty result come out as {} and not as null.
    auto json = nlohmann::ordered_json::object();
    for (const auto &[address, envelope] : entries) json[address.toStdString()] = envelope.toStdString();
    return json;
}

SessionCipher::SessionCipher(Dependencies dependencies) : SessionCipher(std::move(dependencies), Timing{}) {}

SessionCipher::SessionCipher(Dependencies dependencies, Timing timing)
    : m_deps(std::move(dependencies)), m_timing(timing) {}

SessionCipher::~SessionCipher() = default;

std::optional<SessionAddress> SessionCipher::myAddress() const {
    // An unset source counts as no value, since calling an empty std::function would throw.
    const QString phone = m_deps.ownPhone ? m_deps.ownPhone() : QString();
    const std::optional<QString> deviceId = m_deps.deviceId ? m_deps.deviceId() : std::nullopt;
    if (phone.isEmpty() || !deviceId || deviceId->isEmpty()) return std::nullopt;
    return SessionAddress{phone, *deviceId};
}

QCoro::Task<SealedContentKey> SessionCipher::sealContentKey(QByteArray contentKey, QStringList recipientPhones) {
    return sealForAll(std::move(contentKey), std::move(recipientPhones));
}

QCoro::Task<OpenedContentKey> SessionCipher::openContentKey(QMap<QString, QString> sealed, QString messageId,
                                                            QString senderPhone, SessionUpdate basis) {
    return openMine(std::move(sealed), std::move(messageId), std::move(senderPhone), std::move(basis));
}

QCoro::Task<OpenedContentKey> SessionCipher::openSingleContentKey(QString messageId, QString sealed,
                                                                  QString senderPhone, SessionUpdate basis) {
    return openSingle(std::move(messageId), std::move(sealed), std::move(senderPhone), std::move(basis));
}

QCoro::Task<SealedContentKey> SessionCipher::sealForAll(QByteArray contentKey, QStringList recipientPhones) {
    SealedContentKey result;
    const auto me = myAddress();
    // Without an own address there is no device id to seal under, so the result stays empty.
    if (!me) co_return result;

    QStringList targets;
    QSet<QString> seen;
    // The own phone joins the recipients so that the account's other devices get a copy too;
    // targetsFor leaves out this device.
    recipientPhones.append(me->phone);
    for (const QString &candidate : recipientPhones) {
        // Trimming comes before the duplicate test. With own phone "200", the list " 100 ", "100",
        // "group_7" gives the targets "100" and "200", in that order.
        const QString phone = candidate.trimmed();
        if (phone.isEmpty() || phone.startsWith(QStringLiteral("group_")) || seen.contains(phone)) continue;
        seen.insert(phone);
        targets.append(phone);
    }
    for (const QString &phone : targets) {
        // The pointer to result stays valid because this frame waits for each call before it goes
        // on.
        co_await sealForAllDevicesOf(phone, contentKey, *me, &result);
    }
    co_return result;
}

QCoro::Task<void> SessionCipher::sealForAllDevicesOf(QString phone, QByteArray contentKey, SessionAddress me,
                                                     SealedContentKey *result) {
    const auto targets = co_await targetsFor(phone, me);
    for (const SessionAddress &address : targets) {
        std::exception_ptr failure;
        // Each device has its own try, so one that fails costs only its own copy and the loop goes
        // on.
        try {
            auto envelope = co_await sealFor(address, contentKey, me.deviceId);
            // None means that the device had neither a usable session nor a bundle; it is left out
            // without a log line.
            if (envelope) result->entries.emplace_back(address.toString(), *envelope);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure)
            logTagged(kTag) << "could not seal for" << address.toString() + QStringLiteral(":") << describeFailure(failure);
    }
}

QCoro::Task<QList<SessionAddress>> SessionCipher::targetsFor(QString phone, SessionAddress me) {
    QStringList deviceIds;
    std::exception_ptr failure;
    try {
        auto listed = co_await m_deps.directory->devicesOf(phone);
        deviceIds = listed;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        logTagged(kTag) << "device list for" << phone << "unavailable:" << describeFailure(failure);
        deviceIds.clear();
    }
    // An empty answer is treated like a failed one, and the devices the store knows take its
    // place. OfflinePrekeyDirectory answers this way for every phone, so with it sealing reaches
    // only those devices.
    if (deviceIds.isEmpty()) {
        const auto known = co_await m_deps.store->knownDevicesOf(phone);
        for (const auto &address : known) deviceIds.append(address.deviceId);
    }
    QList<SessionAddress> addresses;
    QSet<QString> seen;
    for (const QString &deviceId : deviceIds) {
        if (deviceId.isEmpty() || seen.contains(deviceId)) continue;
        seen.insert(deviceId);
        const SessionAddress address{phone, deviceId};
        // Only this very device is dropped; other device ids under the own phone stay in the list.
        if (address != me) addresses.append(address);
    }
    co_return addresses;
}

QCoro::Task<std::optional<QString>> SessionCipher::sealFor(SessionAddress address, QByteArray contentKey,
                                                           QString ownDeviceId) {
    // An existing session needs no directory call. None from the store leads on to starting a
    // session from the device's bundle.
    auto existing = co_await m_deps.store->seal(address, contentKey, ownDeviceId);
    if (existing) co_return existing;

    auto bundle = co_await m_deps.directory->fetchBundle(address.phone, address.deviceId);
    if (!bundle) co_return std::nullopt;
    auto identity = co_await m_deps.identityKeys->getOrCreateMyKeyPair();
    // A forged signature must not get as far as pinning its identity key.
    if (!bundle->hasValidSignature())
        throw CryptoException(QStringLiteral("The prekey bundle is not signed by that account's identity key."));
    // A refused key throws here, before anything is derived or installed, so no session with that
    // identity comes into being.
    co_await bindIdentity(address.phone, bundle->identityKey, identity.publicKey);
    const InitiatedSession session = X3dh::initiate(*bundle, identity.privateKey);
    // Installing first lets the second seal find a session. The header is stored with it because
    // the peer needs it to derive the same secrets from its own prekeys.
    co_await m_deps.store->install(address, session.ratchet, session.headerFor(identity.publicKey));
    auto envelope = co_await m_deps.store->seal(address, contentKey, ownDeviceId);
    co_return envelope;
}

QCoro::Task<OpenedContentKey> SessionCipher::openMine(QMap<QString, QString> sealed, QString messageId,
                                                      QString senderPhone, SessionUpdate basis) {
    // Keeps a copy of basis, so every early exit returns the pending state unchanged, while basis
    // itself can still be moved further down.
    OpenedContentKey nothing{std::nullopt, basis};
    if (sealed.isEmpty()) co_return nothing;
    // Asked before the ratchet: a message key can be used only once, so a message opened earlier
    // has to be answered from its stored key.
    auto stored = co_await alreadyOpened(messageId);
    if (stored) {
        OpenedContentKey found{stored, std::move(basis)};
        co_return found;
    }
    const auto me = myAddress();
    if (!me) co_return nothing;
    // value() gives an empty text for a missing address, so "no copy for this device" and "empty
    // copy" end the same way.
    const QString entry = sealed.value(me->toString());
    if (entry.isEmpty()) co_return nothing;
    auto opened = co_await openRatcheted(entry, senderPhone, std::move(basis));
    co_return opened;
}

// Follows the same course as openMine, but with a single text there is no entry to pick, so this
// works without myAddress.
QCoro::Task<OpenedContentKey> SessionCipher::openSingle(QString messageId, QString sealed, QString senderPhone,
                                                        SessionUpdate basis) {
    OpenedContentKey nothing{std::nullopt, basis};
    if (sealed.isEmpty()) co_return nothing;
    auto stored = co_await alreadyOpened(messageId);
    if (stored) {
        OpenedContentKey found{stored, std::move(basis)};
        co_return found;
    }
    // Other text gives none here, so the caller sees an absent key and not a failed opening.
    if (!SessionEnvelope::looksLikeEnvelope(sealed)) co_return nothing;
    auto opened = co_await openRatcheted(sealed, senderPhone, std::move(basis));
    co_return opened;
}

QCoro::Task<void> SessionCipher::forgetSessionsWith(QString phone) {
    return m_deps.store->deleteSessionsForPhone(std::move(phone));
}

QCoro::Task<void> SessionCipher::forgetEverything() {
    return m_deps.store->deleteEverything();
}

QCoro::Task<std::optional<QByteArray>> SessionCipher::alreadyOpened(QString messageId) {
    if (!m_deps.storedContentKey) co_return std::nullopt;
    auto stored = co_await m_deps.storedContentKey(messageId);
    // Absent and empty both mean that the message has not been opened yet.
    if (!stored || stored->isEmpty()) co_return std::nullopt;
    // Stored text that is not strict base64 gives none as well, and the message then goes through
    // the ratchet.
    co_return decodeBase64Strict(*stored);
}

QCoro::Task<OpenedContentKey> SessionCipher::openRatcheted(QString envelopeText, QString senderPhone,
                                                           SessionUpdate basis) {
    // Decoding stays outside the try: if it throws, the session is neither dropped nor replaced.
    const SessionEnvelope envelope = SessionEnvelope::decode(envelopeText);
    const SessionAddress address{senderPhone, envelope.s};
    std::exception_ptr failure;
    bool stale = false;
    bool duplicate = false;
    try {
        // basis is passed without a move because acceptSession still needs it if this attempt
        // fails.
        auto opened = co_await m_deps.store->open(address, envelope, basis);
        co_return opened;
    } catch (const CryptoException &e) {
        // The failure is only noted here, since C++ allows no co_await inside a handler.
        // Exceptions of other types go straight to the caller and cause no healing.
        failure = std::current_exception();
        stale = dynamic_cast<const StaleMessageException *>(&e) != nullptr;
        duplicate = dynamic_cast<const DuplicateMessageException *>(&e) != nullptr;
    }
    // Without an initial header there is nothing to build a new session from, so the caller gets
    // the original failure whether or not the session is dropped.
    if (!envelope.x) {
        // A replay or a duplicate leaves a healthy session alone; only a
        // session that really lost its way is dropped.
        if (!stale) co_await healAfterFailure(address, failure);
        std::rethrow_exception(failure);
    }
    // A copy of a message this session already opened must not replace the
    // session with a new one from its old header.
    if (duplicate) std::rethrow_exception(failure);
    // The header holds what is needed to build the session anew, which covers both a first message
    // and a peer that has started over.
    logTagged(kTag) << "establishing a session with" << address.toString() << "(" + describeFailure(failure) + ")";
    auto accepted = co_await acceptSession(address, envelope, std::move(basis));
    co_return accepted;
}

QCoro::Task<OpenedContentKey> SessionCipher::acceptSession(SessionAddress address, SessionEnvelope envelope,
                                                           SessionUpdate basis) {
    // Needs an envelope with an initial header; openRatcheted calls this only after checking that
    // x is set.
    const InitialMessageHeader header = *envelope.x;
    auto signedPrekey = co_await m_deps.store->ownSignedPrekey(header.spk);
    if (!signedPrekey)
        throw CryptoException(QStringLiteral("The signed prekey #") + QString::number(header.spk) +
                              QStringLiteral(" this message was sent to is gone."));
    std::optional<EcKeyPair> oneTimePrekey;
    // A header may name no one-time prekey; X3dh::respond then gets none and works with the signed
    // prekey. One that is named but gone ends the attempt, because the secrets could not match the
    // sender's.
    if (header.opk) {
        // One that an earlier message of the same batch used up is gone too.
        if (!basis.consumes(*header.opk)) {
            auto stored = co_await m_deps.store->ownOneTimePrekey(*header.opk);
            oneTimePrekey = stored;
        }
        if (!oneTimePrekey)
            throw CryptoException(QStringLiteral("The one-time prekey #") + QString::number(*header.opk) +
                                  QStringLiteral(" this message was sent to has already been used."));
    }
    auto identity = co_await m_deps.identityKeys->getOrCreateMyKeyPair();
    co_await bindIdentity(address.phone, header.ik, identity.publicKey);

    DoubleRatchet ratchet = X3dh::respond(header, identity.privateKey, oneTimePrekey, *signedPrekey);
    // Decrypting comes before the session enters the update, so if it throws, the failed session
    // is not handed to the caller.
    const QString plaintext = ratchet.decrypt(envelope.m);
    const auto contentKey = decodeBase64Strict(plaintext);
    if (!contentKey) throw CryptoException(QStringLiteral("The sealed content key is not base64."));
    // The new ratchet and the used one-time prekey id travel in the returned update. A throw
    // anywhere above therefore leaves the stored session as it was.
    auto sessions = RatchetSessionStore::accepted(address, ratchet, header.opk, std::move(basis));
    OpenedContentKey opened{contentKey, std::move(sessions)};
    co_return opened;
}

// Returning means that the key is accepted, every refusal is an exception. Callers rely on this
// and test no result.
QCoro::Task<void> SessionCipher::bindIdentity(QString phone, QString presentedKey, QString ownPublicKey) {
    const QString ownPhone = m_deps.ownPhone ? m_deps.ownPhone() : QString();
    // The own account is compared with the local key pair and not with the resolver, so no
    // presented key can be remembered as its first one.
    if (!ownPhone.isEmpty() && phone == ownPhone) {
        // Every device of the own account shares its identity.
        if (presentedKey == ownPublicKey) co_return;
        logTagged(kTag) << "identity key presented for own account" << phone
                        << "is not ours -- refusing the session (treated as a key change)";
        throw identityMismatch(phone);
    }
    auto outcome = co_await checkSerially(phone, presentedKey);
    switch (outcome) {
    // A first key has already been remembered by checkAndRemember, so later ones are measured
    // against it.
    case IdentityCheck::firstKey:
    case IdentityCheck::sameKey:
        co_return;
    case IdentityCheck::unreadable:
        // Without the known key nothing may be taken as the first one.
        throw CryptoException(QStringLiteral("The identity key known for ") + phone +
                              QStringLiteral(" cannot be read right now."));
    // checkAndRemember has already reported the change; what is left is to log it and refuse.
    case IdentityCheck::changedKey:
        break;
    }
    logTagged(kTag) << "identity key presented for" << phone
                    << "differs from the known one -- refusing the session (treated as a key change)";
    throw identityMismatch(phone);
}

QCoro::Task<SessionCipher::IdentityCheck> SessionCipher::checkProfileKey(QString phone, QString key) {
    const QString ownPhone = m_deps.ownPhone ? m_deps.ownPhone() : QString();
    // Answers sameKey without comparing anything: an empty key offers nothing to check, and a
    // profile has no say over the own account's key. The result is thus no proof that the keys
    // were equal.
    if (key.isEmpty() || (!ownPhone.isEmpty() && phone == ownPhone)) co_return IdentityCheck::sameKey;
    auto outcome = co_await checkSerially(phone, key);
    // Unlike bindIdentity, a changed key is only returned here, since no session hangs on it.
    if (outcome == IdentityCheck::changedKey)
        logTagged(kTag) << "identity key in the profile of" << phone
                        << "differs from the known one -- kept the known key (treated as a key change)";
    co_return outcome;
}

QCoro::Task<SessionCipher::IdentityCheck> SessionCipher::checkSerially(QString phone, QString presentedKey) {
    // Captures copies because the step may have to wait behind another check of the same phone.
    // The lambda only calls the coroutine, whose by-value parameters then hold the texts, so they
    // do not depend on the closure staying alive.
    std::function<QCoro::Task<IdentityCheck>()> check = [this, phone, presentedKey] {
        return checkAndRemember(phone, presentedKey);
    };
    auto outcome = co_await m_identityChecks.run<IdentityCheck>(phone, std::move(check));
    co_return outcome;
}

QCoro::Task<SessionCipher::IdentityCheck> SessionCipher::checkAndRemember(QString phone, QString presentedKey) {
    // Must run through checkSerially: the lookup and the caching are separate suspensions, so two
    // callers with keys A and B could otherwise both find Unknown and both store theirs.
    auto known = co_await m_deps.publicKeys->lookupPublicKey(phone);
    switch (known.status) {
    case PublicKeyLookup::Status::Unknown:
        co_await m_deps.publicKeys->cacheKey(phone, presentedKey);
        co_return IdentityCheck::firstKey;
    case PublicKeyLookup::Status::Unavailable:
        co_return IdentityCheck::unreadable;
    case PublicKeyLookup::Status::Known:
        break;
    }
    if (known.key == presentedKey) co_return IdentityCheck::sameKey;
    // The presented key is reported but not cached here; only a first key is written by this
    // method.
    co_await m_deps.identityKeys->identityKeyChanged(phone);
    co_return IdentityCheck::changedKey;
}

QCoro::Task<void> SessionCipher::healAfterFailure(SessionAddress address, std::exception_ptr failure) {
    const QString key = address.toString();
    const qint64 now = m_timing.clock->nowMs();
    const auto last = m_lastReset.constFind(key);
    // With the default interval of 300000 ms and a drop at 1,000,000, a failure at 1,200,000 is
    // only logged, while one at 1,300,000 drops the session again.
    if (last != m_lastReset.constEnd() && now - last.value() < m_timing.healingInterval.count()) {
        logTagged(kTag) << key << "still failing, reset already pending";
        co_return;
    }
    // Noted before the deletion suspends, so a second failure arriving meanwhile already finds the
    // reset pending.
    m_lastReset.insert(key, now);
    logTagged(kTag) << "session with" << key << "cannot decrypt any more (" + describeFailure(failure) +
                                                    ") -- dropping it so the next message we send starts a new one.";
    // With the session gone, the next seal for this address gets none from the store and sealFor
    // fetches a new bundle.
    co_await m_deps.store->deleteSession(address);
}

} // namespace velorin
