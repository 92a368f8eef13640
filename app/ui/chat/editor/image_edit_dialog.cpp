/*
 * Shows a picked picture full window, lets the user edit it and returns the result as encoded
 * bytes, or nothing. edit() opens the dialog and waits for its overlay to close; the constructor
 * builds the widgets and starts decode(), which fills in the pictures. The canvas and the dialog
 * change one shared m_state, and edited() brings the widgets in line with it. Decoding, filtering
 * and rendering run in the background on copies, and each of these coroutines checks after its
 * wait that the dialog still exists. finish() reports the outcome once, through onClose.
 */
#include "ui/chat/editor/image_edit_dialog.h"

#include "core/utils/async.h"
#include "core/utils/media_optimizer.h"
#include "core/utils/run_in_background.h"
#include "l10n/viewer_texts.h"
#include "ui/chat/editor/edit_canvas_scene.h"
#include "ui/chat/editor/filter_strip.h"
#include "ui/chat/editor/image_edit_canvas.h"
#include "ui/components/busy_spinner.h"
#include "ui/components/dialogs/alert_dialog.h"
#include "ui/components/icon_tool_button.h"
#include "ui/components/overlay.h"
#include "ui/components/overlay_closed.h"
#include "ui/components/overlay_host.h"
#include "ui/theme/material_icons.h"
#include "ui/theme/theme_constants.h"
#include "ui/theme/typography.h"
#include "ui/theme/widget_colors.h"

#include <QBuffer>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace velorin {

namespace {

constexpr const char *kTag = "[Velorin gallery]";
constexpr double kFreeViewportHeightShare = 0.55;
constexpr int kHeaderHeight = 56;
constexpr int kIconSize = 24;
constexpr int kSpinnerSize = 40;
constexpr double kTitleSize = 18;
constexpr int kBarPadding = 12;
constexpr QRgb kEditBarFill = 0xE6000000;
constexpr QRgb kTextDialogFill = 0xFF1C1C1E;
// The picture the canvas paints need not be larger than a large screen.
constexpr int kDisplayLongSide = 2560;

// Auto-transform applies the orientation stored in the file, so a phone photo comes out upright.
// The data has to be set before open(), as QBuffer does not take new data while open. A null image
// means the bytes could not be read.
QImage decodeFirstFrame(const QByteArray &bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    return reader.read();
}

// 4000 × 3000 becomes 2560 × 1920. A picture within the limit, or a null one, is returned as it is
// and shares its pixels.
QImage displayCopy(const QImage &picture) {
    if (std::max(picture.width(), picture.height()) <= kDisplayLongSide) return picture;
    return picture.scaled(kDisplayLongSide, kDisplayLongSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// Returns an empty array on failure, which exportCanvas() treats like a picture that could not be
// rendered.
QByteArray encodePng(const QImage &canvas) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!canvas.save(&buffer, "PNG")) return {};
    return png;
}

// The 60 × 60 cover crop of the picture every thumbnail starts from.
QImage thumbnailBase(const QImage &picture, qreal ratio) {
    // Sized in device pixels to stay sharp: at a ratio of 2 the side is 120, so a 400 × 300
    // picture is scaled to 160 × 120 and loses 20 pixels left and right.
    const int side = int(FilterStrip::kThumbSide * ratio);
    const QImage covered = picture.scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    QImage base = covered.copy((covered.width() - side) / 2, (covered.height() - side) / 2, side, side);
    base.setDevicePixelRatio(ratio);
    return base;
}

QToolButton *iconButton(std::string_view icon, const QString &tooltip, QWidget *parent) {
    auto *button = iconToolButton(icon, kIconSize, Qt::white, parent);
    button->setToolTip(tooltip);
    return button;
}

// An entry with a tool selects a lasting mode; one without acts at once on the click and is never
// highlighted.
struct ToolEntry {
    const char *icon;
    TextPair label;
    std::optional<EditTool> tool;
};

// The order matters: refreshChrome() pairs these entries with m_toolButtons by index. The icon
// also tells the two entries without a tool apart in buildEditBar(), where anything but
// "rotate_right" is wired to the reset.
const ToolEntry kToolEntries[] = {
    {"brush", viewer_texts::kDraw, EditTool::draw},       {"crop", viewer_texts::kCrop, EditTool::crop},
    {"text_fields", viewer_texts::kText, EditTool::text}, {"palette", viewer_texts::kFilters, EditTool::filter},
    {"rotate_right", viewer_texts::kRotate, std::nullopt}, {"refresh", viewer_texts::kReset, std::nullopt},
};

} // namespace

