/*
 * Checks files against the size limit and turns photos into smaller JPEGs. `optimizeImage` packs
 * the paths into a job for a background thread, where `optimizeImageCompute` reads, decodes,
 * scales, encodes and writes in one blocking run. A failed read or write throws, while a failed
 * decode or encode gives back the input path. A caller must therefore compare the result with its
 * input before deleting it as a temporary copy.
 */
#include "core/utils/media_optimizer.h"

#include "core/utils/file_system_exception.h"
#include "core/utils/jpeg_exif.h"
#include "core/utils/log.h"
#include "core/utils/paths.h"
#include "core/utils/private_files.h"
#include "core/utils/run_in_background.h"
#include "l10n/app_strings.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <algorithm>
#include <cmath>

namespace velorin {

namespace {

// A photo near the size limit decodes to several hundred megabytes; Qt's
// default cap would refuse it and the photo would go out unshrunk.
constexpr int kDecodeLimitMegabytes = 1024;

// The longer side to `kMaxImageSide`, the other by the same ratio, rounded
// half away from zero; never below one pixel.
QSize targetSize(QSize size) {
    const int maxSide = MediaOptimizer::kMaxImageSide;
    if (size.width() <= maxSide && size.height() <= maxSide) return size;
    const auto scaled = [maxSide](int side, int longer) {
        // 4000 x 3000 gives 3000 * 2048 / 4000 = 1536; for 10000 x 2 the short side rounds to 0
        // and is raised to 1.
        return std::max(1, static_cast<int>(std::lround(double(side) * maxSide / longer)));
    };
    if (size.width() > size.height()) return QSize(maxSide, scaled(size.height(), size.width()));
    // A square comes here too, and both its sides become `maxSide`.
    return QSize(scaled(size.width(), size.height()), maxSide);
}

} // namespace

QCoro::Task<bool> MediaOptimizer::isWithinLimit(QString file) {
    const QFileInfo info(file);
    if (!info.exists() || !info.isFile()) {
        throw FileSystemException(appStrings().tr2(QStringLiteral("Cannot read the file: %1"),
                                                   QStringLiteral("Soubor nelze přečíst: %1"))
                                      .arg(QDir::toNativeSeparators(file)));
    }
    // A file of exactly 75 * 1024 * 1024 = 78,643,200 bytes still passes.
    co_return info.size() <= kMaxMediaBytes;
}

QCoro::Task<QString> MediaOptimizer::optimizeImage(QString file) {
    QString temporaryDir = Paths::standard().temporaryDir();
    auto task = optimizeImage(std::move(file), std::move(temporaryDir));
    auto result = co_await std::move(task);
    co_return result;
}

QCoro::Task<QString> MediaOptimizer::optimizeImage(QString file, QString temporaryDir) {
    auto task = runInBackground(makeJob(std::move(file), std::move(temporaryDir)));
    auto result = co_await std::move(task);
    co_return result;
}

std::function<QString()> MediaOptimizer::makeJob(QString inputPath, QString outputFolder) {
    // The job owns copies of both paths, so it can run after the call that made it has returned.
    return [params = OptimizeParams{std::move(inputPath), std::move(outputFolder)}] { return optimizeImageCompute(params); };
}

QCoro::Task<QString> MediaOptimizer::optimizeVideo(QString file) {
    logTagged("[MediaOptimizer]") << "Video compression skipped (Desktop)";
    co_return file;
}

QString MediaOptimizer::optimizeImageCompute(const OptimizeParams &params) {
    QFile input(params.inputPath);
    if (!input.open(QIODevice::ReadOnly)) {
        throw FileSystemException(appStrings().tr2(QStringLiteral("Cannot read the file: %1"),
                                                   QStringLiteral("Soubor nelze přečíst: %1"))
                                      .arg(QDir::toNativeSeparators(params.inputPath)));
    }
    // Kept whole because it is needed twice: for decoding, and later as the source of the EXIF
    // block.
    const QByteArray original = input.readAll();
    input.close();

    QBuffer source;
    source.setData(original);
    source.open(QIODevice::ReadOnly);
    QImageReader reader(&source);
    // Turns the pixels themselves, which is why `carryOver` must reset the orientation tag. The
    // size measured below is that of the turned picture.
    reader.setAutoTransform(true);
    reader.setAllocationLimit(kDecodeLimitMegabytes);
    QImage image = reader.read();
    if (image.isNull()) return params.inputPath;

    const QSize size = targetSize(image.size());
    // `targetSize` has already kept the proportions, so the scale must hit that size exactly.
    if (size != image.size()) image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation);

    // Encoding goes to memory first, so a failure can return the input path before an output file
    // is made.
    QBuffer encoded;
    encoded.open(QIODevice::WriteOnly);
    QImageWriter writer(&encoded, "jpeg");
    writer.setQuality(kJpegQuality);
    writer.setOptimizedWrite(false);
    writer.setProgressiveScanWrite(false);
    if (!writer.write(image)) return params.inputPath;

    const QString outputPath = PrivateFiles::create(params.outputFolder, QStringLiteral("opt_"), QStringLiteral(".jpg"));
    QFile output(outputPath);
    const QByteArray bytes = JpegExif::carryOver(original, encoded.data());
    // A short write counts as a failure, or a cut-off picture would be returned as finished.
    if (!output.open(QIODevice::WriteOnly | QIODevice::Truncate) || output.write(bytes) != bytes.size()) {
        // The exception leaves the caller no path to clean up, so the partial file is removed
        // here.
        output.remove();
        throw FileSystemException(appStrings().tr2(QStringLiteral("Cannot write the file: %1"),
                                                   QStringLiteral("Soubor nelze zapsat: %1"))
                                      .arg(QDir::toNativeSeparators(outputPath)));
    }
    return outputPath;
}

} // namespace velorin
