#include "ui/theme/emoji_text.h"

#include "ui/theme/emoji_line.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QPainter>
#include <QRectF>
#include <QTextBoundaryFinder>
#include <QTextCharFormat>
#include <QtMath>

#include <algorithm>
#include <iterator>

namespace velorin {

namespace {

constexpr char32_t kEmojiPresentation = 0xFE0F;
constexpr char32_t kKeycap = 0x20E3;
// Pictographs beyond the basic plane: from the playing cards and enclosed
// letters to the newest symbols; the few that are not emoji there have no
// glyph in the colour font and fall back to a font that has one.
constexpr char32_t kFirstPictograph = 0x1F000;
constexpr char32_t kLastPictograph = 0x1FAFF;

struct Range {
    char32_t first;
    char32_t last;
};

// The characters of the basic plane drawn as emoji without U+FE0F (the
// Emoji_Presentation property); every other one there is text by default.
constexpr Range kPresentedAsEmoji[] = {
    {0x231A, 0x231B}, {0x23E9, 0x23EC}, {0x23F0, 0x23F0}, {0x23F3, 0x23F3}, {0x25FD, 0x25FE},
    {0x2614, 0x2615}, {0x2648, 0x2653}, {0x267F, 0x267F}, {0x2693, 0x2693}, {0x26A1, 0x26A1},
    {0x26AA, 0x26AB}, {0x26BD, 0x26BE}, {0x26C4, 0x26C5}, {0x26CE, 0x26CE}, {0x26D4, 0x26D4},
    {0x26EA, 0x26EA}, {0x26F2, 0x26F3}, {0x26F5, 0x26F5}, {0x26FA, 0x26FA}, {0x26FD, 0x26FD},
    {0x2705, 0x2705}, {0x270A, 0x270B}, {0x2728, 0x2728}, {0x274C, 0x274C}, {0x274E, 0x274E},
    {0x2753, 0x2755}, {0x2757, 0x2757}, {0x2795, 0x2797}, {0x27B0, 0x27B0}, {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C}, {0x2B50, 0x2B50}, {0x2B55, 0x2B55},
};

bool presentedAsEmoji(char32_t code) {
    if (code >= kFirstPictograph && code <= kLastPictograph) return true;
    return std::any_of(std::begin(kPresentedAsEmoji), std::end(kPresentedAsEmoji),
                       [code](const Range &range) { return code >= range.first && code <= range.last; });
}

// No character below the keycap mark is emoji, nor makes one: a text
// without a unit from it up needs no reading character by character.
bool mayHoldEmoji(const QString &text) {
    return std::any_of(text.cbegin(), text.cend(), [](QChar unit) { return unit.unicode() >= kKeycap; });
}

bool isEmoji(QStringView character) {
    const QList<uint> codes = character.toUcs4();
    if (codes.isEmpty()) return false;
    if (presentedAsEmoji(codes.first())) return true;
    return codes.contains(kEmojiPresentation) || codes.contains(kKeycap);
}

} // namespace

namespace emoji_text {

QFont colorFont(const QFont &base, int pixelSize) {
    QFont font = base;
    font.setFamilies({kColorFamily, base.family()});
    font.setPixelSize(pixelSize);
    return font;
}

QList<Run> runs(const QString &text) {
    QList<Run> found;
    if (!mayHoldEmoji(text)) return found;
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    for (qsizetype end = characters.toNextBoundary(); end > 0; end = characters.toNextBoundary()) {
        if (isEmoji(QStringView(text).sliced(start, end - start))) {
            if (!found.isEmpty() && found.last().start + found.last().length == start)
                found.last().length += int(end - start);
            else
                found.append({int(start), int(end - start)});
        }
        start = end;
    }
    return found;
}

QList<QTextLayout::FormatRange> formats(const QString &text) {
    QTextCharFormat colour;
    colour.setFontFamilies(QStringList{kColorFamily});
    QList<QTextLayout::FormatRange> ranges;
    for (const Run &run : runs(text)) ranges.append({run.start, run.length, colour});
    return ranges;
}

bool isLineBreak(QChar c) {
    return c == QChar::LineFeed || c == QChar::CarriageReturn || c == QChar::LineSeparator ||
           c == QChar::ParagraphSeparator;
}

QString elidedLine(const QString &text, const QFont &font, int width) {
    const QFontMetrics metrics(font);
    // The text font measures an emoji by shaping it in the colour font
    // too, anew each time: a line with emoji is measured by its pieces.
    const bool oneLine = std::none_of(text.cbegin(), text.cend(), isLineBreak);
    if (!oneLine || runs(text).isEmpty()) return metrics.elidedText(text, Qt::ElideRight, width);
    const auto line = EmojiLine::of(text, font);
    if (qCeil(line->width()) <= width) return text;
    const QString ellipsis = QStringLiteral("…");
    const qreal room = width - QFontMetricsF(font).horizontalAdvance(ellipsis);
    if (room < 0) return {};
    const auto fitting = line->fittingLength(room);
    if (!fitting) return metrics.elidedText(text, Qt::ElideRight, width);
    return text.first(*fitting) + ellipsis;
}

void drawLine(QPainter &painter, const QRectF &rect, Qt::Alignment alignment, const QString &text) {
    if (runs(text).isEmpty()) {
        painter.drawText(rect, int(alignment), text);
        return;
    }
    const auto line = EmojiLine::of(text, painter.font());
    const QFontMetricsF metrics(painter.font());
    // The text font's line placed as drawText places it.
    qreal top = rect.top();
    if (alignment & Qt::AlignBottom) top = rect.bottom() - metrics.height();
    else if (alignment & Qt::AlignVCenter) top = rect.top() + (rect.height() - metrics.height()) / 2;
    qreal left = rect.left();
    if (alignment & Qt::AlignRight) left = rect.right() - line->width();
    else if (alignment & Qt::AlignHCenter) left = rect.left() + (rect.width() - line->width()) / 2;
    line->draw(painter, QPointF(left, top + metrics.ascent()));
}

} // namespace emoji_text

ColorEmojiHighlighter::ColorEmojiHighlighter(QTextDocument *document) : QSyntaxHighlighter(document) {}

void ColorEmojiHighlighter::highlightBlock(const QString &text) {
    for (const auto &range : emoji_text::formats(text)) setFormat(range.start, range.length, range.format);
}

} // namespace velorin
