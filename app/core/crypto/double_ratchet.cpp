/*
 * Derives a separate AES-GCM key for each message from a root key and two chains, one for sending
 * and one for receiving. A Diffie-Hellman result moves the root on and starts a chain; every
 * message then moves its chain one step. Decryption tries the stored keys of skipped messages
 * first, then the current receiving chain, and takes a new Diffie-Hellman step when the header
 * carries another ratchet key. The session must be saved after each success, since both directions
 * change it.
 */
#include "core/crypto/double_ratchet.h"

#include "core/crypto/crypto_exception.h"
#include "core/crypto/crypto_utils.h"
#include "core/crypto/strict_codec.h"
#include "models/format_exception.h"
#include "models/json_reader.h"

#include <nlohmann/json.hpp>

#include <utility>

namespace velorin {

namespace {

constexpr int kChainKeyLength = 32;

// Both ends must use these exact bytes, or their chains differ and nothing decrypts.
const QByteArray &rootLabel() {
    static const QByteArray label = QByteArrayLiteral("Velorin-DoubleRatchet-Root-v1");
    return label;
}

// (new root key, new chain key)
std::pair<QByteArray, QByteArray> kdfRk(const QByteArray &rootKey, const QByteArray &dhOutput) {
    // The old root key goes in as the HKDF salt and the shared secret as its input. Of the 64
    // bytes, 0 to 31 become the new root and 32 to 63 the chain key.
    const QByteArray out = CryptoUtils::hkdfSha256(rootLabel(), dhOutput, 2 * kChainKeyLength, rootKey);
    return {out.left(kChainKeyLength), out.mid(kChainKeyLength)};
}

// (message key, next chain key)
std::pair<QByteArray, QByteArray> kdfCk(const QByteArray &chainKey) {
    // The two inputs must differ, or the message key would equal the next chain key and give away
    // all later ones.
    static const QByteArray messageInput(1, '\x01');
    static const QByteArray chainInput(1, '\x02');
    return {CryptoUtils::hmacSha256(chainKey, messageInput), CryptoUtils::hmacSha256(chainKey, chainInput)};
}

// Saved states use this form as their member names, so changing it would orphan the keys they
// hold.
QString skippedKeyText(const QString &dh, qint64 n) {
    return dh + QLatin1Char('|') + QString::number(n);
}

// Derives the keys of messages [start, end) of a chain into `target` and
// returns the chain key moved on past them.
QByteArray skipKeys(QByteArray chainKey, qint64 start, qint64 end, const QString &dh,
                    QList<SkippedMessageKeys::Entry> &target) {
    // With start 3 and end 5 the keys of 3 and 4 are stored, and the returned chain key yields
    // that of 5. Equal bounds store nothing.
    if (end < start) throw StaleMessageException(QStringLiteral("Message number went backwards."));
    // Tested before the loop, so a huge number in a header costs no derivations; 1000 missing
    // messages pass, 1001 do not.
    if (end - start > DoubleRatchet::kMaxSkip)
        throw CryptoException(QStringLiteral("Too many missing messages to catch up."));
    for (qint64 i = start; i < end; ++i) {
        auto [messageKey, next] = kdfCk(chainKey);
        target.append({skippedKeyText(dh, i), std::move(messageKey)});
        chainKey = std::move(next);
    }
    return chainKey;
}

QString base64Of(const QByteArray &bytes) {
    return QString::fromLatin1(bytes.toBase64());
}

nlohmann::ordered_json optionalBase64(const std::optional<QByteArray> &bytes) {
    return bytes ? nlohmann::ordered_json(base64Of(*bytes).toStdString()) : nlohmann::ordered_json(nullptr);
}

QByteArray decodeStoredKey(const QString &text, const char *field) {
    auto bytes = decodeBase64Strict(text);
    if (!bytes) throw FormatException(QStringLiteral("ratchet state: \"%1\" is not base64").arg(QLatin1String(field)));
    return *bytes;
}

std::optional<QByteArray> readOptionalKey(const JsonReader &fields, const char *field) {
    const auto text = fields.textForm(field);
    if (!text) return std::nullopt;
    return decodeStoredKey(*text, field);
}

} // namespace

DoubleRatchet DoubleRatchet::initiator(const QString &peerRatchetKey, const QByteArray &secret) {
    DoubleRatchet ratchet;
    ratchet.m_self = CryptoUtils::generateKeyPair();
    // The responder reaches the same chain from its own private key and the public key in the
    // first header, as its receiving chain.
    auto [rootKey, sendChain] = kdfRk(secret, CryptoUtils::rawSharedSecret(ratchet.m_self.privateKey, peerRatchetKey));
    ratchet.m_rootKey = std::move(rootKey);
    ratchet.m_sendChain = std::move(sendChain);
    ratchet.m_remotePub = peerRatchetKey;
    return ratchet;
}

// With no remote key and no chains yet, the first message must take the Diffie-Hellman step, which
// creates both chains.
DoubleRatchet DoubleRatchet::responder(const EcKeyPair &ownRatchetKeyPair, const QByteArray &secret) {
    DoubleRatchet ratchet;
    ratchet.m_rootKey = secret;
    ratchet.m_self = ownRatchetKeyPair;
    return ratchet;
}

DoubleRatchet DoubleRatchet::fromJson(const nlohmann::ordered_json &json) {
    const JsonReader fields(json, "ratchet state");
    DoubleRatchet ratchet;
    // ordered_json iterates in the order written, so the keys are put back in the order they were
    // saved.
    const auto skipped = json.find("skipped");
    if (skipped != json.end() && skipped->is_object()) {
        for (const auto &[key, value] : skipped->items())
            ratchet.m_skipped.put(QString::fromStdString(key), decodeStoredKey(jsonText(value), "skipped"));
    }
    ratchet.m_rootKey = decodeStoredKey(fields.requiredText("rootKey"), "rootKey");
    ratchet.m_self = EcKeyPair{fields.requiredText("selfPub"), fields.requiredText("selfPriv")};
    ratchet.m_remotePub = fields.text("remotePub");
    ratchet.m_sendChain = readOptionalKey(fields, "sendChain");
    ratchet.m_recvChain = readOptionalKey(fields, "recvChain");
    ratchet.m_ns = fields.numberOrZero("ns");
    ratchet.m_nr = fields.numberOrZero("nr");
    ratchet.m_pn = fields.numberOrZero("pn");
    return ratchet;
}

nlohmann::ordered_json DoubleRatchet::toJson() const {
    nlohmann::ordered_json json;
    json["rootKey"] = base64Of(m_rootKey).toStdString();
    json["selfPub"] = m_self.publicKey.toStdString();
    json["selfPriv"] = m_self.privateKey.toStdString();
    json["remotePub"] = m_remotePub ? nlohmann::ordered_json(m_remotePub->toStdString()) : nlohmann::ordered_json(nullptr);
    json["sendChain"] = optionalBase64(m_sendChain);
    json["recvChain"] = optionalBase64(m_recvChain);
    json["ns"] = m_ns;
    json["nr"] = m_nr;
    json["pn"] = m_pn;
    // The keys are distinct already: appending skips the search for an
    // existing key that assigning by key makes for each one.
    auto skipped = nlohmann::ordered_json::object();
    auto &members = skipped.get_ref<nlohmann::ordered_json::object_t &>();
    members.reserve(static_cast<std::size_t>(m_skipped.size()));
    for (const auto &[key, messageKey] : m_skipped.entries())
        members.emplace_back(key.toStdString(), base64Of(messageKey).toStdString());
    json["skipped"] = std::move(skipped);
    return json;
}

RatchetMessage DoubleRatchet::encrypt(const QString &plaintext) {
    if (!m_sendChain)
        throw CryptoException(
            QStringLiteral("This session cannot send yet: no message has been received to ratchet against."));
    auto [messageKey, next] = kdfCk(*m_sendChain);
    // The chain moves on before encryption, so this key is not used twice. Reloading a state saved
    // earlier would repeat the key and the number.
    m_sendChain = std::move(next);
    const RatchetHeader header{m_self.publicKey, m_pn, m_ns};
    ++m_ns;
    return RatchetMessage{header, CryptoUtils::encrypt(plaintext, messageKey)};
}

QString DoubleRatchet::decrypt(const RatchetMessage &message) {
    // This must come first: a late message lies behind m_nr, and its chain would refuse it as
    // stale.
    if (auto messageKey = m_skipped.take(skippedKeyText(message.h.dh, message.h.n)))
        return CryptoUtils::decrypt(message.c, *messageKey);
    if (m_remotePub && *m_remotePub == message.h.dh) return decryptInCurrentChain(message);
    return decryptWithDhStep(message);
}

QString DoubleRatchet::decryptInCurrentChain(const RatchetMessage &message) {
    const auto &header = message.h;
    // An initiator is in this state until the first reply: it knows the peer's prekey but has no
    // receiving chain.
    if (!m_recvChain) throw CryptoException(QStringLiteral("No receiving chain for this message."));
    QList<SkippedMessageKeys::Entry> derived;
    // With m_nr 2 and n 4, keys 2 and 3 are set aside, 4 opens the message and m_nr becomes 5.
    const QByteArray chainKey = skipKeys(*m_recvChain, m_nr, header.n, header.dh, derived);
    auto [messageKey, next] = kdfCk(chainKey);
    // Throws when the message does not authenticate, before the chain, the counter or the skipped
    // keys have changed.
    QString plaintext = CryptoUtils::decrypt(message.c, messageKey);
    m_recvChain = std::move(next);
    m_nr = header.n + 1;
    commitSkipped(derived);
    return plaintext;
}

QString DoubleRatchet::decryptWithDhStep(const RatchetMessage &message) {
    const auto &header = message.h;
    QList<SkippedMessageKeys::Entry> derived;
    // The header's pn is the length of the peer's previous chain: with m_nr 3 and pn 5, keys 3 and
    // 4 are kept under the old ratchet key. The returned chain key is dropped, as that chain ends
    // here.
    if (m_recvChain && m_remotePub) skipKeys(*m_recvChain, m_nr, header.pn, *m_remotePub, derived);
    // Two root steps, in this order: our current private key gives the receiving chain the peer
    // already sends on, then a fresh pair gives our next sending chain. The second starts from the
    // root of the first.
    auto [receivingRoot, receivingChain] = kdfRk(m_rootKey, CryptoUtils::rawSharedSecret(m_self.privateKey, header.dh));
    EcKeyPair nextSelf = CryptoUtils::generateKeyPair();
    auto [sendingRoot, sendingChain] =
        kdfRk(receivingRoot, CryptoUtils::rawSharedSecret(nextSelf.privateKey, header.dh));
    const QByteArray chainKey = skipKeys(receivingChain, 0, header.n, header.dh, derived);
    auto [messageKey, next] = kdfCk(chainKey);
    QString plaintext = CryptoUtils::decrypt(message.c, messageKey);

    // Must precede the reset of m_ns, or every later header would announce a previous chain of
    // length 0.
    m_pn = m_ns;
    m_ns = 0;
    m_nr = header.n + 1;
    m_remotePub = header.dh;
    m_rootKey = std::move(sendingRoot);
    m_recvChain = std::move(next);
    m_sendChain = std::move(sendingChain);
    m_self = std::move(nextSelf);
    commitSkipped(derived);
    return plaintext;
}

void DoubleRatchet::commitSkipped(const QList<SkippedMessageKeys::Entry> &derived) {
    // Entries go in lowest number first, the old chain's before the new one's. A Diffie-Hellman
    // step can add up to 2000, 1000 from each chain, so eviction waits until all are in.
    for (const auto &[key, messageKey] : derived) m_skipped.put(key, messageKey);
    m_skipped.evictOldestBeyond(kMaxSkippedKeys);
}

} // namespace velorin
