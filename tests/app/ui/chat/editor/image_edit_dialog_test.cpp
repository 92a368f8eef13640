/*
 * Tests the chat's photo editor in two layers. The first tests check the colour filters and the
 * edit state as plain values, with no window. The rest run the real dialog in a fixture: open
 * hands it encoded bytes and waits for decoding, the test then presses buttons, drags on the
 * canvas or changes the state directly, and the close callback stores the outcome in closed and
 * result. Where a picture comes back, its PNG is decoded and compared with pixels worked out in
 * the test. Those two fields are shared, so a test that opens several dialogs must discard each
 * before the next.
 */
#include "core/utils/async.h"
#include "support/overlay_fixture.h"
#include "support/pixel_colours.h"
#include "support/screenshot.h"
#include "support/sharpness.h"
#include "support/size_text.h"
#include "support/shown_overlays.h"
#include "support/wait_for.h"
#include "ui/chat/editor/edit_canvas_scene.h"
#include "ui/chat/editor/filter_strip.h"
#include "ui/chat/editor/image_edit_canvas.h"
#include "ui/chat/editor/image_edit_dialog.h"
#include "ui/chat/editor/image_edit_model.h"
#include "ui/components/overlay.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace velorin {
namespace {

using namespace std::chrono_literals;

// Finds the filter by its name in editFilters() and runs a single-pixel image through it. An
// unknown name records a test failure and returns 0, transparent black, which also fails the
// comparison with an opaque expected colour.
QRgb throughFilter(const QString &name, QRgb pixel) {
    for (const FilterItem &filter : editFilters()) {
        if (filter.name != name) continue;
        QImage image(1, 1, QImage::Format_ARGB32);
        image.setPixel(0, 0, pixel);
        return colorFiltered(image, filter.matrix).pixel(0, 0);
    }
    ADD_FAILURE() << "no filter " << name.toStdString();
    return 0;
}

// The expected values also fix the rounding: sepia's 192.64, 171.57 and 133.63 must become 193,
// 172 and 134, where cutting off the fraction would give 192, 171 and 133.
TEST(ImageEditFilters, TheFourMatricesTurnAKnownPixelIntoTheirValuesClampedTo255) {
    const QRgb pixel = qRgba(100, 150, 201, 255);
    const struct {
        const char *name;
        QRgb expected;
    } cases[] = {
        // 0.2126·100 + 0.7152·150 + 0.0722·201 = 143.05 on all three.
        {"B&W", qRgba(143, 143, 143, 255)},
        // 192.64, 171.57, 133.63
        {"Sepia", qRgba(193, 172, 134, 255)},
        // 1.2·100 − 10, 1.2·150, 1.2·201 + 30 = 271.2 → 255
        {"Cold", qRgba(110, 180, 255, 255)},
        // 100 + 30, 150, 201 − 10
        {"Warm", qRgba(130, 150, 191, 255)},
        {"Původní", pixel},
    };
    // The names go through fromUtf8 because one of them has letters outside ASCII.
    for (const auto &c : cases) EXPECT_EQ(throughFilter(QString::fromUtf8(c.name), pixel), c.expected) << c.name;
    EXPECT_EQ(editFilters().size(), 5);
    // The first entry has no matrix, so the unfiltered picture is stored as an empty optional
    // rather than as an identity matrix.
    EXPECT_FALSE(editFilters()[0].matrix);
}

// Both mixed orders of a matrix and none are tried, because a comparison that reads the numbers of
// one side must first check that the other side has any.
TEST(ImageEditFilters, ListEqualsHoldsForTwoNonesOrTheSameNumbersOnly) {
    const auto sepia = editFilters()[2].matrix;
    EXPECT_TRUE(listEquals(std::nullopt, std::nullopt));
    EXPECT_TRUE(listEquals(sepia, editFilters()[2].matrix));
    EXPECT_FALSE(listEquals(sepia, std::nullopt));
    EXPECT_FALSE(listEquals(std::nullopt, sepia));
    EXPECT_FALSE(listEquals(sepia, editFilters()[3].matrix));
}

// The scale and offset passed to updateCropGesture count from the start of the gesture, not from
// the previous update. They are combined with the values that beginCropGesture found, so a begin
// has to come before each new gesture.
TEST(ImageEditState, CropGesturesClampTheScaleAndEachStartsFromWhatTheLastLeft) {
    ImageEditState state;
    state.tool = EditTool::crop;
    // Choosing the crop tool is not enough: the crop viewport appears once there is also a
    // transform, as after the update below.
    EXPECT_FALSE(state.showsCropViewport());
    state.beginCropGesture();
    state.updateCropGesture(0.01, QPointF(10, 5), 0);
    EXPECT_DOUBLE_EQ(state.scale, 0.3);
    EXPECT_TRUE(state.showsCropViewport());
    state.updateCropGesture(100, QPointF(20, 5), 0);
    EXPECT_DOUBLE_EQ(state.scale, 6.0);
    // The offset is (20, 5) and not (30, 10), since the second update replaces the first one's
    // offset instead of adding to it.
    EXPECT_EQ(state.offset, QPointF(20, 5));

    // Leaves the scale at 0.5 for the next gesture, whose factor 2 then gives 0.5 · 2 = 1.0, and
    // whose offset (1, 1) adds to (20, 5) to give (21, 6).
    state.updateCropGesture(0.5, QPointF(20, 5), 0);
    state.beginCropGesture();
    // A gesture's angle comes in radians, while the state keeps its rotation in degrees.
    state.updateCropGesture(2, QPointF(1, 1), -30 * 3.14159265 / 180);
    EXPECT_DOUBLE_EQ(state.scale, 1.0);
    EXPECT_EQ(state.offset, QPointF(21, 6));
    EXPECT_NEAR(state.rotation, -30, 1e-9);
    // A quarter turn adds to whatever angle the gesture left: −30 + 90 = 60.
    state.rotate();
    EXPECT_NEAR(state.rotation, 60, 1e-9);

    // Another tool hides the crop viewport but leaves the transform in place, so the two questions
    // get different answers here.
    state.tool = EditTool::draw;
    EXPECT_FALSE(state.showsCropViewport());
    EXPECT_TRUE(state.hasCropTransform());
    state.resetEdits();
    EXPECT_FALSE(state.hasCropTransform());
    EXPECT_EQ(state.tool, EditTool::draw);
}

// The rotation wraps at a full turn: 270 + 90 reads as 0 again, not 360, so a picture turned all
// the way round counts as unturned.
TEST(ImageEditState, FourQuarterTurnsComeBackToZeroAndToolsReadAsTheirNames) {
    ImageEditState state;
    for (double expected : {90.0, 180.0, 270.0, 0.0}) {
        state.rotate();
        EXPECT_DOUBLE_EQ(state.rotation, expected);
    }
    EXPECT_EQ(editToolText(EditTool::filter), QStringLiteral("EditTool.filter"));
    EXPECT_EQ(editToolText(EditTool::draw), QStringLiteral("EditTool.draw"));
}

// The window of a laptop: its canvas is far smaller than a camera photo.
constexpr QSize kWindow(1400, 900);

// Compresses the image in memory, because the dialog takes a file's bytes and decodes them itself.
QByteArray encoded(const QImage &image, const char *format = "PNG") {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QImage flat(QSize size, QColor colour) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// Shrunk, a flat quarter keeps its colour within this far of each channel.
constexpr int kShrunkFlat = 3;
// Four flat quarters, so the whole picture and its orientation can be read
// at any size.
const QRgb kQuarters[] = {qRgb(220, 40, 40), qRgb(40, 200, 40), qRgb(40, 40, 220), qRgb(230, 200, 30)};
// The right and bottom parts take what halving leaves over: a width of 5 splits into 2 and 3. This
// matters because a new QImage holds uninitialised pixels, so an uncovered column would have
// random colours.
QImage quarters(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    const int w = size.width() / 2, h = size.height() / 2;
    painter.fillRect(0, 0, w, h, QColor::fromRgb(kQuarters[0]));
    painter.fillRect(w, 0, size.width() - w, h, QColor::fromRgb(kQuarters[1]));
    painter.fillRect(0, h, w, size.height() - h, QColor::fromRgb(kQuarters[2]));
    painter.fillRect(w, h, size.width() - w, size.height() - h, QColor::fromRgb(kQuarters[3]));
    return image;
}

// The pixels of `image` that differ from `expected` (compared as opaque
// colours), or -1 when the sizes differ.
qsizetype differingPixels(const QImage &image, const QImage &expected) {
    // A count of −1 keeps a wrong size from passing as 0 differences, and it also keeps the loops
    // below from reading outside the smaller image.
    if (image.size() != expected.size()) return -1;
    // In one common format the whole value can be compared, alpha included, so a translucent pixel
    // differs from an opaque one of the same colour.
    const QImage a = image.convertToFormat(QImage::Format_ARGB32);
    const QImage b = expected.convertToFormat(QImage::Format_ARGB32);
    qsizetype differing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) differing += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
    return differing;
}

// The share of pixels whose alpha is exactly 255; a single translucent pixel brings it below 1.0.
// For an empty image it is 0/0, which is not a number and so fails a comparison with 1.0.
double opaqueShare(const QImage &image) {
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    qsizetype opaque = 0;
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x) opaque += qAlpha(argb.pixel(x, y)) == 255 ? 1 : 0;
    return double(opaque) / (qsizetype(argb.width()) * argb.height());
}