// The canvas gets a pointer to m_state, so its edits need no copying back. refreshChrome() touches
// widgets from the header, the canvas area and both bottom bars, so it can run only once all of
// them are built. Decoding starts last, with the spinner already showing.
ImageEditDialog::ImageEditDialog(QByteArray original, QPointer<OverlayHost> overlays, Typography &typography,
                                 AppLocalizations strings, QWidget *parent)
    : QWidget(parent), m_overlays(std::move(overlays)), m_typography(typography), m_strings(std::move(strings)),
      m_encoder(&encodePng) {
    setObjectName(QStringLiteral("imageEditDialog"));
    setAutoFillBackground(true);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    m_canvasArea = new QWidget(this);
    m_canvasArea->installEventFilter(this);
    column->addWidget(m_canvasArea, 1);
    // The canvas is a child of the area but in no layout: layoutCanvas() sets its size and place
    // by hand.
    m_canvas = new ImageEditCanvas(&m_state, m_canvasArea);
    m_canvas->onEdited = [this] { edited(); };
    QPointer self(this);
    m_canvas->onAddText = [self](QPointF at) {
        if (self) detach(self->addText(at), kTag);
    };
    m_spinner = new BusySpinner(kSpinnerSize, Qt::white, this);
    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("imageEditMessage"));
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    setTextColor(m_message, Qt::white);
    m_message->hide();

    m_bottom = new QStackedWidget(this);
    m_bottom->addWidget(buildPreviewBar());
    m_bottom->addWidget(buildEditBar());
    column->addWidget(m_bottom);
    refreshChrome();
    detach(decode(std::move(original)), kTag);
}

ImageEditDialog::~ImageEditDialog() = default;

// The result is shared between this coroutine and onClose, so it outlives the dialog. It starts
// empty and is filled only through finish(); an overlay that goes away by other means therefore
// reads as cancelled, just like the close button.
QCoro::Task<std::optional<QByteArray>> ImageEditDialog::edit(QByteArray original, QPointer<OverlayHost> overlays,
                                                             Typography *typography, AppLocalizations strings) {
    if (!overlays || !typography) co_return std::nullopt;
    auto result = std::make_shared<std::optional<QByteArray>>();
    auto *dialog = new ImageEditDialog(std::move(original), overlays, *typography, std::move(strings));
    QPointer<Overlay> overlay = overlays->showFullWindow(dialog);
    dialog->onClose = [result, overlay](std::optional<QByteArray> bytes) {
        *result = std::move(bytes);
        if (overlay) overlay->dismiss();
    };
    co_await overlayClosed(overlay);
    auto answer = *result;
    co_return answer;
}

QWidget *ImageEditDialog::buildHeader() {
    auto *header = new QWidget(this);
    header->setFixedHeight(kHeaderHeight);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(8, 0, 8, 0);
    auto *close = iconButton("close", viewer_texts::kClose.in(m_strings), header);
    close->setObjectName(QStringLiteral("editorClose"));
    connect(close, &QToolButton::clicked, this, [this] { finish(std::nullopt); });
    row->addWidget(close);
    m_title = new QLabel(header);
    m_title->setObjectName(QStringLiteral("editorTitle"));
    m_title->setAlignment(Qt::AlignCenter);
    setTextColor(m_title, Qt::white);
    QFont bold = m_title->font();
    bold.setBold(true);
    m_title->setFont(bold);
    m_typography.apply(m_title, kTitleSize);
    row->addWidget(m_title, 1);
    m_done = new QPushButton(viewer_texts::kDone.in(m_strings), header);
    m_done->setObjectName(QStringLiteral("editorDone"));
    m_done->setCursor(Qt::PointingHandCursor);
    m_done->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; color: %1;"
                                         " font-weight: bold; padding: 8px 12px; }")
                              .arg(QColor::fromRgba(kPrimaryColor).name()));
    connect(m_done, &QPushButton::clicked, this, [this] { detach(exportCanvas(), kTag); });
    // The same width on both sides keeps the title centred.
    m_done->setFixedWidth(std::max(m_done->sizeHint().width(), close->sizeHint().width()));
    close->setFixedWidth(m_done->width());
    // An empty page stands in for the Done button during the preview. The stack keeps its width
    // either way, so the title does not jump when editing starts.
    m_headerEnd = new QStackedWidget(header);
    m_headerEnd->setFixedWidth(m_done->width());
    m_headerEnd->addWidget(new QWidget(m_headerEnd));
    m_headerEnd->addWidget(m_done);
    row->addWidget(m_headerEnd);
    return header;
}

