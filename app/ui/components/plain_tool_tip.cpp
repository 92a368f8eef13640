/*
 * Cuts a text through `shown_text`, then escapes it into HTML so its markup stays literal.
 */
#include "ui/components/plain_tool_tip.h"

#include "ui/theme/shown_text.h"

#include <QTextDocument>

namespace velorin {

QString plainToolTip(const QString &text) {
    if (text.isEmpty()) return {};
    return Qt::convertFromPlainText(shown_text::cut(text, shown_text::kWrappedLength), Qt::WhiteSpacePre);
}

} // namespace velorin
