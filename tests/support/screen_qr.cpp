#include "support/screen_qr.h"
#include "support/wait_for.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QProcess>
#include <QScreen>

namespace velorin::test {

bool saveScreen(const QString &path) {
    auto *screen = QGuiApplication::primaryScreen();
    if (!screen) return false;
    const QPixmap picture = screen->grabWindow(0);
    return !picture.isNull() && picture.save(path, "PNG");
}

QStringList readQrCodes(const QString &imagePath) {
    QProcess zbar;
    zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--quiet"), QStringLiteral("--raw"),
                                           QStringLiteral("-Sdisable"), QStringLiteral("-Sqrcode.enable"), imagePath});
    // The event loop turns meanwhile: a relay in this process keeps answering.
    if (!zbar.waitForStarted() || !waitUntil([&] { return zbar.state() == QProcess::NotRunning; }, std::chrono::seconds(20))) {
        zbar.kill();
        zbar.waitForFinished();
        return {};
    }
    // One code per line; a payload of this program holds no line break.
    return QString::fromUtf8(zbar.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace velorin::test
