#include "ui/theme/emoji_line.h"

#include "ui/theme/emoji_text.h"

#include <QCache>
#include <QCoreApplication>
#include <QFont>
#include <QPainter>
#include <QPointF>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>

namespace velorin {

struct EmojiLine::Piece {
    // Plain text can be cut between its characters, an emoji cannot, and a
    // line laid out whole is not cut here at all.
    enum class Kind { text, emoji, whole };

    std::shared_ptr<const QTextLayout> layout;
    Kind kind = Kind::text;
    // Where it starts in the line's text.
    qsizetype start = 0;
    qreal x = 0;
    // From the piece's top to its baseline.
    qreal ascent = 0;
};

namespace {

// Wider than any line drawn: a line is cut by its caller, never wrapped.
constexpr qreal kUnboundedLine = 1e6;
// Counted in UTF-16 units: several screens of lines; a line longer than all
// of them together is laid out for its paint only.
constexpr qsizetype kKeptLineUnits = 64 * 1024;
// Far more emoji than a screen shows, each in the fonts it is drawn in.
constexpr qsizetype kKeptEmoji = 1024;
// The longest emoji, a joined family, is a dozen units: a longer character
// (a letter under a pile of marks) is shaped for its line only.
constexpr qsizetype kLongestKeptEmoji = 32;

struct Key {
    QString text;
    QFont font;
    friend bool operator==(const Key &, const Key &) = default;
    friend size_t qHash(const Key &key, size_t seed = 0) { return qHashMulti(seed, key.text, key.font); }
};

using KeptLine = std::shared_ptr<const EmojiLine>;
using KeptLayout = std::shared_ptr<const QTextLayout>;

QCache<Key, KeptLine> &keptLines() {
    static QCache<Key, KeptLine> kept(kKeptLineUnits);
    return kept;
}

QCache<Key, KeptLayout> &keptEmoji() {
    static QCache<Key, KeptLayout> kept(kKeptEmoji);
    return kept;
}

// What is kept holds its fonts' engines, which must go before the
// application's font system does.
void emptiedWithTheApplication() {
    static bool registered = false;
    if (registered || !QCoreApplication::instance()) return;
    qAddPostRoutine([] {
        keptLines().clear();
        keptEmoji().clear();
        registered = false;
    });
    registered = true;
}

KeptLayout layOut(const QString &text, const QFont &font, const QList<QTextLayout::FormatRange> &formats) {
    auto layout = std::make_shared<QTextLayout>(text, font);
    layout->setFormats(formats);
    layout->setCacheEnabled(true);
    layout->beginLayout();
    QTextLine line = layout->createLine();
    line.setLineWidth(kUnboundedLine);
    line.setPosition(QPointF(0, 0));
    layout->endLayout();
    return layout;
}

// An emoji character in the colour font, shaped once for every line.
KeptLayout emojiLayout(const QString &character, const QFont &font) {
    if (character.size() > kLongestKeptEmoji) return layOut(character, font, emoji_text::formats(character));
    auto &kept = keptEmoji();
    Key key{character, font};
    if (const KeptLayout *found = kept.object(key)) return *found;
    KeptLayout layout = layOut(character, font, emoji_text::formats(character));
    kept.insert(std::move(key), new KeptLayout(layout));
    return layout;
}

// Pieces laid out side by side from the left keep their order only in a
// line that reads left to right throughout.
bool readsRightToLeft(const QString &text) {
    const QList<uint> codes = text.toUcs4();
    return std::any_of(codes.cbegin(), codes.cend(), [](uint code) {
        switch (QChar::direction(char32_t(code))) {
        case QChar::DirR:
        case QChar::DirAL:
        case QChar::DirRLE:
        case QChar::DirRLO:
        case QChar::DirRLI:
        case QChar::DirFSI:
            return true;
        default:
            return false;
        }
    });
}

} // namespace

class EmojiLine::Builder {
public:
    explicit Builder(const QFont &font) : m_font(font), m_line(new EmojiLine) {}

    void addWhole(const QString &text) { add(Piece::Kind::whole, layOut(text, m_font, emoji_text::formats(text))); }
    void addText(const QString &text) { add(Piece::Kind::text, layOut(text, m_font, {})); }
    void addEmoji(const QString &run) {
        QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, run);
        qsizetype start = 0;
        for (qsizetype end = characters.toNextBoundary(); end > 0; end = characters.toNextBoundary()) {
            add(Piece::Kind::emoji, emojiLayout(run.sliced(start, end - start), m_font));
            start = end;
        }
    }
    std::shared_ptr<const EmojiLine> finish() { return std::move(m_line); }

private:
    void add(Piece::Kind kind, KeptLayout layout) {
        const QTextLine line = layout->lineAt(0);
        const qreal x = m_line->m_width;
        m_line->m_width += line.horizontalAdvance();
        const qsizetype start = m_length;
        m_length += layout->text().size();
        m_line->m_pieces.push_back(Piece{std::move(layout), kind, start, x, line.ascent()});
    }

    const QFont &m_font;
    std::shared_ptr<EmojiLine> m_line;
    qsizetype m_length = 0;
};

EmojiLine::EmojiLine() = default;

EmojiLine::~EmojiLine() = default;

std::shared_ptr<const EmojiLine> EmojiLine::of(const QString &text, const QFont &font) {
    emptiedWithTheApplication();
    auto &kept = keptLines();
    Key key{text, font};
    if (const KeptLine *found = kept.object(key)) return *found;
    Builder line(font);
    const QList<emoji_text::Run> runs = emoji_text::runs(text);
    if (runs.isEmpty() || readsRightToLeft(text) || text.contains(QLatin1Char('\t'))) {
        if (!text.isEmpty()) line.addWhole(text);
    } else {
        qsizetype at = 0;
        for (const emoji_text::Run &run : runs) {
            if (run.start > at) line.addText(text.sliced(at, run.start - at));
            line.addEmoji(text.sliced(run.start, run.length));
            at = run.start + run.length;
        }
        if (at < text.size()) line.addText(text.sliced(at));
    }
    KeptLine laidOut = line.finish();
    kept.insert(std::move(key), new KeptLine(laidOut), text.size() + 1);
    return laidOut;
}

std::optional<qsizetype> EmojiLine::fittingLength(qreal width) const {
    qsizetype fitting = 0;
    for (const Piece &piece : m_pieces) {
        const QTextLine line = piece.layout->lineAt(0);
        const qreal room = width - piece.x;
        if (line.horizontalAdvance() <= room) {
            fitting = piece.start + piece.layout->text().size();
            continue;
        }
        if (piece.kind == Piece::Kind::whole) return std::nullopt;
        if (piece.kind == Piece::Kind::text) {
            // The nearest place between characters, which may lie past `room`.
            int cursor = line.xToCursor(std::max<qreal>(room, 0), QTextLine::CursorBetweenCharacters);
            while (cursor > 0 && line.cursorToX(cursor) > room) cursor = piece.layout->previousCursorPosition(cursor);
            fitting = piece.start + cursor;
        }
        break;
    }
    return fitting;
}

void EmojiLine::draw(QPainter &painter, const QPointF &baselineStart) const {
    for (const Piece &piece : m_pieces)
        piece.layout->draw(&painter, QPointF(baselineStart.x() + piece.x, baselineStart.y() - piece.ascent));
}

} // namespace velorin