// Holds the window and what the dialog reported on closing. The usual course is open, some input,
// waitClosed, then a look at result.
class ImageEditDialogTest : public test::OverlayFixture {
protected:
    ImageEditDialogTest() : test::OverlayFixture(kWindow) {}

    static QByteArray picture(QSize size, QColor colour, const char *format = "PNG") {
        return encoded(flat(size, colour), format);
    }

    // Returns once decoding has ended either way, so the caller has to check isDecoded or
    // cannotOpen. The dialog is a child of root, unless discard deletes it sooner.
    ImageEditDialog *open(const QByteArray &bytes) {
        auto *dialog = new ImageEditDialog(bytes, &host, typo(), AppLocalizationsEn(), &root);
        dialog->setGeometry(root.rect());
        // result stays empty both before closing and after closing with nothing to send; closed
        // tells the two apart.
        dialog->onClose = [this](std::optional<QByteArray> bytes) {
            closed = true;
            result = std::move(bytes);
        };
        // With no delay, a held press counts as long as soon as the event loop runs, so no test
        // has to sleep.
        dialog->canvas()->setLongPressDelay(0ms);
        dialog->show();
        test::waitUntil([dialog] { return dialog->isDecoded() || dialog->cannotOpen(); });
        QCoreApplication::processEvents();
        return dialog;
    }

