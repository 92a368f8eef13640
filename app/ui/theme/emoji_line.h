#pragma once

#include <QtGlobal>

#include <memory>
#include <optional>
#include <vector>

class QFont;
class QPainter;
class QPointF;
class QString;

namespace velorin {

// One line of text with its emoji in the colour emoji font, laid out once
// and kept while its text and font stay: the same lines are painted frame
// after frame, and shaping one is far dearer than drawing it. Qt reads a
// colour glyph's compressed picture again each time it shapes the glyph, so
// each emoji is shaped once on its own and shared by every line that shows
// it, between pieces of plain text; a line that reads right to left or
// holds a tab is laid out whole. UI thread only.
class EmojiLine {
public:
    // The kept line of `text` in `font`, laid out now when it is not kept.
    static std::shared_ptr<const EmojiLine> of(const QString &text, const QFont &font);

    // The advance of the whole line, its trailing spaces included.
    qreal width() const { return m_width; }
    // Draws the line with the painter's pen, its baseline starting at `baselineStart`.
    void draw(QPainter &painter, const QPointF &baselineStart) const;
    // How many UTF-16 units of the text, whole characters from its start,
    // take at most `width`; none for a line laid out whole that is wider.
    std::optional<qsizetype> fittingLength(qreal width) const;

    ~EmojiLine();

private:
    struct Piece;
    class Builder;
    EmojiLine();

    std::vector<Piece> m_pieces;
    qreal m_width = 0;
};

} // namespace velorin
