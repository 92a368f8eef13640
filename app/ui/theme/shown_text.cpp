#include "ui/theme/shown_text.h"

#include "ui/theme/emoji_text.h"

#include <QStringView>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace velorin::shown_text {

namespace {

const QChar kEllipsis(0x2026);

bool isLineBreak(QChar c) {
    return c == QChar::LineFeed || c == QChar::CarriageReturn || c == QChar::LineSeparator ||
           c == QChar::ParagraphSeparator;
}

// Where `text` is cut to be no longer than `length`: its size when it is,
// else the end of the last whole character (a flag, a joined family, a
// letter with its marks) that fits. Every unit weighs at least one, so no
// more than `length` units and the character after them are looked at.
qsizetype cutPosition(const QString &text, qsizetype length) {
    if (text.size() * (1 + kEmojiWeight) <= length) return text.size();
    const QString window = text.first(std::min(text.size(), length + 2));
    const QList<emoji_text::Run> emoji = emoji_text::runs(window);
    auto run = emoji.cbegin();
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, window);
    qsizetype weight = 0;
    qsizetype start = 0;
    for (qsizetype end = characters.toNextBoundary(); end > 0; end = characters.toNextBoundary()) {
        while (run != emoji.cend() && run->start + run->length <= start) ++run;
        const bool isEmoji = run != emoji.cend() && run->start <= start;
        weight += end - start + (isEmoji ? kEmojiWeight : 0);
        if (weight > length) break;
        start = end;
    }
    if (start > 0) return start;
    // A first character longer than the whole bound (a letter under
    // thousands of marks) is cut between its code points.
    const qsizetype at = std::min(length, text.size());
    return at > 0 && at < text.size() && text[at - 1].isHighSurrogate() ? at - 1 : at;
}

} // namespace

QString cut(const QString &text, qsizetype length) {
    const qsizetype end = cutPosition(text, length);
    return end == text.size() ? text : text.first(end) + kEllipsis;
}

QString oneLinePrefix(const QString &text) {
    const auto scanned = text.cbegin() + std::min(text.size(), kLinePrefixLength + 1);
    const auto lineBreak = std::find_if(text.cbegin(), scanned, isLineBreak);
    if (lineBreak == scanned) return cut(text, kLinePrefixLength);
    const QString line = QStringView(text.cbegin(), lineBreak).toString();
    return line.first(cutPosition(line, kLinePrefixLength)) + kEllipsis;
}

} // namespace velorin::shown_text