    // An ASSERT in a helper leaves the helper and not the test, so callers go on after a timeout
    // and check result themselves before reading it.
    void waitClosed() { ASSERT_TRUE(test::waitUntil([this] { return closed; })); }

    // What Send gives for `bytes` opened untouched.
    QImage sentUntouched(const QByteArray &bytes) {
        auto *dialog = open(bytes);
        EXPECT_TRUE(dialog->isDecoded());
        dialog->findChild<QPushButton *>(QStringLiteral("editorSend"))->click();
        waitClosed();
        // Without a result this is a null image, so the caller's size check fails instead of the
        // dereference.
        const QImage sent = result ? decoded(*result) : QImage();
        discard(dialog);
        return sent;
    }

    // Done with `dialog`: the next one opens afresh.
    void discard(ImageEditDialog *dialog) {
        delete dialog;
        // Left at true, this would make the next waitClosed return at once, before the new dialog
        // has finished.
        closed = false;
        result.reset();
    }

    static QImage decoded(const QByteArray &png) { return QImage::fromData(png, "PNG"); }

    bool closed = false;
    std::optional<QByteArray> result;
};

// Send without an edit gives the picture at its own resolution, whatever the
// canvas's size: every pixel of a picture the send path keeps whole, a
// camera photo shrunk only to the send path's longer side, and no band of
// the canvas the picture does not cover.
TEST_F(ImageEditDialogTest, SendWithoutEditsGivesThePictureAtItsOwnResolutionOpaqueAndWithoutBands) {
    // One-pixel stripes show any resampling, since blending two neighbours turns black and white
    // into grey. At 2000 pixels the longer side is under 2048, so nothing may be scaled.
    const QImage striped = test::onePixelStripes(QSize(2000, 1250));
    const QByteArray original = encoded(striped);
    auto *dialog = open(original);
    ASSERT_TRUE(dialog->isDecoded());
    EXPECT_EQ(dialog->findChild<QLabel *>(QStringLiteral("editorTitle"))->text(), QStringLiteral("Preview"));
    test::saveScreenshot(&root, QStringLiteral("image_editor_preview"));
    dialog->findChild<QPushButton *>(QStringLiteral("editorSend"))->click();
    waitClosed();
    ASSERT_TRUE(result);
    // A fresh PNG of what the canvas shows, not the picked bytes handed back.
    EXPECT_NE(*result, original);
    const QImage sent = decoded(*result);
    discard(dialog);
    EXPECT_EQ(test::sizeText(sent.size()), "2000 x 1250");
    EXPECT_EQ(differingPixels(sent, striped), 0) << "the stripes did not come through pixel for pixel";
    EXPECT_EQ(opaqueShare(sent), 1.0);

    // The longer side goes to 2048 and the other follows in proportion: 3000 · 2048 / 4000 = 1536,
    // and 1500 · 2048 / 4000 = 768.
    const struct {
        QSize picture;
        QSize expected;
    } cases[] = {
        {QSize(4000, 3000), QSize(2048, 1536)},
        {QSize(1500, 4000), QSize(768, 2048)},
        // A picture smaller than the canvas is not blown up.
        {QSize(400, 100), QSize(400, 100)},
    };
    for (const auto &c : cases) {
        const QImage out = sentUntouched(encoded(quarters(c.picture)));
        EXPECT_EQ(test::sizeText(out.size()), test::sizeText(c.expected)) << c.picture.width() << " x " << c.picture.height();
        EXPECT_EQ(opaqueShare(out), 1.0) << c.picture.width() << " x " << c.picture.height();
        const int w = out.width(), h = out.height();
        // The middle of each quarter is far from the borders where scaling mixes two colours. The
        // order matches kQuarters: top left, top right, bottom left, bottom right.
        const QPoint middles[] = {{w / 4, h / 4}, {w * 3 / 4, h / 4}, {w / 4, h * 3 / 4}, {w * 3 / 4, h * 3 / 4}};
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE(test::nearColour(out.pixel(middles[i]), kQuarters[i], kShrunkFlat))
                << c.picture.width() << " x " << c.picture.height() << " quarter " << i;
    }
}