QWidget *ImageEditDialog::buildPreviewBar() {
    auto *bar = new QWidget(this);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(16, kBarPadding, 16, kBarPadding + 8);
    row->setSpacing(12);
    auto *edit = new QPushButton(viewer_texts::kEdit.in(m_strings), bar);
    edit->setObjectName(QStringLiteral("editorEdit"));
    edit->setIcon(MaterialIcons::icon("edit", 18, Qt::white));
    edit->setCursor(Qt::PointingHandCursor);
    edit->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: white; border: 1px solid %1;"
                                       " border-radius: 22px; padding: 10px; }")
                            .arg(cssColor(kMutedText)));
    connect(edit, &QPushButton::clicked, this, &ImageEditDialog::startEditing);
    auto *send = new QPushButton(viewer_texts::kSend.in(m_strings), bar);
    send->setObjectName(QStringLiteral("editorSend"));
    send->setIcon(MaterialIcons::icon("send", 18, Qt::white));
    send->setCursor(Qt::PointingHandCursor);
    send->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none;"
                                       " border-radius: 22px; padding: 10px; }")
                            .arg(QColor::fromRgba(kPrimaryColor).name()));
    // Send takes the same path as Done, so even a picture without edits is rendered and encoded
    // anew; the original bytes are not handed back.
    connect(send, &QPushButton::clicked, this, [this] { detach(exportCanvas(), kTag); });
    row->addWidget(edit, 1);
    row->addWidget(send, 1);
    return bar;
}

