#include "ui/components/plain_tool_tip.h"

#include <QTextDocument>

namespace velorin {

QString plainToolTip(const QString &text) {
    return text.isEmpty() ? QString() : Qt::convertFromPlainText(text, Qt::WhiteSpacePre);
}

} // namespace velorin