// Shrunk to the send path's size, one-pixel stripes average to an even
// grey: no pixel is skipped, which would leave bands of black and white.
TEST_F(ImageEditDialogTest, ACameraPhotoShrinksEvenlyWithoutMoire) {
    const QImage sent =
        sentUntouched(encoded(test::onePixelStripes(QSize(4000, 2500)))).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(test::sizeText(sent.size()), "2048 x 1280");
    // Each starts at the opposite end of the range, so the first pixel read sets both.
    int darkest = 255, lightest = 0;
    // The outermost columns are skipped, because a scaler has no neighbours beyond the edge to
    // average with.
    for (int x = 1; x + 1 < sent.width(); ++x) {
        const int grey = qGray(sent.pixel(x, sent.height() / 2));
        darkest = std::min(darkest, grey);
        lightest = std::max(lightest, grey);
    }
    // The limits lie 27.5 to either side of the middle grey 127.5. Columns taken over unblended
    // would be 0 or 255, far outside them.
    EXPECT_GE(darkest, 100);
    EXPECT_LE(lightest, 155);
}

TEST_F(ImageEditDialogTest, ALineAndATextLandOnThePicturesOwnPixelsAndKeepTheirPlaceAcrossViewports) {
    const QSize size(2000, 1250);
    auto *dialog = open(picture(size, Qt::white));
    dialog->findChild<QPushButton *>(QStringLiteral("editorEdit"))->click();
    EXPECT_TRUE(dialog->isEditing());
    EXPECT_EQ(dialog->findChild<QLabel *>(QStringLiteral("editorTitle"))->text(), QStringLiteral("Edit photo"));
    ImageEditCanvas *canvas = dialog->canvas();
    // The numbers further down rest on this exact size, so the test stops here if the layout gives
    // another.
    ASSERT_EQ(canvas->size(), QSize(1400, 495)) << "not the free viewport of the window";
    // With this canvas the line runs from (640, 247) to (760, 247).
    const QPoint a(canvas->width() / 2 - 60, canvas->height() / 2);
    const QPoint b(canvas->width() / 2 + 60, canvas->height() / 2);
    test::mousePress(canvas, a);
    test::mouseMove(canvas, a + QPoint(30, 0));
    test::mouseMove(canvas, b);
    test::mouseRelease(canvas, b);
    // A press without a move leaves a stroke of one point: kept, not drawn.
    test::mousePress(canvas, QPoint(5, 5));
    test::mouseRelease(canvas, QPoint(5, 5));
    ASSERT_EQ(dialog->state().strokes.size(), 2);
    EXPECT_EQ(dialog->state().strokes[0].points.first(), QPointF(a));
    EXPECT_EQ(dialog->state().strokes[1].points.size(), 1);
    const TextAnnotation text{QStringLiteral("Hi"), QPointF(620, 320)};
    dialog->state().annotations.append(text);
    // The text was put straight into the state, past the dialog, so the canvas has to be told to
    // repaint.
    dialog->canvas()->update();
    test::saveScreenshot(&root, QStringLiteral("image_editor_drawn"));

    // The crop viewport and back: the stroke stays where it was drawn.
    dialog->selectTool(EditTool::crop);
    dialog->rotate();
    // The quarter turn is a crop transform, and together with the crop tool it switches the canvas
    // to the 300-point square.
    EXPECT_EQ(dialog->canvas()->size(), QSize(300, 300));
    test::saveScreenshot(&root, QStringLiteral("image_editor_crop_viewport"));
    dialog->selectTool(EditTool::draw);
    // Strokes are kept in points of the free viewport and are not rewritten when the canvas
    // changes its size.
    EXPECT_EQ(dialog->state().strokes[0].points.first(), QPointF(a));
    EXPECT_DOUBLE_EQ(dialog->state().rotation, 90);

    dialog->findChild<QPushButton *>(QStringLiteral("editorDone"))->click();
    waitClosed();
    ASSERT_TRUE(result);
    const QImage png = decoded(*result).convertToFormat(QImage::Format_ARGB32);
    // Fitted, the picture shows 792 × 495 points; turned, it stands 495
    // wide and higher than the canvas, whose 495 high middle shows 1250 ×
    // 1250 of its pixels.
    const double pixelsPerPoint = 2000.0 / 792;
    // The turned picture is 495 points wide and centred, so its left edge lies at (1400 − 495) / 2
    // = 452.5 points.
    const QPointF shown((1400 - 495) / 2.0, 0);
    ASSERT_EQ(test::sizeText(png.size()), "1250 x 1250");
    // A canvas point lies on the picture's pixel that the screen shows there.
    const auto onPicture = [&](QPointF at) { return ((at - shown) * pixelsPerPoint).toPoint(); };
    // The line's middle (700, 247) is 247.5 points right of that edge; times 2000 / 792 ≈ 2.525
    // this is pixel (625, 624).
    const QPoint middle = onPicture(QPointF(a + b) / 2);
    EXPECT_EQ(png.pixel(middle), kEditMarkColor);
    // The 4-point line is as thick on the picture as it shows on it.
    int thickness = 0;
    // Counting down a column measures the thickness, as the line is still horizontal: the picture
    // was turned, the drawing was not. About 4 · 2.525 = 10.1 pixels are due, and blended edge
    // pixels do not match the mark's exact colour, hence the tolerance.
    for (int y = 0; y < png.height(); ++y) thickness += png.pixel(middle.x(), y) == kEditMarkColor ? 1 : 0;
    EXPECT_NEAR(thickness, 4 * pixelsPerPoint, 2);
    // Six points down are 15 pixels, well past the line's half thickness of about 5, so the white
    // picture must show.
    EXPECT_EQ(png.pixel(middle + QPoint(0, int(6 * pixelsPerPoint))), qRgb(255, 255, 255));
    // The text's red lies within its place on the picture, none beside it.
    const QRectF place = EditCanvasScene::annotationRect(text);
    const QRect onPng(onPicture(place.topLeft()), onPicture(place.bottomRight()));
    const auto redIn = [&](QRect area) {
        int red = 0;
        // QRect's bottom and right are the last row and column inside it, so the loops include
        // them.
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) red += png.pixel(x, y) == kEditMarkColor ? 1 : 0;
        return red;
    };
    EXPECT_GT(redIn(onPng), 0);
    // The same area moved right by its own width and a gap of int(8 · 2.525) = 20 pixels. Red
    // there would mean the text was drawn too large or in the wrong place.
    EXPECT_EQ(redIn(onPng.translated(onPng.width() + int(8 * pixelsPerPoint), 0)), 0);
}

