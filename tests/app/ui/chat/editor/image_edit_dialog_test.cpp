#include "core/utils/async.h"
#include "support/overlay_fixture.h"
#include "support/screenshot.h"
#include "support/shown_overlays.h"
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
#include <QPushButton>
#include <QThread>
#include <QToolButton>
#include <gtest/gtest.h>

#include <cmath>

namespace velorin {
namespace {

using namespace std::chrono_literals;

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
    for (const auto &c : cases) EXPECT_EQ(throughFilter(QString::fromUtf8(c.name), pixel), c.expected) << c.name;
    EXPECT_EQ(editFilters().size(), 5);
    EXPECT_FALSE(editFilters()[0].matrix);
}

TEST(ImageEditFilters, ListEqualsHoldsForTwoNonesOrTheSameNumbersOnly) {
    const auto sepia = editFilters()[2].matrix;
    EXPECT_TRUE(listEquals(std::nullopt, std::nullopt));
    EXPECT_TRUE(listEquals(sepia, editFilters()[2].matrix));
    EXPECT_FALSE(listEquals(sepia, std::nullopt));
    EXPECT_FALSE(listEquals(std::nullopt, sepia));
    EXPECT_FALSE(listEquals(sepia, editFilters()[3].matrix));
}

TEST(ImageEditState, CropGesturesClampTheScaleAndEachStartsFromWhatTheLastLeft) {
    ImageEditState state;
    state.tool = EditTool::crop;
    EXPECT_FALSE(state.showsCropViewport());
    state.beginCropGesture();
    state.updateCropGesture(0.01, QPointF(10, 5), 0);
    EXPECT_DOUBLE_EQ(state.scale, 0.3);
    EXPECT_TRUE(state.showsCropViewport());
    state.updateCropGesture(100, QPointF(20, 5), 0);
    EXPECT_DOUBLE_EQ(state.scale, 6.0);
    EXPECT_EQ(state.offset, QPointF(20, 5));

    state.updateCropGesture(0.5, QPointF(20, 5), 0);
    state.beginCropGesture();
    state.updateCropGesture(2, QPointF(1, 1), -30 * 3.14159265 / 180);
    EXPECT_DOUBLE_EQ(state.scale, 1.0);
    EXPECT_EQ(state.offset, QPointF(21, 6));
    EXPECT_NEAR(state.rotation, -30, 1e-9);
    state.rotate();
    EXPECT_NEAR(state.rotation, 60, 1e-9);

    state.tool = EditTool::draw;
    EXPECT_FALSE(state.showsCropViewport());
    EXPECT_TRUE(state.hasCropTransform());
    state.resetEdits();
    EXPECT_FALSE(state.hasCropTransform());
    EXPECT_EQ(state.tool, EditTool::draw);
}

TEST(ImageEditState, FourQuarterTurnsComeBackToZeroAndToolsReadAsTheirNames) {
    ImageEditState state;
    for (double expected : {90.0, 180.0, 270.0, 0.0}) {
        state.rotate();
        EXPECT_DOUBLE_EQ(state.rotation, expected);
    }
    EXPECT_EQ(editToolText(EditTool::filter), QStringLiteral("EditTool.filter"));
    EXPECT_EQ(editToolText(EditTool::draw), QStringLiteral("EditTool.draw"));
}

class ImageEditDialogTest : public test::OverlayFixture {
protected:
    static QByteArray picture(QSize size, QColor colour, const char *format = "PNG") {
        QImage image(size, QImage::Format_RGB32);
        image.fill(colour);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, format);
        return bytes;
    }

    ImageEditDialog *open(const QByteArray &bytes) {
        auto *dialog = new ImageEditDialog(bytes, &host, typo(), AppLocalizationsEn(), &root);
        dialog->setGeometry(root.rect());
        dialog->onClose = [this](std::optional<QByteArray> bytes) {
            closed = true;
            result = std::move(bytes);
        };
        dialog->canvas()->setLongPressDelay(0ms);
        dialog->show();
        for (int i = 0; i < 500 && !dialog->isDecoded() && !dialog->cannotOpen(); ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(1);
        }
        QCoreApplication::processEvents();
        return dialog;
    }

    void waitClosed() {
        for (int i = 0; i < 500 && !closed; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(1);
        }
        ASSERT_TRUE(closed);
    }

    static QImage decoded(const QByteArray &png) { return QImage::fromData(png, "PNG"); }

    bool closed = false;
    std::optional<QByteArray> result;
};

TEST_F(ImageEditDialogTest, SendWithoutEditsGivesAFreshPngOfTheCanvasTransparentWherethePictureDoesNotReach) {
    const QByteArray original = picture(QSize(400, 100), Qt::green);
    auto *dialog = open(original);
    ASSERT_TRUE(dialog->isDecoded());
    EXPECT_EQ(dialog->findChild<QLabel *>(QStringLiteral("editorTitle"))->text(), QStringLiteral("Preview"));
    test::saveScreenshot(&root, QStringLiteral("image_editor_preview"));
    const QSize canvas = dialog->canvas()->size();
    dialog->findChild<QPushButton *>(QStringLiteral("editorSend"))->click();
    waitClosed();
    ASSERT_TRUE(result);
    EXPECT_NE(*result, original);
    const QImage png = decoded(*result);
    const qreal ratio = root.devicePixelRatioF();
    EXPECT_EQ(png.size(), canvas * ratio);
    EXPECT_EQ(qAlpha(png.pixel(2, 2)), 0);
    const QRgb middle = png.pixel(png.width() / 2, png.height() / 2);
    EXPECT_EQ(qAlpha(middle), 255);
    EXPECT_EQ(qGreen(middle), 255);
}

