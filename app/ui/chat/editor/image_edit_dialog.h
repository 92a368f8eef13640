#pragma once

#include "l10n/app_localizations.h"
#include "ui/chat/editor/image_edit_model.h"

#include <QByteArray>
#include <QImage>
#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;

namespace velorin {

class BusySpinner;
class FilterStrip;
class ImageEditCanvas;
class OverlayHost;
class Typography;

// The page on which one picked image is looked at before it is sent, and
// may be drawn on, written on, cropped and turned and given a colour filter.
// It opens in preview (Edit, Send); Edit switches to edit mode for good (the
// tools and DONE). Send and DONE close it with a PNG of what the canvas
// shows where the picture covers it, at the picture's own resolution, made
// off the UI thread. The close button closes it
// with no result. When the PNG cannot be made, or the image cannot be
// decoded, it says so and nothing is sent: the unedited bytes are never
// handed back in place of an edit.
class ImageEditDialog : public QWidget {
    Q_OBJECT
public:
    // The PNG of a rendered canvas; empty when it could not be made.
    using Encoder = std::function<QByteArray(const QImage &canvas)>;

    ImageEditDialog(QByteArray original, QPointer<OverlayHost> overlays, Typography &typography,
                    AppLocalizations strings, QWidget *parent = nullptr);
    ~ImageEditDialog() override;

    // Shows the page over the whole window; completes with the PNG bytes, or
    // none when the page was closed or no PNG could be made.
    static QCoro::Task<std::optional<QByteArray>> edit(QByteArray original, QPointer<OverlayHost> overlays,
                                                       Typography *typography, AppLocalizations strings);

    // Called once, with the page's result.
    std::function<void(std::optional<QByteArray>)> onClose;

    bool isDecoded() const { return !m_decoded.isNull(); }
    bool cannotOpen() const { return m_cannotOpen; }
    bool isEditing() const { return m_editing; }
    ImageEditState &state() { return m_state; }
    ImageEditCanvas *canvas() const { return m_canvas; }
    // The five thumbnails of the filter strip once made, in its order.
    QList<QImage> filterThumbnails() const;

    void startEditing();
    void selectTool(EditTool tool);
    void rotate();
    void resetEdits();
    void chooseFilter(int index);
    // Send and DONE.
    QCoro::Task<void> exportCanvas();
    // Asks for a text and writes it at that canvas point.
    QCoro::Task<void> addText(QPointF at);
    // Tests make the PNG step fail.
    void setEncoder(Encoder encoder) { m_encoder = std::move(encoder); }

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildHeader();
    QWidget *buildPreviewBar();
    QWidget *buildEditBar();
    QCoro::Task<void> decode(QByteArray original);
    QCoro::Task<void> applyFilter(quint64 generation);
    QCoro::Task<void> makeThumbnails();
    void edited();
    void layoutCanvas();
    void refreshChrome();
    void showCannotOpen();
    void finish(std::optional<QByteArray> result);

    QPointer<OverlayHost> m_overlays;
    Typography &m_typography;
    AppLocalizations m_strings;
    ImageEditState m_state;
    Encoder m_encoder;
    QImage m_decoded;
    // What the canvas paints (no larger than the screen needs) and what the
    // export renders (the whole picture), both through the chosen filter.
    QImage m_display;
    QImage m_exportPicture;
    quint64 m_filterGeneration = 0;
    bool m_editing = false;
    bool m_cannotOpen = false;
    bool m_exporting = false;
    bool m_finished = false;

    QLabel *m_title = nullptr;
    QPushButton *m_done = nullptr;
    QStackedWidget *m_headerEnd = nullptr;
    QWidget *m_canvasArea = nullptr;
    ImageEditCanvas *m_canvas = nullptr;
    BusySpinner *m_spinner = nullptr;
    QLabel *m_message = nullptr;
    QStackedWidget *m_bottom = nullptr;
    FilterStrip *m_filterStrip = nullptr;
    QScrollArea *m_filterScroller = nullptr;
    QList<QToolButton *> m_toolButtons;
};

} // namespace velorin