TEST_F(ImageEditDialogTest, TurnsByQuartersGiveThePictureTurnedPixelForPixel) {
    QImage square = quarters(QSize(400, 400));
    // One black pixel marks the corner: its new place gives the direction of the turn, and scaling
    // would blur it.
    square.setPixel(0, 0, qRgb(0, 0, 0));
    // A clockwise quarter takes the top left pixel of a 400-pixel square to (399, 0), the next to
    // (399, 399), the third to (0, 399).
    const struct {
        int quarters;
        QPoint corner;
    } cases[] = {{1, QPoint(399, 0)}, {2, QPoint(399, 399)}, {3, QPoint(0, 399)}};
    for (const auto &c : cases) {
        auto *dialog = open(encoded(square));
        dialog->startEditing();
        for (int i = 0; i < c.quarters; ++i) dialog->rotate();
        // Turning without the crop tool keeps the free viewport, although the state now has a
        // transform.
        EXPECT_EQ(dialog->canvas()->size().height(), 495) << "not the free viewport";
        if (c.quarters == 1) test::saveScreenshot(&root, QStringLiteral("image_editor_turned"));
        // The export's outcome is not read here; it arrives through onClose, which waitClosed
        // waits for.
        detach(dialog->exportCanvas(), "[test]");
        waitClosed();
        ASSERT_TRUE(result);
        const QImage sent = decoded(*result);
        // Turning by multiples of 90 degrees only moves pixels, so Qt's own rotation serves as an
        // exact reference.
        EXPECT_EQ(differingPixels(sent, square.transformed(QTransform().rotate(90 * c.quarters))), 0)
            << c.quarters << " quarters";
        EXPECT_EQ(sent.pixel(c.corner), qRgb(0, 0, 0)) << "the top left corner did not turn with " << c.quarters;
        discard(dialog);
    }
}

