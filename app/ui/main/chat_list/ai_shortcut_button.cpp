/*
 * Paints a round button with a wand icon and accepts presses only inside its circle. Painting,
 * fixed size and hit test all use kDiameter, so the drawn and the pressable shape agree.
 */
#include "ui/main/chat_list/ai_shortcut_button.h"

#include "ui/main/chat_list/main_symbols.h"
#include "ui/theme/theme_constants.h"

#include <QPainter>

namespace velorin {

namespace {
constexpr int kIconSize = 20;
} // namespace

AiShortcutButton::AiShortcutButton(QWidget *parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("aiShortcutButton"));
    setFixedSize(kDiameter, kDiameter);
    setCursor(Qt::PointingHandCursor);
}

void AiShortcutButton::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(kPrimaryColor));
    p.drawEllipse(rect());
    // (36 - 20) / 2 leaves 8 px on each side of the icon.
    const int inset = (kDiameter - kIconSize) / 2;
    p.drawPixmap(inset, inset, MainSymbols::pixmap(MainSymbols::Kind::magicWand, kIconSize, Qt::white, devicePixelRatioF()));
}

bool AiShortcutButton::hitButton(const QPoint &pos) const {
    const QPointF centre = QRectF(rect()).center();
    const QPointF d = QPointF(pos) - centre;
    // Comparing squares needs no root: with a radius of 18, a press counts up to a squared
    // distance of 324.
    return d.x() * d.x() + d.y() * d.y() <= (kDiameter / 2.0) * (kDiameter / 2.0);
}

} // namespace velorin
