#pragma once

#include <QString>

namespace velorin {

// A text another party chose (a file name), ready to be drawn: every
// direction control and every character that draws nothing (zero-width
// spaces and joiners, soft hyphens, tags, control characters, fillers) is
// shown as its code, "[U+202E]", so the text can neither reorder nor hide
// what stands around it and a file name ends with its real extension.
QString visibleReceivedText(const QString &text);

} // namespace velorin
