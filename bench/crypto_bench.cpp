#include "core/crypto/crypto_utils.h"
#include "core/crypto/double_ratchet.h"
#include "core/crypto/session_envelope.h"
#include "models/json_parse.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

using velorin::CryptoUtils;
using velorin::DoubleRatchet;
using velorin::SessionEnvelope;

struct Pair {
    velorin::EcKeyPair bobSigned = CryptoUtils::generateKeyPair();
    QByteArray secret = CryptoUtils::generateContentKey();
    DoubleRatchet alice = DoubleRatchet::initiator(bobSigned.publicKey, secret);
    DoubleRatchet bob = DoubleRatchet::responder(bobSigned, secret);
};

// What one device does for one sealed copy of a message's content key, and
// what the receiving device does to open it.
QByteArray sealAndOpen(DoubleRatchet &sender, DoubleRatchet &receiver, const QByteArray &contentKey) {
    const QString envelope =
        SessionEnvelope{sender.encrypt(QString::fromLatin1(contentKey.toBase64())), QStringLiteral("desk"), std::nullopt}
            .encode();
    const SessionEnvelope received = SessionEnvelope::decode(envelope);
    return QByteArray::fromBase64(receiver.decrypt(received.m).toLatin1());
}

// Messages flowing one way: chain steps only.
void BM_SealOpenContentKeySteady(benchmark::State &state) {
    Pair pair;
    const QByteArray contentKey = CryptoUtils::generateContentKey();
    pair.bob.decrypt(pair.alice.encrypt(QStringLiteral("warm-up")));
    for (auto _ : state) benchmark::DoNotOptimize(sealAndOpen(pair.alice, pair.bob, contentKey));
}
BENCHMARK(BM_SealOpenContentKeySteady)->Unit(benchmark::kMicrosecond);

// The direction changes every message: each opening takes a DH ratchet step
// (a fresh key pair and two agreements).
void BM_SealOpenContentKeyWithDhStep(benchmark::State &state) {
    Pair pair;
    const QByteArray contentKey = CryptoUtils::generateContentKey();
    pair.bob.decrypt(pair.alice.encrypt(QStringLiteral("warm-up")));
    bool fromAlice = false;
    for (auto _ : state) {
        auto &sender = fromAlice ? pair.alice : pair.bob;
        auto &receiver = fromAlice ? pair.bob : pair.alice;
        benchmark::DoNotOptimize(sealAndOpen(sender, receiver, contentKey));
        fromAlice = !fromAlice;
    }
}
BENCHMARK(BM_SealOpenContentKeyWithDhStep)->Unit(benchmark::kMicrosecond);

// ---- Primitives against the machine's limit ----
//
// Each primitive runs beside an anchor: the same operation as bare OpenSSL
// EVP calls on a context prepared once, which is what `openssl speed`
// measures. The two alternate in batches within one run, so both see the
// same machine load; "ratio" is our rate over the anchor's.