// The crop square is the picture's pixels under it: as many as the picture
// has there, moved with the drag.
TEST_F(ImageEditDialogTest, DoneInTheCropViewportGivesTheSquareAtThePicturesResolution) {
    const QSize size(2000, 1250);
    const QImage striped = test::onePixelStripes(size);
    auto *dialog = open(encoded(striped));
    dialog->startEditing();
    dialog->selectTool(EditTool::crop);
    // Nothing has been moved yet, so the crop tool still works on the free viewport; the drag
    // below brings the square.
    EXPECT_NE(dialog->canvas()->size(), QSize(300, 300));
    test::saveScreenshot(&root, QStringLiteral("image_editor_crop_frame"));
    ImageEditCanvas *canvas = dialog->canvas();
    // 12 points to the right: 50 of the picture's pixels, which is 1250 high
    // over the square's 300.
    test::mousePress(canvas, QPoint(100, 100));
    test::mouseMove(canvas, QPoint(112, 100));
    test::mouseRelease(canvas, QPoint(112, 100));
    EXPECT_EQ(dialog->state().offset, QPointF(12, 0));
    EXPECT_EQ(dialog->canvas()->size(), QSize(300, 300));
    detach(dialog->exportCanvas(), "[test]");
    waitClosed();
    ASSERT_TRUE(result);
    const QImage sent = decoded(*result);
    EXPECT_EQ(test::sizeText(sent.size()), "1250 x 1250");
    // The square's middle showed the picture's middle column; 50 pixels left of it now.
    EXPECT_EQ(differingPixels(sent, striped.copy((2000 - 1250) / 2 - 50, 0, 1250, 1250)), 0);
}

