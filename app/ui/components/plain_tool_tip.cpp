#include "ui/components/plain_tool_tip.h"

#include "ui/theme/shown_text.h"

#include <QTextDocument>

namespace velorin {

QString plainToolTip(const QString &text) {
    return text.isEmpty() ? QString() : Qt::convertFromPlainText(shown_text::cut(text, shown_text::kToolTipLength), Qt::WhiteSpacePre);
}

} // namespace velorin
