#pragma once

#include "l10n/app_localizations.h"
#include "ui/theme/network_theme.h"

#include <QImage>
#include <QString>
#include <QTimer>
#include <QTransform>
#include <QWidget>

#include <optional>

class QPainter;
class QPainterPath;

namespace velorin {

class BusySpinner;
class FlyingNetwork;

// The result area of the AI page, 450 px high with its own moving network:
// a spinner with the queue progress while a run waits, the placeholder, or
// the image, which zooms up to 5× (wheel, or a double click between 2.5×
// and 1×) and pans by dragging. A click or a long press on the image asks
// for the result menu.
class AiResultView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 450;
    static constexpr qreal kMaxScale = 5.0;
    static constexpr qreal kDoubleTapScale = 2.5;

    AiResultView(NetworkTheme theme, AppLocalizations strings, QWidget *parent = nullptr);

    void showLoading(std::optional<int> position, std::optional<int> total);
    void showPlaceholder();
    void showImage(QImage image);
    void setNetworkTheme(NetworkTheme theme);

    bool hasImage() const { return !m_image.isNull() && !m_loading; }
    bool isLoading() const { return m_loading; }
    // The lines shown under the spinner, or the placeholder line.
    QStringList texts() const;
    const QTransform &zoom() const { return m_zoom; }
    void resetZoom();
    // Back to 1× beyond a scale of 1.01, else to 2.5× with the top-left corner in place.
    void onDoubleTap();

Q_SIGNALS:
    void menuRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    QPainterPath shape() const;
    void paintContent(QPainter &painter) const;
    QRectF imageRect() const;
    void setZoom(QTransform zoom);
    void showState();

    AppLocalizations m_strings;
    FlyingNetwork *m_network;
    QWidget *m_content;
    BusySpinner *m_spinner;
    bool m_loading = false;
    std::optional<int> m_position;
    std::optional<int> m_total;
    QImage m_image;
    QTransform m_zoom;
    QPointF m_pressAt;
    QPointF m_lastDrag;
    bool m_dragged = false;
    bool m_longPressed = false;
    QTimer m_clickTimer;
    QTimer m_longPressTimer;
};

} // namespace velorin
