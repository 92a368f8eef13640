#pragma once

#include <QList>
#include <QRect>
#include <QColor>
#include <QString>
#include <QStringList>

#include <optional>

class QImage;

namespace velorin::host {

// Where the whole-program checks keep their screenshots: in the build tree,
// for a person to look at after the run.
QString screenshotPath(const QString &name);
// What the whole screen shows now; a null image where it cannot be grabbed.
QImage grabScreen();
// Saves the screen under `name`; answers its path, empty when it could not
// be grabbed.
QString saveScreenAs(const QString &name);

// While one lives, the screen is read as text in `languages` (the reader's
// names joined by "+", such as "ces+eng"); in English otherwise.
class ReadingLanguages {
public:
    explicit ReadingLanguages(const QString &languages);
    ~ReadingLanguages();
    ReadingLanguages(const ReadingLanguages &) = delete;
    ReadingLanguages &operator=(const ReadingLanguages &) = delete;

private:
    QString m_before;
};

// How many pixels in `area` of `picture` stray at most `tolerance` from
// `color` in each channel.
int pixelsOfColor(const QImage &picture, const QRect &area, QRgb color, int tolerance);

// The lines of text on the screenshot at `path`, read back by OCR.
QStringList textOnScreen(const QString &path);
// The line of text drawn in `area` of the screen, read back by OCR; the
// enlarged black-on-white copy it read is kept under `name`.
QString textIn(const QImage &screen, const QRect &area, const QString &name);

// A word read off the screen and where it stands, in screen coordinates.
struct ScreenWord {
    QString text;
    QRect box;
    int line = 0;
};

// How text is drawn: light on the program's dark panels and buttons, dark
// on a light notice, or white (or nearly) over a picture of strong colours,
// such as the peer's video behind the call screen's name and duration.
enum class Ink { Light, Dark, White };

// Every word in `area` of the screenshot at `path` written in `ink`.
QList<ScreenWord> wordsOnScreen(const QString &path, const QRect &area, Ink ink = Ink::Light);
// Where `phrase` (words separated by single spaces) stands on one line
// among `words`; the lowest one when it stands there more than once.
std::optional<QRect> findPhrase(const QList<ScreenWord> &words, const QString &phrase);

} // namespace velorin::host
