#pragma once

#include <QFont>
#include <QList>
#include <QSyntaxHighlighter>
#include <QTextLayout>

class QPainter;
class QRectF;
class QTextDocument;

namespace velorin {

// Emoji in colour. The text font has black-and-white outlines of many emoji
// of its own (DejaVu Sans holds the smileys), and a font's own glyph always
// wins over a fallback font, so emoji are put in the colour emoji font
// explicitly: a whole font where a cell shows one emoji, format ranges where
// emoji stand inside text.
namespace emoji_text {

inline const QString kColorFamily = QStringLiteral("Noto Color Emoji");

// `base` at that pixel size, preferring the colour emoji font.
QFont colorFont(const QFont &base, int pixelSize);

struct Run {
    int start = 0;
    int length = 0;
    bool operator==(const Run &) const = default;
};

// The emoji of `text` in UTF-16 units, each a whole character as the reader
// sees it (a flag, a keycap, a joined family), neighbours merged: those
// drawn as emoji by default, and any character asking for emoji
// presentation (U+FE0F). A heart or a digit without it stays text.
QList<Run> runs(const QString &text);

// The colour font for those runs; size, weight and colour stay those of the
// text around them.
QList<QTextLayout::FormatRange> formats(const QString &text);

// Whether `c` starts a new line where a text is laid out.
bool isLineBreak(QChar c);

// `text` cut with an ellipsis at its end to at most `width` pixels as its
// line draws it (`EmojiLine`). The text font has black-and-white outlines of some
// emoji (a heart, a cup) narrower than the colour font draws them: a cut
// by its measure alone runs past `width`.
QString elidedLine(const QString &text, const QFont &font, int width);

// Draws `text` as one line where QPainter::drawText(rect, alignment, text)
// would, with the painter's font and pen, its emoji in the colour font.
void drawLine(QPainter &painter, const QRectF &rect, Qt::Alignment alignment, const QString &text);

} // namespace emoji_text

// Draws the emoji typed into an editable document in the colour font.
class ColorEmojiHighlighter : public QSyntaxHighlighter {
    Q_OBJECT
public:
    explicit ColorEmojiHighlighter(QTextDocument *document);

protected:
    void highlightBlock(const QString &text) override;
};

} // namespace velorin
