#pragma once

#include <QString>

namespace velorin {

// What is shown of a text another party chose. A message or a name can be
// megabytes long, and laying a text out costs the UI thread time in its
// whole length (seconds for a megabyte of emoji), however little of it fits
// on screen: every place that lays such a text out shows a bounded start of
// it. The text itself stays whole where it is stored, copied or forwarded.
namespace shown_text {

// More than the widest window holds on one line in the smallest text; a
// tooltip shows as much.
inline constexpr qsizetype kLinePrefixLength = 1000;
// What a message bubble shows of a text: several screens of reading.
inline constexpr qsizetype kBubbleTextLength = 4000;

// `text` as it stands when it has at most `length` UTF-16 units; else its
// start up to where a character ends at or before `length`, and "…".
QString cut(const QString &text, qsizetype length);

// What a one-line place lays out: the first line of `text`, cut at
// `kLinePrefixLength`, "…" saying that more follows.
QString oneLinePrefix(const QString &text);

} // namespace shown_text

} // namespace velorin