TEST_F(ImageEditDialogTest, ALineDrawnInEditModeIsInTheExportAndKeepsItsPlaceAcrossViewports) {
    auto *dialog = open(picture(QSize(600, 600), Qt::white));
    dialog->findChild<QPushButton *>(QStringLiteral("editorEdit"))->click();
    EXPECT_TRUE(dialog->isEditing());
    EXPECT_EQ(dialog->findChild<QLabel *>(QStringLiteral("editorTitle"))->text(), QStringLiteral("Edit photo"));
    ImageEditCanvas *canvas = dialog->canvas();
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
    test::saveScreenshot(&root, QStringLiteral("image_editor_drawn"));

    // The crop viewport and back: the stroke stays where it was drawn.
    dialog->selectTool(EditTool::crop);
    dialog->rotate();
    EXPECT_EQ(dialog->canvas()->size(), QSize(300, 300));
    test::saveScreenshot(&root, QStringLiteral("image_editor_crop_viewport"));
    dialog->selectTool(EditTool::draw);
    EXPECT_EQ(dialog->state().strokes[0].points.first(), QPointF(a));
    EXPECT_DOUBLE_EQ(dialog->state().rotation, 90);

    dialog->findChild<QPushButton *>(QStringLiteral("editorDone"))->click();
    waitClosed();
    ASSERT_TRUE(result);
    const QImage png = decoded(*result).convertToFormat(QImage::Format_ARGB32);
    const QRgb onLine = png.pixel(int((a.x() + b.x()) / 2 * root.devicePixelRatioF()), int(a.y() * root.devicePixelRatioF()));
    EXPECT_EQ(onLine, kEditMarkColor);
}

TEST_F(ImageEditDialogTest, DoneInTheCropViewportGivesASquareOf300TimesThePixelRatio) {
    auto *dialog = open(picture(QSize(800, 400), Qt::blue));
    dialog->startEditing();
    dialog->selectTool(EditTool::crop);
    EXPECT_NE(dialog->canvas()->size(), QSize(300, 300));
    test::saveScreenshot(&root, QStringLiteral("image_editor_crop_frame"));
    ImageEditCanvas *canvas = dialog->canvas();
    test::mousePress(canvas, QPoint(100, 100));
    test::mouseMove(canvas, QPoint(140, 120));
    test::mouseRelease(canvas, QPoint(140, 120));
    EXPECT_EQ(dialog->state().offset, QPointF(40, 20));
    EXPECT_EQ(dialog->canvas()->size(), QSize(300, 300));
    detach(dialog->exportCanvas(), "[test]");
    waitClosed();
    ASSERT_TRUE(result);
    EXPECT_EQ(decoded(*result).size(), QSize(300, 300) * root.devicePixelRatioF());
}

TEST_F(ImageEditDialogTest, AFailedRenderSaysSoAndClosesWithNothingToSend) {
    auto *dialog = open(picture(QSize(200, 200), Qt::red));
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
    const struct {
        const char *typed;
        bool insert;
        int texts;
    } cases[] = {{"ignored", false, 0}, {"   ", true, 0}, {"  Hello  ", true, 1}};
    for (const auto &c : cases) {
        test::click(dialog->canvas(), QPoint(50, 60));
        QCoreApplication::processEvents();
        QWidget *content = test::topDialogContent(host);
        ASSERT_TRUE(content);
        auto *field = content->findChild<QLineEdit *>(QStringLiteral("insertTextField"));
        ASSERT_TRUE(field);
        EXPECT_EQ(field->placeholderText(), QStringLiteral("Write something..."));
        field->setText(QString::fromUtf8(c.typed));
        const QString button = c.insert ? QStringLiteral("Insert") : QStringLiteral("Cancel");
        for (auto *pushButton : content->findChildren<QPushButton *>())
            if (pushButton->text() == button) pushButton->click();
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
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    test::mouseRelease(dialog->canvas(), QPoint(90, 100));
    EXPECT_TRUE(dialog->state().annotations.isEmpty());
}

TEST_F(ImageEditDialogTest, TheFilterStripStartsOnTheOriginalAndAChoiceFiltersTheExportOnce) {
    auto *dialog = open(picture(QSize(300, 300), QColor(100, 150, 201)));
    dialog->startEditing();
    dialog->selectTool(EditTool::filter);
    for (int i = 0; i < 500 && dialog->filterThumbnails().isEmpty(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    ASSERT_EQ(dialog->filterThumbnails().size(), 5);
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
    for (int i = 0; i < 500 && shownPixel() != qRgb(130, 150, 191); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    EXPECT_EQ(shownPixel(), qRgb(130, 150, 191));
    detach(dialog->exportCanvas(), "[test]");
    waitClosed();
    ASSERT_TRUE(result);
    const QImage png = decoded(*result);
    EXPECT_EQ(png.pixel(png.width() / 2, png.height() / 2), qRgb(130, 150, 191));
}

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
    EXPECT_NE(dialog->canvas()->size(), QSize(300, 300));
}

} // namespace
} // namespace velorin