TEST_F(ImageEditDialogTest, AFailedRenderSaysSoAndClosesWithNothingToSend) {
    auto *dialog = open(picture(QSize(200, 200), Qt::red));
    // An encoder that returns no bytes stands for a failed render. The dialog must still close,
    // with an empty result and a notice in the overlay host.
    dialog->setEncoder([](const QImage &) { return QByteArray(); });
    dialog->findChild<QPushButton *>(QStringLiteral("editorSend"))->click();
    waitClosed();
    EXPECT_FALSE(result);
    EXPECT_EQ(test::shownNotice(host), QStringLiteral("The edited photo could not be created."));
}

TEST_F(ImageEditDialogTest, AnImageThatCannotBeDecodedSaysSoAndItsCloseButtonSendsNothing) {
    auto *dialog = open(QByteArray("not a picture at all"));
    ASSERT_TRUE(dialog->cannotOpen());
    auto *message = dialog->findChild<QLabel *>(QStringLiteral("imageEditMessage"));
    EXPECT_TRUE(message->isVisible());
    EXPECT_EQ(message->text(), QStringLiteral("This image cannot be opened."));
    test::saveScreenshot(&root, QStringLiteral("image_editor_cannot_open"));
    // With no picture decoded, an export must do nothing. The events are run before the check so
    // that a queued close would show up.
    detach(dialog->exportCanvas(), "[test]");
    QCoreApplication::processEvents();
    EXPECT_FALSE(closed);
    dialog->findChild<QToolButton *>(QStringLiteral("editorClose"))->click();
    EXPECT_TRUE(closed);
    EXPECT_FALSE(result);
}

TEST_F(ImageEditDialogTest, TextsAreAddedTrimmedNeverEmptyAndALongPressRemovesOne) {
    auto *dialog = open(picture(QSize(600, 600), Qt::white));
    dialog->startEditing();
    dialog->selectTool(EditTool::text);
    // texts is the number of annotations after the step, not the number added by it. Cancel drops
    // what was typed, and blanks count as no text.
    const struct {
        const char *typed;
        bool insert;
        int texts;
    } cases[] = {{"ignored", false, 0}, {"   ", true, 0}, {"  Hello  ", true, 1}};
    for (const auto &c : cases) {
        test::click(dialog->canvas(), QPoint(50, 60));
        QCoreApplication::processEvents();
        // The input dialog belongs to the overlay host and not to the editor, so it is looked up
        // there after the click has been handled.
        QWidget *content = test::topDialogContent(host);
        ASSERT_TRUE(content);
        auto *field = content->findChild<QLineEdit *>(QStringLiteral("insertTextField"));
        ASSERT_TRUE(field);
        EXPECT_EQ(field->placeholderText(), QStringLiteral("Write something..."));
        field->setText(QString::fromUtf8(c.typed));
        const QString button = c.insert ? QStringLiteral("Insert") : QStringLiteral("Cancel");
        // The buttons are told apart by their label, so this depends on the English strings passed
        // in open.
        for (auto *pushButton : content->findChildren<QPushButton *>())
            if (pushButton->text() == button) pushButton->click();
        // The second round handles what the first one queued, so the count below is read after the
        // dialog's answer has arrived.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        EXPECT_EQ(dialog->state().annotations.size(), c.texts) << c.typed;
    }
    ASSERT_EQ(dialog->state().annotations.size(), 1);
    EXPECT_EQ(dialog->state().annotations[0].text, QStringLiteral("Hello"));
    EXPECT_EQ(dialog->state().annotations[0].position, QPointF(50, 60));
    test::saveScreenshot(&root, QStringLiteral("image_editor_text"));

    // Dragged, it moves; held still, it goes.
    test::mousePress(dialog->canvas(), QPoint(60, 70));
    test::mouseMove(dialog->canvas(), QPoint(90, 100));
    test::mouseRelease(dialog->canvas(), QPoint(90, 100));
    EXPECT_EQ(dialog->state().annotations[0].position, QPointF(80, 90));
    test::mousePress(dialog->canvas(), QPoint(90, 100));
    // The long press needs the event loop to run between press and release; without this the press
    // would end before it could count as long.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    test::mouseRelease(dialog->canvas(), QPoint(90, 100));
    EXPECT_TRUE(dialog->state().annotations.isEmpty());
}

