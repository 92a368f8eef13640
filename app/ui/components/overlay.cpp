/*
 * Places a framed piece of content above a root widget, with geometry chosen by its kind.
 * `relayout` is the one path to a new geometry: the setters, the host and layout requests caught
 * on the frame all lead there, and `frameGeometry` does the arithmetic. Modal kinds cover the root
 * and paint behind the frame, while the others shrink to the frame itself. Dialogs and sheets put
 * their content in a scroll area that passes the content's wishes on to the frame, so that it
 * scrolls only when room runs out. `dismiss` ends an overlay once and leaves its deletion to the
 * event loop.
 */
#include "ui/components/overlay.h"

#include "ui/theme/theme_constants.h"

#include <QFrame>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace velorin {

namespace {

constexpr int kDialogPadding = 24;
constexpr int kDialogMinWidth = 280;
constexpr int kSheetPadding = 16;
constexpr int kSnackbarPadding = 14;

struct FrameStyle {
    const char *property;
    int padding;
};

FrameStyle styleOf(Overlay::Kind kind) {
    switch (kind) {
    case Overlay::Kind::dialog:
        return {"dialog", kDialogPadding};
    case Overlay::Kind::bottomSheet:
        return {"sheet", kSheetPadding};
    case Overlay::Kind::drawer:
        return {"drawer", 0};
    case Overlay::Kind::snackbar:
        return {"snackbar", kSnackbarPadding};
    case Overlay::Kind::fullWindow:
        return {"fullWindow", 0};
    case Overlay::Kind::accentPicker:
    case Overlay::Kind::keyboard:
        break;
    }
    return {"", 0};
}

int centeredLeft(const QRect &area, int width) {
    return area.left() + (area.width() - width) / 2;
}

// Wrapped text grows taller as it gets narrower, so the height is asked for at the width the
// widget will really get; the size hint serves content whose height does not depend on width.
int heightFor(const QWidget *widget, int width) {
    return widget->hasHeightForWidth() ? widget->heightForWidth(width) : widget->sizeHint().height();
}

// Asks for the whole height of its content and scrolls it when the window
// gives less, so a tall dialog or sheet in a small window is never cut off.
class FittingScrollArea : public QScrollArea {
public:
    explicit FittingScrollArea(QWidget *content) {
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setWidgetResizable(true);
        setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
        setWidget(content);
    }
    // QScrollArea caps its own size hint, which would make tall content scroll even in a large
    // window, so the content's hint is passed on instead.
    QSize sizeHint() const override { return widget()->sizeHint().expandedTo(widget()->minimumSize()); }
    // As narrow as the content allows (it never scrolls sideways), as low as a scroll area can be.
    QSize minimumSizeHint() const override {
        return {widget()->minimumSizeHint().expandedTo(widget()->minimumSize()).width(),
                QScrollArea::minimumSizeHint().height()};
    }
    bool hasHeightForWidth() const override { return widget()->hasHeightForWidth(); }
    int heightForWidth(int width) const override { return widget()->heightForWidth(width); }

protected:
    // The content grew or shrank: the frame asks again how tall to be.
    bool eventFilter(QObject *watched, QEvent *event) override {
        // `setWidget` makes the scroll area an event filter of its content, which is how these
        // requests arrive here.
        if (watched == widget() && event->type() == QEvent::LayoutRequest) {
            // This invalidates the frame's layout, whose own LayoutRequest then reaches
            // `Overlay::eventFilter` and leads to a new geometry.
            updateGeometry();
            fitScrollBar();
        }
        return QScrollArea::eventFilter(watched, event);
    }
    void resizeEvent(QResizeEvent *event) override {
        fitScrollBar();
        QScrollArea::resizeEvent(event);
    }

private:
    // A scroll bar shown once narrows the content, which wraps taller and so
    // keeps the bar even after the area has grown to the whole height: the
    // bar is only allowed while the content at full width does not fit.
    void fitScrollBar() {
        // Measured at the area's full width, not at the viewport's. Take content 300 high at full
        // width but 320 beside a bar, in an area 300 high: 300 <= 300 turns the bar off, while
        // measuring beside the bar would keep it.
        const bool fits = heightFor(widget(), width()) <= height();
        setVerticalScrollBarPolicy(fits ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    }
};

} // namespace

Overlay::Overlay(Kind kind, QWidget *content, QWidget *root)
    : QWidget(root), m_kind(kind), m_frame(new QFrame(this)), m_content(content), m_drawerWidth(kDrawerWidth) {
    const FrameStyle style = styleOf(kind);
    m_frame->setProperty("overlay", QString::fromLatin1(style.property));
    auto *layout = new QVBoxLayout(m_frame);
    layout->setContentsMargins(style.padding, style.padding, style.padding, style.padding);
    if (kind == Kind::dialog || kind == Kind::bottomSheet)
        layout->addWidget(new FittingScrollArea(content));
    else
        layout->addWidget(content);
    m_frame->installEventFilter(this);
    // The root's pages must show through the scrim, so Qt is told not to fill the background
    // before `paintEvent`.
    if (isModal()) setAttribute(Qt::WA_NoSystemBackground);
}

OverlayLayer Overlay::layer() const {
    switch (m_kind) {
    case Kind::drawer:
        return OverlayLayer::drawer;
    case Kind::dialog:
    case Kind::bottomSheet:
    case Kind::fullWindow:
        return OverlayLayer::modal;
    case Kind::snackbar:
        return OverlayLayer::notice;
    case Kind::accentPicker:
        return OverlayLayer::accentPicker;
    case Kind::keyboard:
        return OverlayLayer::keyboard;
    }
    return OverlayLayer::modal;
}

bool Overlay::isModal() const {
    return m_kind == Kind::drawer || m_kind == Kind::dialog || m_kind == Kind::bottomSheet ||
           m_kind == Kind::fullWindow;
}

void Overlay::setAnchor(QPoint anchor) {
    m_anchor = anchor;
    relayout();
}

void Overlay::setDrawerWidth(int width) {
    m_drawerWidth = width;
    relayout();
}

void Overlay::setSlide(double slide) {
    m_slide = slide;
    relayout();
}

// The area starts at (0, 0) of the root, so for a modal overlay, which fills it, the frame's
// rectangle holds unchanged in overlay coordinates. Otherwise the overlay itself takes that
// rectangle and the frame moves to its origin. Without a parent there is nothing to fit to.
void Overlay::relayout() {
    const QWidget *root = parentWidget();
    if (!root) return;
    const QRect area = root->rect();
    const QRect frame = frameGeometry(area);
    if (isModal()) {
        setGeometry(area);
        m_frame->setGeometry(frame);
    } else {
        setGeometry(frame);
        m_frame->setGeometry(QRect(QPoint(0, 0), frame.size()));
    }
}

QRect Overlay::frameGeometry(const QRect &area) const {
    const QSize wanted = m_frame->sizeHint();
    switch (m_kind) {
    case Kind::dialog: {
        const int room = std::max(0, std::min(kDialogMaxWidth, area.width() - 2 * kDialogMargin));
        // `std::clamp` needs a lower bound no greater than the upper one. With a room of 200, the
        // 280 minimum drops to 200 and the dialog becomes 200 wide.
        const int width = std::clamp(wanted.width(), std::min(kDialogMinWidth, room), room);
        const int height = std::min(heightFor(m_frame, width), std::max(0, area.height() - 2 * kDialogMargin));
        return QRect(centeredLeft(area, width), area.top() + (area.height() - height) / 2, width, height);
    }
    case Kind::bottomSheet: {
        const int width = std::min(kSheetMaxWidth, area.width());
        const int height = std::min(heightFor(m_frame, width), area.height());
        // `QRect::bottom()` is the last row inside, hence the + 1: in an area 600 high it is 599,
        // so a sheet 200 high starts at 400 and ends on row 599.
        return QRect(centeredLeft(area, width), area.bottom() - height + 1, width, height);
    }
    case Kind::drawer:
        return QRect(area.left(), area.top(), std::min(m_drawerWidth, area.width()), area.height());
    case Kind::fullWindow:
        return area;
    case Kind::snackbar: {
        const int width = std::max(0, std::min(kSnackbarMaxWidth, area.width() - 2 * kSnackbarMargin));
        const int height = heightFor(m_frame, width);
        return QRect(centeredLeft(area, width), area.bottom() - kSnackbarMargin - height + 1, width, height);
    }
    case Kind::accentPicker: {
        // Centred on the anchor, then pushed inside. In a root 320 wide, a picker 100 wide
        // anchored at x = 300 would start at 250 and is moved to 220. The inner `max` keeps the
        // bounds in order when the picker is wider than the root, and it then starts at the left
        // edge.
        const int x = std::clamp(m_anchor.x() - wanted.width() / 2, area.left(),
                                 std::max(area.left(), area.right() + 1 - wanted.width()));
        const int y = std::clamp(m_anchor.y() - wanted.height(), area.top(),
                                 std::max(area.top(), area.bottom() + 1 - wanted.height()));
        return QRect(QPoint(x, y), wanted);
    }
    case Kind::keyboard: {
        const int height = std::min(heightFor(m_frame, area.width()), area.height());
        // A keyboard 240 high with a slide of 0.5 lies 120 px lower; at 1 its top is the first row
        // below the root.
        const int slid = int(std::lround(m_slide * height));
        return QRect(area.left(), area.bottom() - height + 1 + slid, area.width(), height);
    }
    }
    return area;
}

bool Overlay::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_frame && event->type() == QEvent::LayoutRequest) relayout();
    return QWidget::eventFilter(watched, event);
}

void Overlay::dismiss() {
    if (m_dismissed) return;
    // Set before the signal, so a slot that calls `dismiss` again returns at once and
    // `OverlayHost::overlays` already leaves this one out.
    m_dismissed = true;
    hide();
    Q_EMIT dismissed();
    // Deferred, because the call may come from this overlay's own mouse handler or from a button
    // inside it.
    deleteLater();
}

void Overlay::paintEvent(QPaintEvent *) {
    if (!isModal()) return;
    QPainter painter(this);
    const double opacity = m_kind == Kind::fullWindow ? 1.0 : kScrimOpacity;
    painter.fillRect(rect(), QColor(0, 0, 0, int(std::lround(opacity * 255))));
}

void Overlay::mousePressEvent(QMouseEvent *event) {
    // A press that the content ignored also propagates up to here, so the position decides whether
    // it hit the scrim. Scrim presses are accepted even when they dismiss nothing, which keeps
    // them from going on to the root.
    if (isModal() && !m_frame->geometry().contains(event->position().toPoint())) {
        event->accept();
        if (m_barrierDismissible) dismiss();
        return;
    }
    QWidget::mousePressEvent(event);
}

} // namespace velorin
