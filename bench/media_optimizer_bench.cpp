#include "run_to_end.h"

#include "core/utils/media_optimizer.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <stdexcept>

namespace {

using namespace velorin;
using bench::await;

// A camera-sized photo: smooth light with grain, so the JPEG holds about as
// much detail as a real one.
QString writePhoto(const QString &path) {
    QImage image(4000, 3000, QImage::Format_RGB32);
    auto *random = QRandomGenerator::global();
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int grain = int(random->bounded(24));
            line[x] = qRgb((x / 16 + grain) % 256, (y / 12 + grain) % 256, ((x + y) / 28 + grain) % 256);
        }
    }
    if (!image.save(path, "JPEG", 92)) throw std::runtime_error("cannot write the photo");
    return path;
}

struct Photo {
    QTemporaryDir dir;
    QString path = writePhoto(dir.filePath(QStringLiteral("photo.jpg")));
};

Photo &photo() {
    static Photo shared;
    return shared;
}

// What a picked 4000×3000 photo costs before it is sealed: decode, shrink
// to 2048×1536, encode, on a pool thread, awaited from the UI thread.
void BM_OptimizePhoto4000x3000(benchmark::State &state) {
    const QString source = photo().path;
    for (auto _ : state) {
        const QString copy = await(MediaOptimizer::optimizeImage(source, photo().dir.path()));
        state.PauseTiming();
        QFile::remove(copy);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OptimizePhoto4000x3000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The anchor: decoding the same photo alone, in the calling thread.
void BM_AnchorDecodePhoto4000x3000(benchmark::State &state) {
    QFile file(photo().path);
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read the photo");
    const QByteArray bytes = file.readAll();
    for (auto _ : state) {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, "jpeg");
        reader.setAllocationLimit(1024);
        benchmark::DoNotOptimize(reader.read());
    }
}
BENCHMARK(BM_AnchorDecodePhoto4000x3000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
