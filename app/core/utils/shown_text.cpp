#include "core/utils/shown_text.h"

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

// The last place at or before `at` where a character as the reader sees it
// (a flag, a joined family, a letter with its marks) ends. Whether `at` is
// one depends on the text before it and on the character after it only, so
// no more than that is looked at.
qsizetype characterEndAtOrBefore(QStringView text, qsizetype at) {
    const QStringView near = text.first(std::min(text.size(), at + 2));
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, near);
    characters.setPosition(at);
    if (characters.isAtBoundary()) return at;
    const qsizetype previous = characters.toPreviousBoundary();
    if (previous > 0) return previous;
    // One character longer than the whole bound (a letter under thousands
    // of marks) is cut between its code points.
    return at > 0 && text[at - 1].isHighSurrogate() ? at - 1 : at;
}

} // namespace

QString cut(const QString &text, qsizetype length) {
    if (text.size() <= length) return text;
    return text.first(characterEndAtOrBefore(text, length)) + kEllipsis;
}

QString oneLinePrefix(const QString &text) {
    const auto scanned = text.cbegin() + std::min(text.size(), kLinePrefixLength + 1);
    const auto lineBreak = std::find_if(text.cbegin(), scanned, isLineBreak);
    if (lineBreak == scanned) return cut(text, kLinePrefixLength);
    return QStringView(text.cbegin(), lineBreak).toString() + kEllipsis;
}

} // namespace velorin::shown_text
