#include "core/crypto/crypto_utils.h"
#include "core/crypto/double_ratchet.h"
#include "core/crypto/session_envelope.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <botan/aead.h>

#include <chrono>
#include <cstring>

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

// The bare cipher over a buffer in place: no allocation, no copy, no nonce
// drawn.
void rawAesGcm(Botan::AEAD_Mode &mode, const QByteArray &nonce, QByteArray &buffer) {
    mode.start(reinterpret_cast<const uint8_t *>(nonce.constData()), static_cast<size_t>(nonce.size()));
    const size_t size = static_cast<size_t>(buffer.size());
    const size_t bulk = size - size % mode.update_granularity();
    mode.process(reinterpret_cast<uint8_t *>(buffer.data()), bulk);
    Botan::secure_vector<uint8_t> tail(size - bulk);
    std::memcpy(tail.data(), buffer.constData() + bulk, tail.size());
    mode.finish(tail);
    benchmark::DoNotOptimize(tail.data());
}

// File encryption against the bare cipher on the same buffer, in one run:
// "ratio" is encryptBytes' time over the raw cipher's.
void BM_EncryptBytesAgainstRawGcm(benchmark::State &state) {
    const QByteArray key = CryptoUtils::generateContentKey();
    const QByteArray nonce = CryptoUtils::generateRandomBytes(12);
    QByteArray file(static_cast<qsizetype>(state.range(0)), '\0');
    for (qsizetype i = 0; i < file.size(); ++i) file[i] = static_cast<char>(i * 31);
    QByteArray scratch = file;
    auto mode = Botan::AEAD_Mode::create_or_throw("AES-256/GCM", Botan::ENCRYPTION);
    mode->set_key(reinterpret_cast<const uint8_t *>(key.constData()), static_cast<size_t>(key.size()));
    using Clock = std::chrono::steady_clock;
    Clock::duration ours{};
    Clock::duration raw{};
    for (auto _ : state) {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(CryptoUtils::encryptBytes(file, key));
        const auto middle = Clock::now();
        rawAesGcm(*mode, nonce, scratch);
        const auto end = Clock::now();
        ours += middle - start;
        raw += end - middle;
    }
    const double mebibytes = static_cast<double>(file.size()) * static_cast<double>(state.iterations()) / (1 << 20);
    state.counters["encryptBytes_MiBps"] = mebibytes / std::chrono::duration<double>(ours).count();
    state.counters["rawGcm_MiBps"] = mebibytes / std::chrono::duration<double>(raw).count();
    state.counters["ratio"] = std::chrono::duration<double>(ours).count() / std::chrono::duration<double>(raw).count();
}
BENCHMARK(BM_EncryptBytesAgainstRawGcm)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
