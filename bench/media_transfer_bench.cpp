/*
 * Measures what moving large media through the program costs in time, UI-thread stalls and added
 * resident memory, with a baseline beside each figure. The transfer benchmarks seal random bytes,
 * upload them to a relay on a second thread of this process and fetch them back, driving the
 * coroutines from the benchmark's own thread. The meters are Qt timers on that same thread, so
 * they sample only while its event loop turns, and they are started before a wait and stopped
 * after it. The benchmark library may call a function again to settle its iteration count, so
 * fixtures are built anew in each call and the counters belong to that call's meters.
 */
#include "core/config/server_endpoint.h"
#include "core/crypto/crypto_utils.h"
#include "core/utils/paths.h"
#include "core/utils/preferences.h"
#include "core/utils/run_in_background.h"
#include "data/local/disk_media_cache.h"
#include "data/services/media_uploader.h"
#include "l10n/app_strings.h"
#include "support/relay/relay_server.h"
#include "support/wait_for.h"

#include "resident_memory.h"

#include <QElapsedTimer>
#include <QFile>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <qcoro/qcorosignal.h>
#include <openssl/evp.h>

#include <ctime>
#include <memory>
#include <stdexcept>

namespace {

using namespace velorin;
using namespace std::chrono_literals;

constexpr qsizetype kVideoBytes = 50 * 1000 * 1000;

// Appends whole 1 MiB blocks until `size` is reached, then cuts the excess. For 50,000,000 bytes
// that is 48 blocks, or 50,331,648 bytes, of which the last 331,648 are dropped. A size of 0 gives
// an empty array.
QByteArray randomBytes(qsizetype size) {
    QByteArray bytes;
    bytes.reserve(size);
    while (bytes.size() < size) bytes += CryptoUtils::generateRandomBytes(1 << 20);
    bytes.truncate(size);
    return bytes;
}

// The relay on a thread of its own, as the server is another machine: its
// parsing and storing of 50 MB must not count as a stall of the program.
class RelayOnItsOwnThread {
public:
    // The relay is created inside the call so that it and its sockets belong to the relay's
    // thread. The blocking call also guarantees that `m_port` is set before the constructor
    // returns, so `port()` needs no lock.
    RelayOnItsOwnThread() {
        m_thread.start();
        // Must come before the blocking call: a blocking queued call to an object of the calling
        // thread would deadlock.
        m_anchor.moveToThread(&m_thread);
        QMetaObject::invokeMethod(
            &m_anchor,
            [this] {
                m_relay = new test::RelayServer;
                if (!m_relay->listen()) throw std::runtime_error("no port for the relay");
                m_relay->setRequireBearerToken(false);
                m_port = m_relay->port();
            },
            Qt::BlockingQueuedConnection);
    }
    ~RelayOnItsOwnThread() {
        // The relay is deleted on the thread it lives on, while that thread's loop still runs to
        // take the call. Quitting first would leave this call waiting forever.
        QMetaObject::invokeMethod(&m_anchor, [this] { delete m_relay; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        // A QThread must not be destroyed while it runs, so the members may go only after this
        // returns.
        m_thread.wait();
    }
    quint16 port() const { return m_port; }

private:
    QThread m_thread;
    QObject m_anchor;
    test::RelayServer *m_relay = nullptr;
    quint16 m_port = 0;
};

// The longest gap between two ticks of a 1 ms timer on the UI thread, and
// the most CPU time the UI thread spent within one gap: on a busy machine a
// gap may be a wait for a core, while the CPU time is work that held the
// thread.
class StallMeter {
public:
    StallMeter() {
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            // `restart()` gives the milliseconds since the last tick and begins the next gap at
            // once. Ticks at 0, 1 and 31 ms leave a longest gap of 30; if the thread computed for
            // 4 ms of it, the busy figure is 4.
            const qint64 cpu = threadCpuNs();
            m_longest = std::max(m_longest, m_clock.restart());
            m_longestBusyNs = std::max(m_longestBusyNs, cpu - m_lastCpuNs);
            m_lastCpuNs = cpu;
        });
    }
    // Takes new starting points, so the time between a stop and the next start is not counted as a
    // gap. The maxima are kept, so the results cover all iterations of one meter.
    void start() {
        m_clock.start();
        m_lastCpuNs = threadCpuNs();
        m_timer.start(1);
    }
    void stop() { m_timer.stop(); }
    qint64 longestMs() const { return m_longest; }
    double longestBusyMs() const { return static_cast<double>(m_longestBusyNs) / 1e6; }

private:
    // Reads the CPU time of the calling thread alone, so it has to be called on the thread being
    // measured, as `start()` and the timer's handler do. The seconds are widened first: 2 s and 5
    // ns give 2,000,000,005.
    static qint64 threadCpuNs() {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
    qint64 m_lastCpuNs = 0;
    qint64 m_longestBusyNs = 0;
};

// What sending and receiving one video costs the program: read and encrypt
// it, write the sealed copy, upload it, download and open it into the cache.
QCoro::Task<void> sendAndReceive(MediaUploader &uploader, DiskMediaCache &cache, QString plainPath, QString sealedPath,
                                 QByteArray key) {
    // The path and key are parameters by value, so they live in the coroutine's frame across each
    // suspension. The uploader and cache are references and must outlive the task.
    auto read = [plainPath] {
        QFile file(plainPath);
        if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read the video");
        return file.readAll();
    };
    auto plain = co_await runInBackground(std::move(read));
    // The plain bytes are moved to avoid a second 50 MB copy, while the key is copied because the
    // download needs it again.
    auto params = MediaCryptoParams{std::move(plain), key};
    auto sealed = co_await computeEncryptBytes(std::move(params));
    // The lambda owns the sealed bytes. A short write counts as a failure, and the file is closed
    // when the lambda ends, so the upload that follows reads a complete file.
    auto write = [sealedPath, sealed = std::move(sealed)] {
        QFile file(sealedPath);
        if (!file.open(QIODevice::WriteOnly) || file.write(sealed) != sealed.size())
            throw std::runtime_error("cannot write the sealed video");
    };
    co_await runInBackground(std::move(write));
    auto url = co_await uploader.uploadFile(sealedPath, QStringLiteral("video.mp4"));
    auto cached = co_await cache.cacheFromUrl(QStringLiteral("mp4"), QStringLiteral("bench::v0"), url, key);
    if (!cached) throw std::runtime_error("the download failed");
    // Every iteration uses the same id, so the entry is removed before the next download. This is
    // part of the measured time.
    co_await cache.evict(QStringLiteral("bench::v0"));
}

void BM_VideoSendAndReceive50MB(benchmark::State &state) {
    // Declared first and so destroyed last, after the cache and the uploader that talk to it.
    RelayOnItsOwnThread relay;
    QTemporaryDir dir;
    const QString plainPath = dir.filePath(QStringLiteral("video.mp4"));
    {
        // The inner scope closes the file, and so flushes it, before the first iteration reads it.
        QFile file(plainPath);
        if (!file.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write the video");
        file.write(randomBytes(kVideoBytes));
    }
    auto preferences = std::make_shared<Preferences>(dir.filePath(QStringLiteral("prefs.json")));
    DiskMediaCache cache(preferences, Paths(dir.filePath(QStringLiteral("support")), dir.filePath(QStringLiteral("tmp")),
                                            dir.filePath(QStringLiteral("cache"))),
                         ServerEndpoint::loopback(relay.port()));
    MediaUploader uploader(ServerEndpoint::loopback(relay.port()), nullptr, LocaleSource::system());
    const QByteArray key = CryptoUtils::generateContentKey();

    StallMeter stalls;
    for (auto _ : state) {
        stalls.start();
        test::waitFor(sendAndReceive(uploader, cache, plainPath, dir.filePath(QStringLiteral("enc.mp4.enc")), key),
                      std::chrono::minutes(2));
        stalls.stop();
    }
    // The video counts once per iteration although it travels both ways: two iterations report 100
    // MB.
    state.SetBytesProcessed(state.iterations() * kVideoBytes);
    state.counters["longest_ui_stall_ms"] = static_cast<double>(stalls.longestMs());
    state.counters["longest_ui_busy_ms"] = stalls.longestBusyMs();
}
// Much of the work happens off this thread, so wall time is used; this thread's CPU time would
// miss it.
BENCHMARK(BM_VideoSendAndReceive50MB)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// The stall baseline: the same meter over an idle UI thread for as long as
// one send and receive takes, so that what the machine's load alone costs
// can be told apart.
void BM_IdleUiThreadStallBaseline(benchmark::State &state) {
    StallMeter stalls;
    for (auto _ : state) {
        stalls.start();
        // The condition is never true, so the wait lasts its full 600 ms. Five iterations make 3
        // s, the minimum time of the transfer benchmark, which matters because a maximum tends to
        // grow with the time watched.
        test::waitUntil([] { return false; }, 600ms);
        stalls.stop();
    }
    state.counters["longest_ui_stall_ms"] = static_cast<double>(stalls.longestMs());
    state.counters["longest_ui_busy_ms"] = stalls.longestBusyMs();
}
BENCHMARK(BM_IdleUiThreadStallBaseline)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The anchor: bare OpenSSL AES-256-GCM over the same 50 MB, sealed and
// opened once each, in one thread and memory only.
void BM_AnchorAesGcmSealAndOpen50MB(benchmark::State &state) {
    const QByteArray plain = randomBytes(kVideoBytes);
    const QByteArray key = CryptoUtils::generateContentKey();
    // 12 bytes is the default nonce length for GCM in OpenSSL, so no call to set the length is
    // needed.
    const QByteArray nonce = CryptoUtils::generateRandomBytes(12);
    // GCM output is as long as its input and the tag is kept apart, so both buffers have exactly
    // the plain size.
    QByteArray sealed(plain.size(), Qt::Uninitialized);
    QByteArray opened(plain.size(), Qt::Uninitialized);
    unsigned char tag[16];
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    for (auto _ : state) {
        int length = 0;
        const auto *k = reinterpret_cast<const unsigned char *>(key.constData());
        const auto *n = reinterpret_cast<const unsigned char *>(nonce.constData());
        EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, k, n);
        EVP_EncryptUpdate(context.get(), reinterpret_cast<unsigned char *>(sealed.data()), &length,
                          reinterpret_cast<const unsigned char *>(plain.constData()), int(plain.size()));
        EVP_EncryptFinal_ex(context.get(), nullptr, &length);
        // The tag exists only once the encryption has been finalised.
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, 16, tag);
        EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, k, n);
        EVP_DecryptUpdate(context.get(), reinterpret_cast<unsigned char *>(opened.data()), &length,
                          reinterpret_cast<const unsigned char *>(sealed.constData()), int(sealed.size()));
        // The expected tag has to be set before the final call, which returns 1 only if it matches
        // the data.
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, 16, tag);
        if (EVP_DecryptFinal_ex(context.get(), nullptr, &length) != 1) state.SkipWithError("the tag did not match");
        benchmark::DoNotOptimize(opened.data());
    }
    state.SetBytesProcessed(state.iterations() * kVideoBytes);
}
BENCHMARK(BM_AnchorAesGcmSealAndOpen50MB)->Unit(benchmark::kMillisecond);

