#pragma once

#include <QString>

namespace velorin {

// What is shown of a text another party chose. A message or a name can be
// megabytes long, and laying a text out costs the UI thread time in its
// whole length however little of it fits on screen: every place that lays
// such a text out shows a bounded start of it. The text itself stays whole
// where it is stored or copied.
namespace shown_text {

// How much of a text is laid out counts each UTF-16 unit as one and each
// emoji as this much more: laying an emoji out in the colour font costs the
// UI thread a hundred times what a letter costs, so a text all of emoji is
// cut well inside the time a text of letters takes.
inline constexpr qsizetype kEmojiWeight = 24;
// More letters than the widest window holds on one line; of emoji, some
// thirty.
inline constexpr qsizetype kLinePrefixLength = 1000;
// A tooltip or a label that wraps lays its text out several times over to
// find its size.
inline constexpr qsizetype kWrappedLength = 200;
// What a message bubble shows of a text: pages of reading.
inline constexpr qsizetype kBubbleTextLength = 4000;

// `text` as it stands when it is no longer than `length`; else its start
// up to where a character ends within `length`, and "…".
QString cut(const QString &text, qsizetype length);

// What a one-line place lays out: the first line of `text`, cut at
// `kLinePrefixLength`, "…" saying that more follows.
QString oneLinePrefix(const QString &text);

// What a place lays out of a text whose end tells as much as its start: the
// text when it is no longer than `length`, else its start and its end, half
// of that each, "…" between.
QString startAndEnd(const QString &text, qsizetype length = kLinePrefixLength);

// A file name another party chose, as it is shown: its start and its end
// (the extension says what opening it does), and every character that
// draws nothing or turns the text around shown as its code.
QString fileName(const QString &name, qsizetype length = kLinePrefixLength);

// A text another party chose, put into a field to be edited: the field
// starts with a bounded start of it (a field lays its whole text out), and
// a field left as it started gives the text back whole.
class FieldText {
public:
    explicit FieldText(const QString &whole) : m_whole(whole), m_shown(cut(whole, kLinePrefixLength)) {}
    const QString &shown() const { return m_shown; }
    QString edited(const QString &fieldText) const { return fieldText == m_shown ? m_whole : fieldText; }

private:
    QString m_whole;
    QString m_shown;
};

} // namespace shown_text

} // namespace velorin
