#include "support/media_module_absent.h"
#include "support/overlay_fixture.h"
#include "support/screenshot.h"
#include "ui/chat/media/media_module.h"
#include "ui/chat/viewers/pdf_viewer_screen.h"
#include "ui/components/navigator.h"

#include <QCoreApplication>
#include <QFile>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfView>
#include <QPdfWriter>
#include <QToolButton>
#include <gtest/gtest.h>

namespace velorin {
namespace {

class PdfViewerTest : public test::OverlayFixture {
protected:
    QString twoPagePdf(const QString &name) {
        const QString path = tempPath(name);
        QPdfWriter writer(path);
        QPainter painter(&writer);
        painter.drawText(QPointF(200, 200), QStringLiteral("First page"));
        writer.newPage();
        painter.drawText(QPointF(200, 200), QStringLiteral("Second page"));
        painter.end();
        return path;
    }
};

TEST_F(PdfViewerTest, AGeneratedTwoPagePdfOpensAtPageOneOnBlack) {
    PdfViewerScreen screen(twoPagePdf(QStringLiteral("Report.PDF")), QStringLiteral("Report.PDF"), typo(),
                           AppLocalizationsEn(), &root);
    screen.setGeometry(root.rect());
    screen.show();
    QCoreApplication::processEvents();
    ASSERT_TRUE(screen.pages());
    EXPECT_EQ(screen.pages()->pageCount(), 2);
    EXPECT_EQ(screen.pages()->currentPage(), 0);
    const auto *document = screen.findChild<QPdfDocument *>();
    ASSERT_TRUE(document);
    EXPECT_EQ(document->status(), QPdfDocument::Status::Ready);
    const auto *view = screen.findChild<QPdfView *>();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->pageMode(), QPdfView::PageMode::MultiPage);
    EXPECT_EQ(view->zoomMode(), QPdfView::ZoomMode::FitToWidth);
    EXPECT_EQ(screen.errorText(), QString());
    EXPECT_EQ(screen.shownTitle(), QStringLiteral("Report.PDF"));
    const QImage shot = screen.grab().toImage();
    // Beside the page, the view is black.
    EXPECT_EQ(shot.pixelColor(3, shot.height() - 3), QColor(Qt::black));
    test::saveScreenshot(&screen, QStringLiteral("pdf_viewer"));
}

TEST_F(PdfViewerTest, ACorruptFileSaysSoInThePageAndBackStillWorks) {
    const QString path = tempPath(QStringLiteral("broken.pdf"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("%PDF-1.4 this is not really a PDF");
    file.close();
    Navigator navigator(&root);
    navigator.setGeometry(root.rect());
    navigator.push(new QWidget);
    auto *screen = new PdfViewerScreen(path, QString(), typo(), AppLocalizationsEn());
    navigator.push(screen);
    navigator.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(screen->errorText(), QStringLiteral("This file cannot be shown as a PDF."));
    EXPECT_EQ(screen->shownTitle(), QStringLiteral("File"));
    test::saveScreenshot(screen, QStringLiteral("pdf_viewer_error"));
    screen->findChild<QToolButton *>(QStringLiteral("pdfBack"))->click();
    EXPECT_EQ(navigator.depth(), 1);
}

// An installation that lost its media module: the page says so, and back
// still works.
TEST_F(PdfViewerTest, WithoutTheMediaModuleThePageSaysPdfsCannotBeShown) {
    test::MediaModuleAbsent absent;
    Navigator navigator(&root);
    navigator.setGeometry(root.rect());
    navigator.push(new QWidget);
    auto *screen = new PdfViewerScreen(twoPagePdf(QStringLiteral("Report.pdf")), QStringLiteral("Report.pdf"), typo(),
                                       AppLocalizationsEn());
    navigator.push(screen);
    navigator.show();
    QCoreApplication::processEvents();
    EXPECT_FALSE(screen->pages());
    EXPECT_EQ(screen->errorText(), QStringLiteral("PDF files cannot be shown: a part of the program is missing."));
    EXPECT_EQ(screen->shownTitle(), QStringLiteral("Report.pdf"));
    const QImage shot = screen->grab().toImage();
    EXPECT_EQ(shot.pixelColor(3, shot.height() - 3), QColor(Qt::black));
    test::saveScreenshot(screen, QStringLiteral("pdf_viewer_without_media_module"));
    screen->findChild<QToolButton *>(QStringLiteral("pdfBack"))->click();
    EXPECT_EQ(navigator.depth(), 1);
}

TEST_F(PdfViewerTest, ALongNameIsElidedOnOneLine) {
    const QString name = QStringLiteral("A very long name of a quarterly report that no title bar could ever hold in one "
                                        "line without cutting it somewhere.pdf");
    PdfViewerScreen screen(twoPagePdf(QStringLiteral("long.pdf")), name, typo(), AppLocalizationsEn(), &root);
    screen.setGeometry(0, 0, 360, 640);
    screen.show();
    QCoreApplication::processEvents();
    EXPECT_NE(screen.shownTitle(), name);
    EXPECT_TRUE(screen.shownTitle().endsWith(QChar(0x2026)));
    EXPECT_FALSE(screen.shownTitle().contains(QLatin1Char('\n')));
    test::saveScreenshot(&screen, QStringLiteral("pdf_viewer_long_name"));
}

} // namespace
} // namespace velorin
