#include "ui/main/chat_list/main_symbols.h"

#include "ui/components/vector_symbol.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <numbers>

namespace velorin {

namespace {

// Each draws into a 24 × 24 box.
void drawForum(QPainter &p, QColor color) {
    VectorSymbol::outline(p, color, 1.6);
    QPainterPath back;
    back.addRoundedRect(QRectF(2.5, 3, 13, 9.5), 1.5, 1.5);
    back.moveTo(5, 12.5);
    back.lineTo(3.5, 15.5);
    back.lineTo(8, 12.5);
    p.drawPath(back);
    QPainterPath front;
    front.moveTo(17.5, 7);
    front.lineTo(20, 7);
    front.quadTo(21.5, 7, 21.5, 8.5);
    front.lineTo(21.5, 16);
    front.quadTo(21.5, 17.5, 20, 17.5);
    front.lineTo(19, 17.5);
    front.lineTo(20.5, 21);
    front.lineTo(15.5, 17.5);
    front.lineTo(9, 17.5);
    front.quadTo(7.5, 17.5, 7.5, 16);
    front.lineTo(7.5, 14.5);
    p.drawPath(front);
}

void drawSearch(QPainter &p, QColor color) {
    VectorSymbol::outline(p, color, 2.2);
    p.drawEllipse(QPointF(10, 10), 6, 6);
    p.drawLine(QPointF(14.5, 14.5), QPointF(20.5, 20.5));
}

void drawClose(QPainter &p, QColor color) {
    VectorSymbol::outline(p, color, 2.2);
    p.drawLine(QPointF(5.5, 5.5), QPointF(18.5, 18.5));
    p.drawLine(QPointF(18.5, 5.5), QPointF(5.5, 18.5));
}

void drawSettings(QPainter &p, QColor color) {
    QPainterPath gear;
    constexpr int kTeeth = 8;
    for (int i = 0; i < kTeeth; ++i) {
        const double angle = i * 2 * std::numbers::pi / kTeeth;
        QPainterPath tooth;
        tooth.addRoundedRect(QRectF(-2, -10.5, 4, 5), 1, 1);
        QTransform turn;
        turn.translate(12, 12);
        turn.rotateRadians(angle);
        gear.addPath(turn.map(tooth));
    }
    QPainterPath ring;
    ring.addEllipse(QPointF(12, 12), 7.5, 7.5);
    QPainterPath hole;
    hole.addEllipse(QPointF(12, 12), 3.2, 3.2);
    p.fillPath(gear.united(ring).subtracted(hole), color);
}

void drawMagicWand(QPainter &p, QColor color) {
    VectorSymbol::outline(p, color, 2.4);
    p.drawLine(QPointF(4, 20), QPointF(15, 9));
    p.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap));
    for (auto [x, y] : {std::pair{18.0, 3.5}, {20.5, 9.0}, {12.5, 3.0}}) {
        p.drawLine(QPointF(x - 1.8, y), QPointF(x + 1.8, y));
        p.drawLine(QPointF(x, y - 1.8), QPointF(x, y + 1.8));
    }
}

void drawArrow(QPainter &p, QColor color, bool down) {
    VectorSymbol::outline(p, color, 2.4);
    const qreal tip = down ? 20 : 4;
    const qreal tail = down ? 4 : 20;
    const qreal wing = down ? 13 : 11;
    p.drawLine(QPointF(12, tail), QPointF(12, tip));
    p.drawPolyline(QPolygonF({QPointF(5, wing), QPointF(12, tip), QPointF(19, wing)}));
}

void drawArrowDown(QPainter &p, QColor color) {
    drawArrow(p, color, true);
}

void drawArrowUp(QPainter &p, QColor color) {
    drawArrow(p, color, false);
}

void drawSync(QPainter &p, QColor color) {
    VectorSymbol::outline(p, color, 2);
    const QRectF circle(5, 5, 14, 14);
    p.drawArc(circle, 20 * 16, 150 * 16);
    p.drawArc(circle, 200 * 16, 150 * 16);
    p.setBrush(color);
    p.setPen(Qt::NoPen);
    p.drawPolygon(QPolygonF({QPointF(2.5, 9.5), QPointF(8, 9.5), QPointF(5.2, 13.5)}));
    p.drawPolygon(QPolygonF({QPointF(21.5, 14.5), QPointF(16, 14.5), QPointF(18.8, 10.5)}));
}

