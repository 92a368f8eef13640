#include "ui/auth/start_symbols.h"

#include "ui/components/vector_symbol.h"

#include <QPainter>
#include <QPainterPath>

namespace velorin {

namespace {

// Each draws into a 24 × 24 box.
void drawLock(QPainter &p, QColor color) {
    p.setPen(QPen(color, 2.2, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(7, 3, 10, 12), 0, 180 * 16);
    p.drawLine(QPointF(7, 9), QPointF(7, 11));
    p.drawLine(QPointF(17, 9), QPointF(17, 11));
    QPainterPath body;
    body.addRoundedRect(QRectF(4.5, 10.5, 15, 11), 2, 2);
    QPainterPath hole;
    hole.addEllipse(QPointF(12, 15.5), 1.6, 1.6);
    p.fillPath(body.subtracted(hole), color);
}

void drawFingerprint(QPainter &p, QColor color) {
    p.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    for (int ring = 0; ring < 4; ++ring) {
        const qreal r = 3 + ring * 2.6;
        p.drawArc(QRectF(12 - r, 13 - r, 2 * r, 2 * r), (20 - ring * 5) * 16, (160 + ring * 10) * 16);
    }
    p.drawLine(QPointF(12, 13), QPointF(12, 20));
}

void drawChatBubble(QPainter &p, QColor color) {
    QPainterPath bubble;
    bubble.addRoundedRect(QRectF(2, 3, 20, 14), 3, 3);
    QPainterPath tail;
    tail.moveTo(6, 16);
    tail.lineTo(6, 22);
    tail.lineTo(12, 16);
    tail.closeSubpath();
    p.fillPath(bubble.united(tail), color);
}

void drawQrCode(QPainter &p, QColor color) {
    p.setPen(QPen(color, 2));
    p.setBrush(Qt::NoBrush);
    for (QPointF corner : {QPointF(3, 3), QPointF(14, 3), QPointF(3, 14)}) {
        p.drawRect(QRectF(corner, QSizeF(7, 7)));
        p.fillRect(QRectF(corner + QPointF(2.5, 2.5), QSizeF(2, 2)), color);
    }
    for (QPointF dot : {QPointF(14, 14), QPointF(18, 14), QPointF(16, 17), QPointF(14, 19), QPointF(19, 19)})
        p.fillRect(QRectF(dot, QSizeF(2.2, 2.2)), color);
}

void drawBook(QPainter &p, QColor color) {
    VectorSymbol::outline(p, color, 1.8);
    p.drawRoundedRect(QRectF(5, 3, 14, 18), 1.5, 1.5);
    p.drawLine(QPointF(8, 3), QPointF(8, 21));
    p.drawLine(QPointF(11, 8), QPointF(16, 8));
}

void drawMail(QPainter &p, QColor color) {
    VectorSymbol::outline(p, color, 1.8);
    p.drawRoundedRect(QRectF(3, 5, 18, 14), 1.5, 1.5);
    p.drawPolyline(QPolygonF({QPointF(3.5, 6), QPointF(12, 13), QPointF(20.5, 6)}));
}

SymbolDrawing drawingOf(StartSymbols::Kind kind) {
    using Kind = StartSymbols::Kind;
    switch (kind) {
    case Kind::lock: return drawLock;
    case Kind::fingerprint: return drawFingerprint;
    case Kind::chatBubble: return drawChatBubble;
    case Kind::qrCode: return drawQrCode;
    case Kind::book: return drawBook;
    case Kind::mail: return drawMail;
    }
    return [](QPainter &, QColor) {};
}

} // namespace

QPixmap StartSymbols::pixmap(Kind kind, int size, QColor color, qreal devicePixelRatio) {
    return VectorSymbol::pixmap(drawingOf(kind), size, color, devicePixelRatio);
}

} // namespace velorin
