#include "ui/components/elided_label.h"

#include "ui/components/plain_tool_tip.h"
#include "ui/theme/emoji_text.h"
#include "ui/theme/shown_text.h"

#include <QEvent>
#include <QPainter>

namespace velorin {

ElidedLabel::ElidedLabel(QString text, QWidget *parent) : QLabel(parent), m_fullText(std::move(text)) {
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Cut by characters, so never markup; and what it shows may come from
    // another party.
    setTextFormat(Qt::PlainText);
    setToolTip(plainToolTip(m_fullText));
    elide();
}

void ElidedLabel::setFullText(QString text) {
    m_fullText = std::move(text);
    setToolTip(plainToolTip(m_fullText));
    elide();
}

QSize ElidedLabel::minimumSizeHint() const {
    return {fontMetrics().horizontalAdvance(QStringLiteral("…")), QLabel::minimumSizeHint().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent *event) {
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::changeEvent(QEvent *event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) elide();
}

void ElidedLabel::paintEvent(QPaintEvent *event) {
    // QLabel would draw the text font's own black-and-white emoji.
    if (emoji_text::runs(text()).isEmpty()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    emoji_text::drawLine(painter, contentsRect(), alignment(), text());
}

void ElidedLabel::elide() {
    // Measuring a text shapes all of it, and it may be a megabyte another
    // party sent: only what one line can show is measured, again on every
    // resize. A text of several lines shows its first, the ellipsis saying
    // that more follows.
    const QString shown = fontMetrics().elidedText(shown_text::oneLinePrefix(m_fullText), Qt::ElideRight, width());
    if (shown != text()) setText(shown);
}

} // namespace velorin