// A download of the largest media the program takes, 75 MB, as the cache
// fetches it now (streamed to a private file, opened in pieces) and as it
// was fetched before the cap (the whole answer held, then opened in memory,
// then written). Each reports the most resident memory it added.
constexpr qsizetype kLargestMediaBytes = 75 * 1000 * 1000;

class PeakResidentMemory {
public:
    PeakResidentMemory() {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { m_peak = std::max(m_peak, bench::residentMegabytes()); });
    }
    // Unlike the stall meter, this starts afresh each time, so each iteration is measured against
    // its own base.
    void start() {
        m_base = bench::residentMegabytes();
        m_peak = m_base;
        m_timer.start(5);
    }
    // Takes one last sample, so growth since the last tick still counts. With a base of 120, a
    // highest tick of 190 and 160 at the end, the result is 70.
    double stopAndAddedMegabytes() {
        m_timer.stop();
        m_peak = std::max(m_peak, bench::residentMegabytes());
        return m_peak - m_base;
    }

private:
    QTimer m_timer;
    double m_base = 0;
    double m_peak = 0;
};

// The members are initialised in order before the constructor body uses them, and `url` is filled
// last. The relay has to stay alive as long as the URL is used.
struct UploadedMedia {
    RelayOnItsOwnThread relay;
    QTemporaryDir dir;
    QByteArray key = CryptoUtils::generateContentKey();
    QString url;