TEST_F(ImageEditDialogTest, TheFilterStripStartsOnTheOriginalAndAChoiceFiltersTheExportOnce) {
    auto *dialog = open(picture(QSize(300, 300), QColor(100, 150, 201)));
    dialog->startEditing();
    dialog->selectTool(EditTool::filter);
    // The thumbnails arrive some time after the tool is chosen. A timeout is not checked here, as
    // the size check below then fails.
    test::waitUntil([dialog] { return !dialog->filterThumbnails().isEmpty(); });
    ASSERT_EQ(dialog->filterThumbnails().size(), 5);
    // Each thumbnail is 60 points square, stored in device pixels: on a screen with ratio 2 it is
    // 120 by 120.
    EXPECT_EQ(dialog->filterThumbnails()[0].size(), QSize(60, 60) * root.devicePixelRatioF());
    EXPECT_EQ(dialog->filterThumbnails()[4].pixel(10, 10), qRgb(130, 150, 191));
    EXPECT_FALSE(dialog->state().filter);
    test::saveScreenshot(&root, QStringLiteral("image_editor_filters"));

    auto *strip = dialog->findChild<FilterStrip *>();
    test::click(strip, strip->entryRect(4).center());
    EXPECT_TRUE(listEquals(dialog->state().filter, editFilters()[4].matrix));
    const auto shownPixel = [dialog] {
        const QImage picture = dialog->canvas()->scene().picture;
        return picture.pixel(picture.width() / 2, picture.height() / 2);
    };
    // The canvas gets its filtered picture later than the click, so the test waits for the colour
    // before checking it.
    test::waitUntil([&] { return shownPixel() == qRgb(130, 150, 191); });
    EXPECT_EQ(shownPixel(), qRgb(130, 150, 191));
    detach(dialog->exportCanvas(), "[test]");
    waitClosed();
    ASSERT_TRUE(result);
    const QImage png = decoded(*result);
    // The filter must be applied once: on (100, 150, 201) it gives (130, 150, 191), while a second
    // pass over the shown picture would give (160, 150, 181).
    EXPECT_EQ(png.pixel(png.width() / 2, png.height() / 2), qRgb(130, 150, 191));
}

// Sets a turn, a text and a filter first, so that each check after the reset has something that
// must have been cleared.
TEST_F(ImageEditDialogTest, ResetClearsEveryEditButKeepsTheTool) {
    auto *dialog = open(picture(QSize(300, 300), Qt::white));
    dialog->startEditing();
    dialog->selectTool(EditTool::crop);
    dialog->rotate();
    dialog->state().annotations.append({QStringLiteral("x"), QPointF(1, 1)});
    dialog->chooseFilter(2);
    dialog->findChild<QToolButton *>(QStringLiteral("editorTool_refresh"))->click();
    EXPECT_EQ(dialog->state().tool, EditTool::crop);
    EXPECT_FALSE(dialog->state().hasCropTransform());
    EXPECT_TRUE(dialog->state().annotations.isEmpty());
    EXPECT_FALSE(dialog->state().filter);
    // With the transform gone the canvas leaves the 300-point square, although the crop tool is
    // still selected.
    EXPECT_NE(dialog->canvas()->size(), QSize(300, 300));
}

} // namespace
} // namespace velorin