struct EvpDeleter {
    void operator()(EVP_CIPHER_CTX *context) const { EVP_CIPHER_CTX_free(context); }
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
    void operator()(EVP_PKEY_CTX *context) const { EVP_PKEY_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, EvpDeleter>;
using Key = std::unique_ptr<EVP_PKEY, EvpDeleter>;
using KeyContext = std::unique_ptr<EVP_PKEY_CTX, EvpDeleter>;

void require(bool ok, const char *what) {
    if (!ok) throw std::runtime_error(what);
}

unsigned char *bytesOf(QByteArray &bytes) {
    return reinterpret_cast<unsigned char *>(bytes.data());
}

const unsigned char *bytesOf(const QByteArray &bytes) {
    return reinterpret_cast<const unsigned char *>(bytes.constData());
}

template <typename Ours, typename Anchor>
void runAgainstAnchor(benchmark::State &state, int batch, double bytesPerOperation, Ours &&ours, Anchor &&anchor) {
    using Clock = std::chrono::steady_clock;
    Clock::duration oursTime{};
    Clock::duration anchorTime{};
    for (auto _ : state) {
        const auto start = Clock::now();
        for (int i = 0; i < batch; ++i) ours();
        const auto middle = Clock::now();
        for (int i = 0; i < batch; ++i) anchor();
        const auto end = Clock::now();
        oursTime += middle - start;
        anchorTime += end - middle;
    }
    const double operations = static_cast<double>(state.iterations()) * batch;
    const double oursSeconds = std::chrono::duration<double>(oursTime).count();
    const double anchorSeconds = std::chrono::duration<double>(anchorTime).count();
    if (bytesPerOperation > 0) {
        state.counters["ours_MBps"] = operations * bytesPerOperation / 1e6 / oursSeconds;
        state.counters["anchor_MBps"] = operations * bytesPerOperation / 1e6 / anchorSeconds;
    } else {
        state.counters["ours_per_s"] = operations / oursSeconds;
        state.counters["anchor_per_s"] = operations / anchorSeconds;
    }
    state.counters["ratio"] = anchorSeconds / oursSeconds;
}

// AES-256-GCM encryption of one buffer: ours seals it into a fresh blob
// (nonce drawn, cipher keyed, tag appended); the anchor keys a prepared
// context, sets the nonce, adds 13 bytes of associated data and encrypts the
// buffer in place, which is the loop of `openssl speed -evp aes-256-gcm`.
void BM_AesGcmEncryptAgainstAnchor(benchmark::State &state) {
    const QByteArray key = CryptoUtils::generateContentKey();
    const QByteArray iv = CryptoUtils::generateRandomBytes(12);
    const QByteArray associated(13, '\xcc');
    QByteArray buffer(static_cast<qsizetype>(state.range(0)), '\0');
    for (qsizetype i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<char>(i * 31);
    QByteArray scratch = buffer;
    const CipherContext context(EVP_CIPHER_CTX_new());
    require(EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, bytesOf(key), bytesOf(iv)) == 1,
            "EVP_EncryptInit_ex");
    int written = 0;
    const int batch = buffer.size() < 1024 ? 64 : 1;
    runAgainstAnchor(
        state, batch, static_cast<double>(buffer.size()),
        [&] { benchmark::DoNotOptimize(CryptoUtils::encryptBytes(buffer, key)); },
        [&] {
            EVP_EncryptInit_ex(context.get(), nullptr, nullptr, bytesOf(key), bytesOf(iv));
            const int length = static_cast<int>(scratch.size());
            EVP_EncryptUpdate(context.get(), nullptr, &written, bytesOf(associated), 13);
            EVP_EncryptUpdate(context.get(), bytesOf(scratch), &written, bytesOf(scratch), length);
            EVP_EncryptFinal_ex(context.get(), bytesOf(scratch) + written, &written);
            benchmark::DoNotOptimize(scratch.data());
        });
}
BENCHMARK(BM_AesGcmEncryptAgainstAnchor)
    ->Arg(16)
    ->Arg(16 << 10)
    ->Arg(1 << 20)
    ->Arg(16 << 20)
    ->Unit(benchmark::kMicrosecond);

Key anchorKeyPair() {
    Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    require(key != nullptr, "EVP_PKEY_Q_keygen");
    return key;
}

// The x coordinate of d·Q: ours from the two key texts, the anchor from
// keys already loaded, as `openssl speed ecdhp256` does.
void BM_EcdhP256AgainstAnchor(benchmark::State &state) {
    const velorin::EcKeyPair own = CryptoUtils::generateKeyPair();
    const velorin::EcKeyPair peer = CryptoUtils::generateKeyPair();
    const Key anchorOwn = anchorKeyPair();
    const Key anchorPeer = anchorKeyPair();
    const KeyContext context(EVP_PKEY_CTX_new(anchorOwn.get(), nullptr));
    require(EVP_PKEY_derive_init(context.get()) == 1, "EVP_PKEY_derive_init");
    require(EVP_PKEY_derive_set_peer(context.get(), anchorPeer.get()) == 1, "EVP_PKEY_derive_set_peer");
    unsigned char secret[32];
    runAgainstAnchor(
        state, 1, 0, [&] { benchmark::DoNotOptimize(CryptoUtils::rawSharedSecret(own.privateKey, peer.publicKey)); },
        [&] {
            size_t length = sizeof secret;
            EVP_PKEY_derive(context.get(), secret, &length);
            benchmark::DoNotOptimize(secret);
        });
}
BENCHMARK(BM_EcdhP256AgainstAnchor)->Unit(benchmark::kMicrosecond);

const QString &challengeText() {
    static const QString text = QStringLiteral("3f6c1a2e-9b4d-4c8e-a7f1-52d0e8b9c4a6");
    return text;
}

// Ours verifies a challenge signature from the texts of the key and the
// signature; the anchor verifies a signature over a digest with a loaded key.
void BM_EcdsaP256VerifyAgainstAnchor(benchmark::State &state) {
    const velorin::EcKeyPair pair = CryptoUtils::generateKeyPair();
    const QString signature = CryptoUtils::signChallenge(challengeText(), pair.privateKey);
    const Key anchorKey = anchorKeyPair();
    const QByteArray digest = CryptoUtils::generateRandomBytes(32);
    unsigned char anchorSignature[80];
    size_t anchorSignatureLength = sizeof anchorSignature;
    const KeyContext signing(EVP_PKEY_CTX_new(anchorKey.get(), nullptr));
    require(EVP_PKEY_sign_init(signing.get()) == 1 &&
                EVP_PKEY_sign(signing.get(), anchorSignature, &anchorSignatureLength, bytesOf(digest), 32) == 1,
            "EVP_PKEY_sign");
    const KeyContext context(EVP_PKEY_CTX_new(anchorKey.get(), nullptr));
    require(EVP_PKEY_verify_init(context.get()) == 1, "EVP_PKEY_verify_init");
    runAgainstAnchor(
        state, 1, 0,
        [&] { benchmark::DoNotOptimize(CryptoUtils::verifySignature(challengeText(), pair.publicKey, signature)); },
        [&] {
            benchmark::DoNotOptimize(
                EVP_PKEY_verify(context.get(), anchorSignature, anchorSignatureLength, bytesOf(digest), 32));
        });
}
BENCHMARK(BM_EcdsaP256VerifyAgainstAnchor)->Unit(benchmark::kMicrosecond);

// Ours signs deterministically with the same key text each time (the
// identity key answering challenges); the anchor signs a digest with a
// random nonce and a loaded key.
void BM_EcdsaP256SignAgainstAnchor(benchmark::State &state) {
    const velorin::EcKeyPair pair = CryptoUtils::generateKeyPair();
    const Key anchorKey = anchorKeyPair();
    const QByteArray digest = CryptoUtils::generateRandomBytes(32);
    const KeyContext context(EVP_PKEY_CTX_new(anchorKey.get(), nullptr));
    require(EVP_PKEY_sign_init(context.get()) == 1, "EVP_PKEY_sign_init");
    unsigned char signature[80];
    runAgainstAnchor(
        state, 1, 0, [&] { benchmark::DoNotOptimize(CryptoUtils::signChallenge(challengeText(), pair.privateKey)); },
        [&] {
            size_t length = sizeof signature;
            EVP_PKEY_sign(context.get(), signature, &length, bytesOf(digest), 32);
            benchmark::DoNotOptimize(signature);
        });
}
BENCHMARK(BM_EcdsaP256SignAgainstAnchor)->Unit(benchmark::kMicrosecond);

// A fresh key pair: every DH step of the ratchet makes one.
void BM_GenerateKeyPairAgainstAnchor(benchmark::State &state) {
    runAgainstAnchor(
        state, 1, 0, [] { benchmark::DoNotOptimize(CryptoUtils::generateKeyPair()); },
        [] { benchmark::DoNotOptimize(anchorKeyPair()); });
}
BENCHMARK(BM_GenerateKeyPairAgainstAnchor)->Unit(benchmark::kMicrosecond);

// ---- The stored ratchet state ----

// A receiving session holding `count` skipped message keys: the sender's
// message `count` arrives first.
DoubleRatchet receiverWithSkippedKeys(int count) {
    Pair pair;
    pair.bob.decrypt(pair.alice.encrypt(QStringLiteral("first")));
    for (int i = 0; i < count; ++i) pair.alice.encrypt(QStringLiteral("lost"));
    pair.bob.decrypt(pair.alice.encrypt(QStringLiteral("late")));
    return pair.bob;
}

// The state text as the session store writes it.
void BM_RatchetStateToJson(benchmark::State &state) {
    const DoubleRatchet ratchet = receiverWithSkippedKeys(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(ratchet.toJson().dump());
}
BENCHMARK(BM_RatchetStateToJson)->Arg(0)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

// The state read back from its text as the session store reads it.
void BM_RatchetStateFromJson(benchmark::State &state) {
    const std::string text = receiverWithSkippedKeys(static_cast<int>(state.range(0))).toJson().dump();
    for (auto _ : state) benchmark::DoNotOptimize(DoubleRatchet::fromJson(*velorin::parseJson(text)));
}
BENCHMARK(BM_RatchetStateFromJson)->Arg(0)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

} // namespace
