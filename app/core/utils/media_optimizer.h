#pragma once

#include <qcoro/qcorotask.h>

#include <QString>

#include <functional>

namespace velorin {

// Prepares media before they are encrypted and uploaded: the one size limit
// for sent media, and photos shrunk to a sensible size.
class MediaOptimizer {
public:
    MediaOptimizer() = delete;

    static constexpr qint64 kMaxMediaBytes = 75LL * 1024 * 1024;
    static constexpr int kMaxImageSide = 2048;
    static constexpr int kJpegQuality = 85;

    // Whether the file is at most `kMaxMediaBytes` long; a file that cannot be
    // read raises `FileSystemException`.
    static QCoro::Task<bool> isWithinLimit(QString file);

    // A JPEG copy in the private folder ("opt_", random letters, ".jpg"), upright, its
    // longer side at most `kMaxImageSide`. The input itself when it cannot be
    // decoded. Decoding and encoding run on a background thread. The caller
    // owns the copy.
    static QCoro::Task<QString> optimizeImage(QString file);
    static QCoro::Task<QString> optimizeImage(QString file, QString temporaryDir);

    // Videos are sent as they are.
    static QCoro::Task<QString> optimizeVideo(QString file);

private:
    struct OptimizeParams {
        QString inputPath;
        QString outputFolder;
    };
    static std::function<QString()> makeJob(QString inputPath, QString outputFolder);
    static QString optimizeImageCompute(const OptimizeParams &params);
};

} // namespace velorin
