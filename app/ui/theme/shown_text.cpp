#include "ui/theme/shown_text.h"

#include "core/utils/received_text.h"
#include "ui/theme/emoji_text.h"

#include <QStringView>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <iterator>

namespace velorin::shown_text {

namespace {

const QChar kEllipsis(0x2026);

// The weight of each character of a piece of text: its units, and
// `kEmojiWeight` more for an emoji.
class CharacterWeights {
public:
    explicit CharacterWeights(const QString &piece) : m_emoji(emoji_text::runs(piece)) {}

    qsizetype of(qsizetype start, qsizetype end) const {
        const auto after = std::upper_bound(m_emoji.cbegin(), m_emoji.cend(), start,
                                            [](qsizetype at, const emoji_text::Run &run) { return at < run.start; });
        const bool isEmoji = after != m_emoji.cbegin() && start < std::prev(after)->start + std::prev(after)->length;
        return end - start + (isEmoji ? kEmojiWeight : 0);
    }

private:
    QList<emoji_text::Run> m_emoji;
};

// Where `text` is cut to be no longer than `length`: its size when it is,
// else the end of the last whole character (a flag, a joined family, a
// letter with its marks) that fits. Every unit weighs at least one, so no
// more than `length` units and the character after them are looked at.
qsizetype cutPosition(const QString &text, qsizetype length) {
    if (text.size() * (1 + kEmojiWeight) <= length) return text.size();
    const QString window = text.first(std::min(text.size(), length + 2));
    const CharacterWeights weights(window);
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, window);
    qsizetype weight = 0;
    qsizetype start = 0;
    for (qsizetype end = characters.toNextBoundary(); end > 0; end = characters.toNextBoundary()) {
        weight += weights.of(start, end);
        if (weight > length) break;
        start = end;
    }
    if (start > 0) return start;
    // A first character longer than the whole bound (a letter under
    // thousands of marks) is cut between its code points.
    const qsizetype at = std::min(length, text.size());
    return at > 0 && at < text.size() && text[at - 1].isHighSurrogate() ? at - 1 : at;
}

bool isRegionalIndicatorAt(const QString &text, qsizetype at) {
    return at + 1 < text.size() && text[at] == QChar(0xD83C) && text[at + 1] >= QChar(0xDDE6) &&
           text[at + 1] <= QChar(0xDDFF);
}

// Where the end of `text` that is no longer than `length` starts: a place
// where a character begins. The characters are read from a little before
// that end, which is enough to tell where they begin once the reading starts
// on a code point and, in a run of flags, on a flag's first letter: two
// letters make one flag counted from the run's first.
qsizetype endPosition(const QString &text, qsizetype length) {
    constexpr qsizetype kContext = 32;
    qsizetype windowStart = std::max<qsizetype>(0, text.size() - length - kContext);
    if (windowStart > 0 && text[windowStart].isLowSurrogate()) --windowStart;
    qsizetype lettersBefore = 0;
    for (qsizetype letter = windowStart - 2; letter >= 0 && isRegionalIndicatorAt(text, letter); letter -= 2)
        ++lettersBefore;
    if (lettersBefore % 2 == 1) windowStart -= 2;
    const QString window = text.sliced(windowStart);
    const CharacterWeights weights(window);
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, window);
    characters.toEnd();
    qsizetype weight = 0;
    qsizetype start = window.size();
    for (qsizetype begin = characters.toPreviousBoundary(); begin >= 0; begin = characters.toPreviousBoundary()) {
        weight += weights.of(begin, start);
        if (weight > length) break;
        start = begin;
    }
    return windowStart + start;
}

} // namespace

QString cut(const QString &text, qsizetype length) {
    const qsizetype end = cutPosition(text, length);
    return end == text.size() ? text : text.first(end) + kEllipsis;
}

QString startAndEnd(const QString &text, qsizetype length) {
    if (cutPosition(text, length) == text.size()) return text;
    const qsizetype half = length / 2;
    return text.first(cutPosition(text, half)) + kEllipsis + text.sliced(endPosition(text, half));
}

QString fileName(const QString &name, qsizetype length) {
    return visibleReceivedText(startAndEnd(name, length));
}

QString oneLinePrefix(const QString &text) {
    const auto scanned = text.cbegin() + std::min(text.size(), kLinePrefixLength + 1);
    const auto lineBreak = std::find_if(text.cbegin(), scanned, emoji_text::isLineBreak);
    if (lineBreak == scanned) return cut(text, kLinePrefixLength);
    const QString line = QStringView(text.cbegin(), lineBreak).toString();
    return line.first(cutPosition(line, kLinePrefixLength)) + kEllipsis;
}

} // namespace velorin::shown_text