void drawSyncProblem(QPainter &p, QColor color) {
    VectorSymbol::outline(p, color, 2);
    p.drawArc(QRectF(3, 5, 14, 14), 30 * 16, 300 * 16);
    p.drawLine(QPointF(20, 5), QPointF(20, 14));
    p.drawPoint(QPointF(20, 18.5));
}

void drawCheck(QPainter &p, QColor color) {
    VectorSymbol::outline(p, color, 2.6);
    p.drawPolyline(QPolygonF({QPointF(4.5, 12.5), QPointF(9.5, 17.5), QPointF(19.5, 7)}));
}

void drawCheckCircle(QPainter &p, QColor color) {
    QPainterPath disc;
    disc.addEllipse(QPointF(12, 12), 10, 10);
    QPainterPathStroker stroker;
    stroker.setWidth(2.4);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    QPainterPath tick;
    tick.moveTo(7, 12.5);
    tick.lineTo(10.5, 16);
    tick.lineTo(17, 9);
    p.fillPath(disc.subtracted(stroker.createStroke(tick)), color);
}

void drawSend(QPainter &p, QColor color) {
    QPainterPath plane;
    plane.moveTo(3, 20.5);
    plane.lineTo(21.5, 12);
    plane.lineTo(3, 3.5);
    plane.lineTo(3, 10);
    plane.lineTo(15, 12);
    plane.lineTo(3, 14);
    plane.closeSubpath();
    p.fillPath(plane, color);
}

void drawDownload(QPainter &p, QColor color) {
    VectorSymbol::outline(p, color, 2.2);
    p.drawLine(QPointF(12, 3.5), QPointF(12, 15));
    p.drawPolyline(QPolygonF({QPointF(6.5, 10), QPointF(12, 15.5), QPointF(17.5, 10)}));
    p.drawLine(QPointF(4.5, 20), QPointF(19.5, 20));
}

void drawError(QPainter &p, QColor color) {
    QPainterPath disc;
    disc.addEllipse(QPointF(12, 12), 10, 10);
    QPainterPath mark;
    mark.addRoundedRect(QRectF(10.8, 6, 2.4, 8), 1.2, 1.2);
    mark.addEllipse(QPointF(12, 17), 1.4, 1.4);
    p.fillPath(disc.subtracted(mark), color);
}

void drawMedia(QPainter &p, QColor color) {
    VectorSymbol::outline(p, color, 1.8);
    p.drawRoundedRect(QRectF(6, 3, 15, 13), 1.5, 1.5);
    p.drawPolyline(QPolygonF({QPointF(3, 7), QPointF(3, 21), QPointF(17, 21)}));
    p.setBrush(color);
    p.setPen(Qt::NoPen);
    p.drawPolygon(QPolygonF({QPointF(8, 14), QPointF(12, 9), QPointF(15, 12.5), QPointF(17, 10.5), QPointF(19.5, 14)}));
}

void drawBack(QPainter &p, QColor color) {
    VectorSymbol::outline(p, color, 2.2);
    p.drawLine(QPointF(4.5, 12), QPointF(20, 12));
    p.drawPolyline(QPolygonF({QPointF(11, 5), QPointF(4, 12), QPointF(11, 19)}));
}

SymbolDrawing drawingOf(MainSymbols::Kind kind) {
    using Kind = MainSymbols::Kind;
    switch (kind) {
    case Kind::forum: return drawForum;
    case Kind::search: return drawSearch;
    case Kind::close: return drawClose;
    case Kind::settings: return drawSettings;
    case Kind::magicWand: return drawMagicWand;
    case Kind::arrowDown: return drawArrowDown;
    case Kind::arrowUp: return drawArrowUp;
    case Kind::sync: return drawSync;
    case Kind::syncProblem: return drawSyncProblem;
    case Kind::checkCircle: return drawCheckCircle;
    case Kind::check: return drawCheck;
    case Kind::send: return drawSend;
    case Kind::download: return drawDownload;
    case Kind::error: return drawError;
    case Kind::media: return drawMedia;
    case Kind::back: return drawBack;
    }
    return [](QPainter &, QColor) {};
}

} // namespace

QPixmap MainSymbols::pixmap(Kind kind, int size, QColor color, qreal devicePixelRatio) {
    return VectorSymbol::pixmap(drawingOf(kind), size, color, devicePixelRatio);
}

QIcon MainSymbols::icon(Kind kind, int size, QColor color) {
    return VectorSymbol::icon(drawingOf(kind), size, color);
}

} // namespace velorin