    UploadedMedia() {
        const QString sealedPath = dir.filePath(QStringLiteral("media.enc"));
        auto params = MediaCryptoParams{randomBytes(kLargestMediaBytes), key};
        auto sealed = test::waitFor(computeEncryptBytes(std::move(params)));
        QFile file(sealedPath);
        if (!file.open(QIODevice::WriteOnly) || file.write(sealed) != sealed.size())
            throw std::runtime_error("cannot write the sealed media");
        // The file object is still in scope during the upload, so it is closed here to flush its
        // buffered bytes.
        file.close();
        MediaUploader uploader(ServerEndpoint::loopback(relay.port()), nullptr, LocaleSource::system());
        url = test::waitFor(uploader.uploadFile(sealedPath, QStringLiteral("media.mp4")), std::chrono::minutes(2));
    }
};

void BM_Download75MBStreamedToTheCache(benchmark::State &state) {
    UploadedMedia media;
    auto preferences = std::make_shared<Preferences>(media.dir.filePath(QStringLiteral("prefs.json")));
    DiskMediaCache cache(preferences,
                         Paths(media.dir.filePath(QStringLiteral("support")), media.dir.filePath(QStringLiteral("tmp")),
                               media.dir.filePath(QStringLiteral("cache"))),
                         ServerEndpoint::loopback(media.relay.port()));
    PeakResidentMemory memory;
    double added = 0;
    for (auto _ : state) {
        memory.start();
        auto cached = test::waitFor(cache.cacheFromUrl(QStringLiteral("mp4"), QStringLiteral("bench::d0"), media.url,
                                                       media.key),
                                    std::chrono::minutes(2));
        // Read before the eviction, so only the download is sampled; the largest value of all
        // iterations is reported.
        added = std::max(added, memory.stopAndAddedMegabytes());
        if (!cached) state.SkipWithError("the download failed");
        test::waitFor(cache.evict(QStringLiteral("bench::d0")));
    }
    state.SetBytesProcessed(state.iterations() * kLargestMediaBytes);
    state.counters["resident_added_mb"] = added;
}
BENCHMARK(BM_Download75MBStreamedToTheCache)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

