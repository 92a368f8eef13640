#include "screen_text.h"
#include "support/build_paths.h"

#include "support/screen_qr.h"
#include "whole_program.h"

#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QImage>

#include <algorithm>
#include <vector>

using namespace std::chrono_literals;

namespace velorin::host {

namespace {

// The reader reads small interface text best at about twice its size.
constexpr int kWordScale = 2;
// Text is what is clearly lighter than its surroundings: the panels, a
// coloured button, a row's highlight. A small step keeps thin coloured
// text whole but takes the edge of a coloured button for a line; a large
// one drops the edge and thins such text: the screen is read with both.
constexpr int kSurroundings = 20;
// The reader's page layout drops a short line beside a box (a tick box
// row) as part of a picture; reading the page as sparse text keeps it.
struct Reading {
    int step;
    const char *layout;
};
constexpr Reading kReadings[] = {{25, "3"}, {50, "3"}, {25, "11"}};
// The lines of one reading are numbered apart from those of the other.
constexpr int kLinesPerReading = 1000000;

QString &readingLanguages() {
    static QString languages = QStringLiteral("eng");
    return languages;
}

// `arguments`: the picture, the output, then the options of the reading.
QStringList ocrLines(QStringList arguments) {
    arguments.insert(2, readingLanguages());
    arguments.insert(2, QStringLiteral("-l"));
    // On a busy machine the reader's worker threads spin waiting for each
    // other: one reading took minutes instead of a second or two.
    static const QProcessEnvironment singleThreaded = [] {
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
        return environment;
    }();
    const auto read = runTool(QStringLiteral("tesseract"), arguments, 30s, singleThreaded);
    QStringList lines;
    for (const auto &line : read.text.split(QLatin1Char('\n')))
        if (!line.trimmed().isEmpty()) lines.append(line.simplified());
    return lines;
}

// The reader expects dark text on white and takes a large coloured area for
// a picture. Every pixel clearly lighter (for light ink) or darker than the
// mean of its surroundings becomes black, all else white.
QImage darkTextOnWhite(const QImage &picture, Ink ink, int step) {
    QImage greys = picture.convertToFormat(QImage::Format_Grayscale8);
    if (ink == Ink::Dark) greys.invertPixels();
    const int width = greys.width();
    const int height = greys.height();
    // Sums of the grey levels above and left of each point.
    std::vector<qint64> sums(static_cast<std::size_t>(width + 1) * (height + 1), 0);
    auto sum = [&](int x, int y) -> qint64 & { return sums[static_cast<std::size_t>(y) * (width + 1) + x]; };
    for (int y = 0; y < height; ++y) {
        const uchar *row = greys.constScanLine(y);
        qint64 rowSum = 0;
        for (int x = 0; x < width; ++x) {
            rowSum += row[x];
            sum(x + 1, y + 1) = sum(x + 1, y) + rowSum;
        }
    }
    QImage text(greys.size(), QImage::Format_Grayscale8);
    for (int y = 0; y < height; ++y) {
        const uchar *row = greys.constScanLine(y);
        uchar *to = text.scanLine(y);
        const int top = std::max(0, y - kSurroundings);
        const int bottom = std::min(height, y + kSurroundings + 1);
        for (int x = 0; x < width; ++x) {
            const int left = std::max(0, x - kSurroundings);
            const int right = std::min(width, x + kSurroundings + 1);
            const qint64 area = static_cast<qint64>(right - left) * (bottom - top);
            const qint64 mean = (sum(right, bottom) - sum(left, bottom) - sum(right, top) + sum(left, top)) / area;
            to[x] = row[x] > mean + step ? 0 : 255;
        }
    }
    return text;
}

// Over a moving picture the surroundings say nothing: a colour bar is far
// lighter than its neighbour and would come out as a block. White text drawn
// even at 70 % over a strong colour keeps every channel near 170 in its
// strokes and above 100 where a stroke half covers a pixel, while such a
// colour has a channel near 0: only that is text. Where two colours meet,
// their blend is mid-grey and would read as a line: the caller keeps the
// area within one colour.
QImage whiteTextOnly(const QImage &picture) {
    constexpr int kLightest = 100;
    const QImage colours = picture.convertToFormat(QImage::Format_RGB32);
    QImage text(colours.size(), QImage::Format_Grayscale8);
    for (int y = 0; y < colours.height(); ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(colours.constScanLine(y));
        uchar *to = text.scanLine(y);
        for (int x = 0; x < colours.width(); ++x)
            to[x] = std::min({qRed(row[x]), qGreen(row[x]), qBlue(row[x])}) > kLightest ? 0 : 255;
    }
    return text;
}

} // namespace

ReadingLanguages::ReadingLanguages(const QString &languages) : m_before(readingLanguages()) {
    readingLanguages() = languages;
}

ReadingLanguages::~ReadingLanguages() {
    readingLanguages() = m_before;
}

int pixelsOfColor(const QImage &picture, const QRect &area, QRgb color, int tolerance) {
    const QRect region = area.intersected(picture.rect());
    int pixels = 0;
    for (int y = region.top(); y <= region.bottom(); ++y)
        for (int x = region.left(); x <= region.right(); ++x) {
            const QRgb pixel = picture.pixel(x, y);
            pixels += std::abs(qRed(pixel) - qRed(color)) <= tolerance &&
                              std::abs(qGreen(pixel) - qGreen(color)) <= tolerance &&
                              std::abs(qBlue(pixel) - qBlue(color)) <= tolerance
                          ? 1
                          : 0;
        }
    return pixels;
}

QString screenshotPath(const QString &name) {
    QDir().mkpath(test::screenshotDir());
    return QDir(test::screenshotDir()).filePath(name + QStringLiteral(".png"));
}

QImage grabScreen() {
    auto *screen = QGuiApplication::primaryScreen();
    return screen ? screen->grabWindow(0).toImage() : QImage();
}

QString saveScreenAs(const QString &name) {
    const QString path = screenshotPath(name);
    return test::saveScreen(path) ? path : QString();
}

QStringList textOnScreen(const QString &path) {
    return ocrLines({path, QStringLiteral("stdout")});
}

// The area is enlarged and turned into black text on white first, as the
// reader expects: whatever differs clearly from the colour near its left
// edge (the text's background) is text.
QString textIn(const QImage &screen, const QRect &area, const QString &name) {
    const QImage line = screen.copy(area.adjusted(-8, -6, 8, 6))
                            .scaled(area.width() * 3, area.height() * 3, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                            .convertToFormat(QImage::Format_Grayscale8);
    QImage blackOnWhite(line.size(), QImage::Format_Grayscale8);
    const int background = qGray(line.pixel(line.width() / 40 + 30, line.height() / 2));
    for (int y = 0; y < line.height(); ++y) {
        const uchar *from = line.constScanLine(y);
        uchar *to = blackOnWhite.scanLine(y);
        for (int x = 0; x < line.width(); ++x) to[x] = std::abs(from[x] - background) > 40 ? 0 : 255;
    }
    const QString path = screenshotPath(name);
    if (!blackOnWhite.save(path, "PNG")) return {};
    // One line of text; the reader's own diagnostics, when it has any, come first.
    const auto lines = ocrLines({path, QStringLiteral("stdout"), QStringLiteral("--psm"), QStringLiteral("7")});
    return lines.isEmpty() ? QString() : lines.last();
}

QList<ScreenWord> wordsOnScreen(const QString &path, const QRect &area, Ink ink) {
    const QImage screen(path);
    if (screen.isNull()) return {};
    const QRect part = area.intersected(screen.rect());
    const QImage scaled =
        screen.copy(part).scaled(part.size() * kWordScale, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QList<ScreenWord> words;
    QList<int> stepsWritten;
    for (int reading = 0; reading < static_cast<int>(std::size(kReadings)); ++reading) {
        // One picture per step, whichever layouts read it. White ink has no
        // step: its one picture holds nothing but the text, and one reading
        // of it is enough.
        const int step = kReadings[reading].step;
        if (ink == Ink::White && reading > 0) break;
        const QString readablePath = ink == Ink::White ? path.chopped(4) + QStringLiteral("_white.png")
                                                       : path.chopped(4) + QStringLiteral("_step%1.png").arg(step);
        if (!stepsWritten.contains(step)) {
            const QImage readable = ink == Ink::White ? whiteTextOnly(scaled) : darkTextOnWhite(scaled, ink, step);
            if (!readable.save(readablePath, "PNG")) return {};
            stepsWritten.append(step);
        }
        // One row per recognised item: level, page, block, paragraph, line,
        // word, left, top, width, height, confidence, text; words are level 5.
        const QStringList arguments{readablePath, QStringLiteral("stdout"), QStringLiteral("--psm"),
                                    QString::fromLatin1(kReadings[reading].layout), QStringLiteral("tsv")};
        for (const auto &row : ocrLines(arguments)) {
            const QStringList cells = row.split(QLatin1Char(' '));
            if (cells.size() < 12 || cells[0] != QLatin1String("5")) continue;
            const QString text = cells.mid(11).join(QLatin1Char(' '));
            if (text.isEmpty()) continue;
            const QRect box(cells[6].toInt() / kWordScale + part.left(), cells[7].toInt() / kWordScale + part.top(),
                            cells[8].toInt() / kWordScale, cells[9].toInt() / kWordScale);
            const int line = cells[2].toInt() * 10000 + cells[3].toInt() * 100 + cells[4].toInt();
            words.append({text, box, reading * kLinesPerReading + line});
        }
    }
    return words;
}

std::optional<QRect> findPhrase(const QList<ScreenWord> &words, const QString &phrase) {
    const QStringList wanted = phrase.split(QLatin1Char(' '));
    std::optional<QRect> found;
    for (qsizetype first = 0; first + wanted.size() <= words.size(); ++first) {
        QRect box;
        qsizetype matched = 0;
        while (matched < wanted.size() && words[first + matched].line == words[first].line &&
               words[first + matched].text == wanted[matched]) {
            box |= words[first + matched].box;
            ++matched;
        }
        if (matched == wanted.size() && (!found || box.top() > found->top())) found = box;
    }
    return found;
}

} // namespace velorin::host
