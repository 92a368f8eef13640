#pragma once

#include "ui/chat/editor/edit_canvas_scene.h"

#include <QElapsedTimer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

class QTimer;

namespace velorin {

// The editor's canvas: it shows the scene of the state it is given and turns
// the pointer into the selected tool's edits, only in edit mode. Draw: a drag
// draws a red line. Crop: a drag moves the picture, the wheel and the pinch
// scale it, the twist turns it, each a gesture from the transform the last
// one left. Text: a click asks for a text there. In the free viewport a text
// is dragged to move it and held to remove it.
class ImageEditCanvas : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kLongPress{500};

    ImageEditCanvas(ImageEditState *state, QWidget *parent = nullptr);

    void setPicture(QImage picture);
    void setEditing(bool editing) { m_editing = editing; }
    // How long a still press on a text takes to remove it (tests shorten it).
    void setLongPressDelay(std::chrono::milliseconds delay);

    // The scene as it is now, for showing and for the export.
    EditCanvasScene scene() const;

    // A click with the text tool, at that canvas point.
    std::function<void(QPointF at)> onAddText;
    // After every edit that changes what shows; the dialog may change its
    // viewport.
    std::function<void()> onEdited;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    bool canMoveTexts() const;
    std::optional<qsizetype> annotationAt(QPointF at) const;
    void edited();

    ImageEditState *m_state;
    QImage m_picture;
    bool m_editing = false;
    QTimer *m_longPress;
    // The press being followed.
    std::optional<QPointF> m_pressAt;
    std::optional<qsizetype> m_movingText;
    QPointF m_textStart;
    bool m_moved = false;
    // The pinch and twist in progress.
    double m_pinchFactor = 1;
    double m_twistDegrees = 0;
};

} // namespace velorin