QCoro::Task<void> downloadHeldInMemory(QNetworkAccessManager &network, QString url, QByteArray key, QString path) {
    QNetworkReply *reply = network.get(QNetworkRequest(QUrl(url)));
    // A reply that has already finished does not emit `finished` again, so awaiting it would never
    // resume.
    if (!reply->isFinished()) co_await qCoro(reply, &QNetworkReply::finished);
    QByteArray sealed = reply->readAll();
    // The caller owns the reply; `sealed` holds its own bytes and stays valid after the reply is
    // gone.
    reply->deleteLater();
    auto params = MediaCryptoParams{std::move(sealed), std::move(key)};
    auto plain = co_await computeDecryptBytes(std::move(params));
    auto write = [path, plain = std::move(plain)] {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(plain) != plain.size())
            throw std::runtime_error("cannot write the media");
    };
    co_await runInBackground(std::move(write));
}

void BM_Download75MBHeldInMemoryAnchor(benchmark::State &state) {
    UploadedMedia media;
    QNetworkAccessManager network;
    PeakResidentMemory memory;
    double added = 0;
    for (auto _ : state) {
        memory.start();
        // Opening the same path for writing truncates it, so nothing needs removing between
        // iterations.
        test::waitFor(downloadHeldInMemory(network, media.url, media.key, media.dir.filePath(QStringLiteral("plain.mp4"))),
                      std::chrono::minutes(2));
        added = std::max(added, memory.stopAndAddedMegabytes());
    }
    state.SetBytesProcessed(state.iterations() * kLargestMediaBytes);
    state.counters["resident_added_mb"] = added;
}
BENCHMARK(BM_Download75MBHeldInMemoryAnchor)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

} // namespace
