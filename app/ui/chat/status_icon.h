#pragma once

#include "models/message_status.h"

#include <QColor>
#include <QWidget>

class QPainter;

namespace velorin {

// The 14-px delivery mark of a message, drawn on its bubble: a clock while
// pending or sending, one check when sent, two when delivered (these in the
// bubble's readable text colour at 60 % opacity), two light-blue checks when
// read and a red error outline when sending failed.
class StatusIcon : public QWidget {
    Q_OBJECT
public:
    enum class Glyph { clock, check, doubleCheck, error };
    static constexpr int kSize = 14;

    StatusIcon(MessageStatus status, QColor bubbleColor, QWidget *parent = nullptr);

    void setStatus(MessageStatus status);
    MessageStatus status() const { return m_status; }

    static Glyph glyphFor(MessageStatus status);
    static QColor colorFor(MessageStatus status, const QColor &bubbleColor);
    // Draws the mark in the kSize box whose top left is `topLeft`, for
    // painters that draw many rows without a widget each.
    static void paint(QPainter &painter, const QPointF &topLeft, MessageStatus status, const QColor &bubbleColor);

    QSize sizeHint() const override { return {kSize, kSize}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    MessageStatus m_status;
    QColor m_bubbleColor;
};

} // namespace velorin