QWidget *ImageEditDialog::buildEditBar() {
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("editorToolBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setStyleSheet(QStringLiteral("QWidget#editorToolBar { background: %1; }").arg(cssColor(kEditBarFill)));
    auto *column = new QVBoxLayout(bar);
    column->setContentsMargins(0, 4, 0, kBarPadding);
    column->setSpacing(4);
    m_filterStrip = new FilterStrip(m_strings);
    m_filterStrip->onChosen = [this](int index) { chooseFilter(index); };
    auto *scroller = m_filterScroller = new QScrollArea(bar);
    scroller->setObjectName(QStringLiteral("filterStripScroller"));
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setFixedHeight(FilterStrip::kHeight);
    scroller->setAlignment(Qt::AlignHCenter);
    scroller->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    // The scroll area takes ownership of the strip, which was made without a parent. It does not
    // resize its widget by default, so the strip keeps its full width, scrolling when space is
    // short and centred when there is more.
    scroller->setWidget(m_filterStrip);
    column->addWidget(scroller);
    auto *row = new QHBoxLayout;
    for (const ToolEntry &entry : kToolEntries) {
        auto *button = iconButton(entry.icon, entry.label.in(m_strings), bar);
        button->setObjectName(QStringLiteral("editorTool_") + QString::fromLatin1(entry.icon));
        row->addStretch();
        row->addWidget(button);
        m_toolButtons.append(button);
        if (entry.tool) {
            connect(button, &QToolButton::clicked, this, [this, tool = *entry.tool] { selectTool(tool); });
        } else if (QLatin1String(entry.icon) == QLatin1String("rotate_right")) {
            connect(button, &QToolButton::clicked, this, &ImageEditDialog::rotate);
        } else {
            connect(button, &QToolButton::clicked, this, &ImageEditDialog::resetEdits);
        }
    }
    row->addStretch();
    column->addLayout(row);
    return bar;
}

// The job captures the bytes and not the dialog, which may be closed while decoding runs.
QCoro::Task<void> ImageEditDialog::decode(QByteArray original) {
    QPointer self(this);
    // Scaling a camera photo down for the screen takes longer than a frame:
    // it is done beside the decoding.
    auto job = [original] {
        QImage picture = decodeFirstFrame(original);
        QImage shown = picture.isNull() ? QImage() : displayCopy(picture);
        return std::make_pair(std::move(picture), std::move(shown));
    };
    auto pictures = co_await runInBackground(std::move(job));
    if (!self) co_return;
    if (pictures.first.isNull()) {
        qDebug().noquote() << kTag << "the picked image could not be decoded";
        showCannotOpen();
        co_return;
    }
    // Three pictures with separate roles: m_decoded stays unfiltered as the source for every
    // filter, m_exportPicture is the full-size one that gets rendered, and m_display is the
    // smaller one on the canvas. Without a filter the first two are the same image.
    m_decoded = std::move(pictures.first);
    m_exportPicture = m_decoded;
    m_display = std::move(pictures.second);
    m_canvas->setPicture(m_display);
    refreshChrome();
}

// Sets the flag before refreshing, because refreshChrome() reads it to replace the spinner with
// the message.
void ImageEditDialog::showCannotOpen() {
    m_cannotOpen = true;
    m_message->setText(viewer_texts::kCannotOpenImage.in(m_strings));
    refreshChrome();
}

QList<QImage> ImageEditDialog::filterThumbnails() const {
    return m_filterStrip->thumbnails();
}

void ImageEditDialog::startEditing() {
    if (!isDecoded()) return;
    m_editing = true;
    m_canvas->setEditing(true);
    refreshChrome();
}

void ImageEditDialog::selectTool(EditTool tool) {
    m_state.tool = tool;
    // Thumbnails are made when the filter tool is first opened. The strip is hidden until then, so
    // no choice from it has changed m_display yet and they start from the unfiltered picture.
    if (tool == EditTool::filter && m_filterStrip->thumbnails().isEmpty()) detach(makeThumbnails(), kTag);
    edited();
}

void ImageEditDialog::rotate() {
    m_state.rotate();
    edited();
}

// Whether a filter was set has to be read before the reset. Only then do the pictures need another
// pass, which works from the state the reset leaves; otherwise the full-size work is spared.
void ImageEditDialog::resetEdits() {
    const bool hadFilter = m_state.filter.has_value();
    m_state.resetEdits();
    if (hadFilter) detach(applyFilter(++m_filterGeneration), kTag);
    edited();
}

// An index out of range or the filter already set changes nothing. The second check avoids sending
// the whole picture through the same matrix again.
void ImageEditDialog::chooseFilter(int index) {
    const QList<FilterItem> &filters = editFilters();
    if (index < 0 || index >= filters.size()) return;
    if (listEquals(m_state.filter, filters[index].matrix)) return;
    m_state.filter = filters[index].matrix;
    detach(applyFilter(++m_filterGeneration), kTag);
    edited();
}

// Each run carries the number it was started with. If filter A starts as 1 and B as 2, and A
// finishes last, 1 no longer equals m_filterGeneration and A's pictures are dropped, so the latest
// choice wins whatever the order of completion.
QCoro::Task<void> ImageEditDialog::applyFilter(quint64 generation) {
    QPointer self(this);
    const auto matrix = m_state.filter;
    // Starts from the unfiltered picture rather than the one on show, so choosing one filter after
    // another replaces the effect instead of stacking it.
    const QImage whole = m_decoded;
    // The whole picture and its screen copy pass the matrix once per choice.
    // The screen copy is premultiplied here: painted as it comes out of the
    // matrix, every frame of the canvas would convert it again.
    auto job = [whole, matrix] {
        return std::make_pair(colorFiltered(whole, matrix), colorFiltered(displayCopy(whole), matrix).convertToFormat(
                                                                QImage::Format_ARGB32_Premultiplied));
    };
    auto filtered = co_await runInBackground(std::move(job));
    if (!self || generation != m_filterGeneration) co_return;
    m_exportPicture = std::move(filtered.first);
    m_display = std::move(filtered.second);
    m_canvas->setPicture(m_display);
}

// The picture and the pixel ratio are read here, before the job, which must not touch the widget
// from another thread. The base is cropped once and filtered per entry, in the order of
// editFilters() that the strip relies on to match thumbnails by index.
QCoro::Task<void> ImageEditDialog::makeThumbnails() {
    QPointer self(this);
    const QImage picture = m_display;
    const qreal ratio = devicePixelRatioF();
    auto job = [picture, ratio] {
        const QImage base = thumbnailBase(picture, ratio);
        QList<QImage> thumbnails;
        for (const FilterItem &filter : editFilters()) thumbnails.append(colorFiltered(base, filter.matrix));
        return thumbnails;
    };
    auto thumbnails = co_await runInBackground(std::move(job));
    if (!self) co_return;
    m_filterStrip->setThumbnails(std::move(thumbnails));
}

QCoro::Task<void> ImageEditDialog::exportCanvas() {
    // Nothing to export yet, an export already running, or a dialog that has given its answer: a
    // second click on Done or Send starts no second job.
    if (!isDecoded() || m_exporting || m_finished) co_return;
    m_exporting = true;
    QPointer self(this);
    EditCanvasScene scene = m_canvas->scene();
    // The canvas paints the screen copy; the export swaps in the full-size picture. Strokes and
    // texts are in canvas coordinates and stay in place, while render() takes its resolution from
    // the picture: in the 300 × 300 viewport at scale 1, a 4000 × 3000 picture yields 3000 × 3000
    // before the size limit, its 2560 × 1920 copy only 1920 × 1920.
    scene.picture = m_exportPicture;
    auto encoder = m_encoder;
    // Larger than the send path keeps would only be shrunk again there.
    auto job = [scene, encoder] {
        const QImage canvas = scene.render(MediaOptimizer::kMaxImageSide);
        return canvas.isNull() ? QByteArray() : encoder(canvas);
    };
    QByteArray png;
    // An exception leaves png empty, so it ends in the same failure branch as a null render or a
    // failed encoding.
    try {
        png = co_await runInBackground(std::move(job));
    } catch (const std::exception &error) {
        qDebug().noquote() << kTag << "the edited photo could not be rendered:" << error.what();
    }
    // The dialog may have been closed during the render, so this check comes before the first use
    // of a member.
    if (!self) co_return;
    m_exporting = false;
    if (png.isEmpty()) {
        // Sending the unedited picture would undo a crop or a scribble meant
        // to hide something: nothing is sent.
        if (m_overlays) {
            Snackbar notice;
            notice.text = viewer_texts::kEditFailed.in(m_strings);
            // Shown by the overlay host and not by this dialog, which is about to close.
            m_overlays->showSnackbar(notice);
        }
        finish(std::nullopt);
        co_return;
    }
    finish(std::move(png));
}

QCoro::Task<void> ImageEditDialog::addText(QPointF at) {
    if (!m_overlays) co_return;
    QPointer self(this);
    // Shared with the insert handler, because the answer is read after the text dialog has closed.
    // It stays empty on Cancel.
    auto answer = std::make_shared<std::optional<QString>>();
    auto *dialog = new AlertDialog(viewer_texts::kInsertText.in(m_strings), m_typography);
    auto *field = new QLineEdit(dialog);
    field->setObjectName(QStringLiteral("insertTextField"));
    field->setPlaceholderText(viewer_texts::kWriteSomething.in(m_strings));
    dialog->content()->addWidget(field);
    connect(dialog->addTextButton(viewer_texts::kCancel.in(m_strings)), &QPushButton::clicked, dialog,
            &AlertDialog::dismiss);
    // The answer is stored before dismissing, since closing is what lets the waiting coroutine go
    // on and read it. The button and the Enter key share this handler.
    auto insert = [dialog, field, answer] {
        *answer = field->text().trimmed();
        dialog->dismiss();
    };
    connect(dialog->addTextButton(viewer_texts::kInsert.in(m_strings)), &QPushButton::clicked, dialog, insert);
    connect(field, &QLineEdit::returnPressed, dialog, insert);
    QPointer<Overlay> overlay = dialog->showIn(*m_overlays);
    if (overlay) overlay->frame()->setStyleSheet(QStringLiteral("QFrame { background-color: %1; border-radius: %2px; }")
                                                      .arg(QColor::fromRgba(kTextDialogFill).name())
                                                      .arg(kDialogRadius));
    field->setFocus();
    co_await overlayClosed(overlay);
    // Cancelled, or nothing but spaces, which trimming turns into an empty text: no annotation is
    // added.
    if (!self || !*answer || (*answer)->isEmpty()) co_return;
    // The clicked point becomes the text's top left corner, as annotationRect() places it.
    // Appended last, it is painted over the older texts and found first by annotationAt().
    m_state.annotations.append(TextAnnotation{**answer, at});
    edited();
}

// Runs after the dialog's own changes and, as the canvas's onEdited, after those made with the
// pointer. The layout is redone each time because an edit can switch between the crop and the free
// viewport.
void ImageEditDialog::edited() {
    refreshChrome();
    layoutCanvas();
    m_canvas->update();
}

// Derives what is visible from the current state alone, so it can be called after any change and
// in any number. Before the picture is there, either the spinner or the error message shows, never
// both.
void ImageEditDialog::refreshChrome() {
    const bool decoded = isDecoded();
    m_title->setText((m_editing ? viewer_texts::kEditPhoto : viewer_texts::kPreview).in(m_strings));
    m_title->setVisible(decoded);
    // Page 1 is the editing page in both stacks, the Done button here and the tool bar below; page
    // 0 belongs to the preview.
    m_headerEnd->setCurrentIndex(m_editing ? 1 : 0);
    m_bottom->setVisible(decoded);
    m_bottom->setCurrentIndex(m_editing ? 1 : 0);
    m_canvas->setVisible(decoded);
    m_spinner->setVisible(!decoded && !m_cannotOpen);
    m_message->setVisible(m_cannotOpen);
    m_filterScroller->setVisible(m_state.tool == EditTool::filter);
    m_filterStrip->setSelected(m_state.filter);
    for (int i = 0; i < m_toolButtons.size(); ++i) {
        const auto &entry = kToolEntries[i];
        const bool selected = entry.tool && *entry.tool == m_state.tool;
        // The colour is part of the icon, so a change of tool means setting the icons again.
        m_toolButtons[i]->setIcon(
            MaterialIcons::icon(entry.icon, kIconSize, selected ? QColor::fromRgba(kPrimaryColor) : QColor(Qt::white)));
    }
}

// The crop viewport is a fixed square; the free one takes the area's width and at most 55 % of the
// window's height. In a window 800 high with an area 700 high, the canvas is 440 high and starts
// (700 - 440) / 2 = 130 below the area's top.
void ImageEditDialog::layoutCanvas() {
    const QSize area = m_canvasArea->size();
    QSize canvas;
    if (m_state.showsCropViewport()) {
        const int side = int(EditCanvasScene::kCropSide);
        canvas = QSize(side, side);
    } else {
        const int top = window() ? window()->height() : height();
        canvas = QSize(area.width(), std::min(area.height(), int(top * kFreeViewportHeightShare)));
    }
    m_canvas->setGeometry(QRect(QPoint((area.width() - canvas.width()) / 2, (area.height() - canvas.height()) / 2), canvas));
}

// The spinner and the message are in no layout and are placed by hand. The message begins below
// the header, so it does not cover the close button.
void ImageEditDialog::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    m_spinner->move((width() - m_spinner->width()) / 2, (height() - m_spinner->height()) / 2);
    m_message->setGeometry(rect().adjusted(24, kHeaderHeight, -24, 0));
    layoutCanvas();
}

bool ImageEditDialog::eventFilter(QObject *watched, QEvent *event) {
    // The area can change size while the dialog does not, as when the filter strip appears and
    // takes height from it; resizeEvent() would miss that. The event is only observed and still
    // reaches the area.
    if (watched == m_canvasArea && event->type() == QEvent::Resize) layoutCanvas();
    return QWidget::eventFilter(watched, event);
}

// The first answer counts. If the user closes the dialog while an export is running, a result
// arriving later is ignored. The flag is set before the callback, so a call back into finish()
// from there does nothing.
void ImageEditDialog::finish(std::optional<QByteArray> result) {
    if (m_finished) return;
    m_finished = true;
    if (onClose) onClose(std::move(result));
}

} // namespace velorin
