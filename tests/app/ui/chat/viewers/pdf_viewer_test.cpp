#include "support/media_module_absent.h"
#include "support/resident_memory.h"
#include "support/overlay_fixture.h"
#include "support/screenshot.h"
#include "support/wait_for.h"
#include "ui/chat/media/media_module.h"
#include "ui/chat/viewers/pdf_viewer_screen.h"
#include "ui/components/navigator.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QPainter>
#include <QPdfDocument>
#include <QAbstractScrollArea>
#include <QPdfWriter>
#include <QScrollBar>
#include <QToolButton>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>

namespace velorin {
namespace {

// What the viewer may hold, in pixels of 4 bytes: one page's render, and
// the pages kept for scrolling back together with one new render.
constexpr qint64 kOnePageBound = 16 * 1024 * 1024;
constexpr qint64 kKeptBound = 32 * 1024 * 1024;
constexpr qint64 kHeldBound = 48 * 1024 * 1024;
// How far the process's resident memory may rise while a page is shown. The
// sanitizer build also keeps the shadow of what it holds and the freed
// blocks it still watches (a rise of 274 MiB measured there).
#if defined(__SANITIZE_ADDRESS__)
constexpr qint64 kResidentRiseBound = 384 * 1024 * 1024;
#else
constexpr qint64 kResidentRiseBound = 256 * 1024 * 1024;
#endif

// A PDF of empty pages of these sizes in points, written out object by
// object with its cross-reference table.
QByteArray handWrittenPdf(const QList<QSizeF> &pages) {
    QList<QByteArray> objects = {"<< /Type /Catalog /Pages 2 0 R >>"};
    QByteArray kids;
    for (qsizetype i = 0; i < pages.size(); ++i) kids += QByteArray::number(3 + i) + " 0 R ";
    objects.append("<< /Type /Pages /Kids [" + kids.trimmed() + "] /Count " + QByteArray::number(pages.size()) + " >>");
    for (const QSizeF &page : pages)
        objects.append("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + QByteArray::number(page.width()) + " " +
                       QByteArray::number(page.height()) + "] >>");
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        offsets.append(pdf.size());
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype table = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype offset : offsets) pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           QByteArray::number(table) + "\n%%EOF\n";
    return pdf;
}

// The colour in the middle of what the view shows.
QColor middleOf(QAbstractScrollArea *view) {
    const QImage shot = view->viewport()->grab().toImage();
    return shot.pixelColor(shot.width() / 2, shot.height() / 2);
}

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

    // A viewer of `path` over the whole root, shown.
    std::unique_ptr<PdfViewerScreen> shownViewer(const QString &path, const QString &title,
                                                 AppLocalizations strings = AppLocalizationsEn()) {
        auto screen = std::make_unique<PdfViewerScreen>(path, title, typo(), std::move(strings), &root);
        screen->setGeometry(root.rect());
        screen->show();
        return screen;
    }

    // Waits until no render of the viewer waits any more.
    static bool settles(PdfViewerScreen &screen) {
        return test::waitUntil([&] {
            QCoreApplication::processEvents();
            return screen.pages()->renderStats().waiting == 0;
        });
    }
};

TEST_F(PdfViewerTest, AGeneratedTwoPagePdfOpensAtPageOneOnBlack) {
    const auto viewer = shownViewer(twoPagePdf(QStringLiteral("Report.PDF")), QStringLiteral("Report.PDF"));
    PdfViewerScreen &screen = *viewer;
    QCoreApplication::processEvents();
    ASSERT_TRUE(screen.pages());
    EXPECT_EQ(screen.pages()->pageCount(), 2);
    EXPECT_EQ(screen.pages()->currentPage(), 0);
    const auto *document = screen.findChild<QPdfDocument *>();
    ASSERT_TRUE(document);
    EXPECT_EQ(document->status(), QPdfDocument::Status::Ready);
    ASSERT_TRUE(test::waitUntil([&] { return screen.pages()->renderStats().renders > 0; }));
    EXPECT_EQ(screen.errorText(), QString());
    EXPECT_EQ(screen.shownTitle(), QStringLiteral("Report.PDF"));
    const QImage shot = screen.grab().toImage();
    // Beside the page, the view is black.
    EXPECT_EQ(shot.pixelColor(3, shot.height() - 3), QColor(Qt::black));
    test::saveScreenshot(&screen, QStringLiteral("pdf_viewer"));
}

// A peer's page may be of any size: each is rendered within one budget, the
// pages kept within another, and a page that cannot be shown sharply enough
// within them says so. Repaints and resizes never queue renders.
TEST_F(PdfViewerTest, APageOfAnySizeIsShownWithinAFixedPixelBudget) {
    struct Case {
        const char *name;
        QSizeF points;
        bool tooLarge;
        // Whether the repaints and resizes below are checked too.
        bool resized = true;
    };
    const Case cases[] = {
        {"a4", QSizeF(595, 842), false},
        // Rendered smaller than drawn, and drawn scaled.
        {"receipt", QSizeF(72, 2880), false},
        // Needs about 40 Mpx at the view's width: still sharp enough within
        // the budget.
        {"tall", QSizeF(72, 4464), false, false},
        {"needle", QSizeF(28.8, 14400), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = writeTempFile(QString::fromLatin1(c.name) + QStringLiteral(".pdf"), handWrittenPdf({c.points}));
        test::ResidentRise resident;
        const auto viewer = shownViewer(path, QStringLiteral("page.pdf"));
        PdfViewerScreen &screen = *viewer;
        ASSERT_TRUE(screen.pages());
        QAbstractScrollArea *view = screen.pages()->view();
        const auto settled = [&] {
            QCoreApplication::processEvents();
            const auto stats = screen.pages()->renderStats();
            return stats.waiting == 0 && (c.tooLarge || stats.renders > 0);
        };
        ASSERT_TRUE(test::waitUntil(settled));
        EXPECT_EQ(screen.pages()->textInPlaceOf(0),
                  c.tooLarge ? QStringLiteral("This page is too large to show.") : QString());
        // The budget is used, not only kept: a page is rendered at its drawn
        // size when that fits, else at nearly the whole budget.
        if (!c.tooLarge) {
            const double width = view->viewport()->width() * view->devicePixelRatioF();
            const double drawn = width * width * c.points.height() / c.points.width();
            EXPECT_GE(double(screen.pages()->renderStats().largestRenderPixels),
                      0.9 * std::min(drawn, double(kOnePageBound)))
                << "drawn at " << qint64(drawn) << " px";
        }
        if (c.tooLarge) {
            test::saveScreenshot(&screen, QStringLiteral("pdf_viewer_page_too_large"));
            const QImage shot = screen.grab().toImage();
            EXPECT_NE(shot.pixelColor(shot.width() / 2, shot.height() / 2), QColor(Qt::white));
        }

        if (!c.resized) continue;
        // Asked again and again to paint, at one size and back at it after
        // a resize, the view renders each wanted size once.
        const int renders = screen.pages()->renderStats().renders;
        for (int i = 0; i < 5; ++i) {
            view->viewport()->repaint();
            QCoreApplication::processEvents();
        }
        EXPECT_EQ(screen.pages()->renderStats().renders, renders);
        for (int width : {500, 501, 502, 503, 800}) {
            screen.resize(width, root.height());
            view->viewport()->repaint();
        }
        ASSERT_TRUE(test::waitUntil(settled));
        EXPECT_LE(screen.pages()->renderStats().renders, renders + 6);
        // Painted again and again while its render at this size waits, the
        // page is still rendered once.
        const int beforeWaiting = screen.pages()->renderStats().renders;
        screen.resize(600, root.height());
        for (int i = 0; i < 5; ++i) view->viewport()->repaint();
        ASSERT_TRUE(test::waitUntil(settled));
        EXPECT_EQ(screen.pages()->renderStats().renders, beforeWaiting + (c.tooLarge ? 0 : 1));

        const auto stats = screen.pages()->renderStats();
        EXPECT_LE(stats.largestRenderPixels, kOnePageBound);
        EXPECT_LE(stats.keptPixels, kKeptBound);
        EXPECT_LE(stats.heldPixelsHighWater, kHeldBound);
        const auto rise = resident.highest();
        ASSERT_TRUE(rise) << "the process's resident memory cannot be read here";
        EXPECT_LT(*rise, kResidentRiseBound);
    }
}

// A render that ends as another document is opened belongs to the first:
// the page of the second never shows it, even at the same size.
TEST_F(PdfViewerTest, ARenderOfThePreviousDocumentNeverShowsInTheNextOne) {
    const auto onePage = [this](const QString &name, QColor fill) {
        const QString path = tempPath(name);
        QPdfWriter writer(path);
        QPainter painter(&writer);
        painter.fillRect(QRect(QPoint(0, 0), writer.pageLayout().paintRectPixels(writer.resolution()).size()), fill);
        painter.end();
        return path;
    };
    const QString black = onePage(QStringLiteral("black.pdf"), Qt::black);
    const QString white = onePage(QStringLiteral("white.pdf"), Qt::white);
    const auto viewer = shownViewer(black, QStringLiteral("black.pdf"));
    PdfViewerScreen &screen = *viewer;
    ASSERT_TRUE(screen.pages());
    QAbstractScrollArea *view = screen.pages()->view();
    QPdfDocument alongside;
    ASSERT_EQ(alongside.load(black), QPdfDocument::Error::None);
    // The render of the black page runs while this thread renders the same
    // page, so it has mostly ended by the time the white document opens; a
    // switch that came first, before the render began, is tried again until
    // three came after it.
    int raced = 0;
    const QDeadlineTimer limit(test::scaledLimit(std::chrono::seconds(30)));
    for (int attempt = 0; raced < 3 && !limit.hasExpired(); ++attempt) {
        ASSERT_EQ(screen.pages()->open(black), PdfPages::Opened::ok);
        const int before = screen.pages()->renderStats().renders;
        view->viewport()->repaint();
        EXPECT_FALSE(alongside.render(0, view->viewport()->size()).isNull());
        ASSERT_EQ(screen.pages()->open(white), PdfPages::Opened::ok);
        ASSERT_TRUE(settles(screen));
        view->viewport()->repaint();
        ASSERT_TRUE(settles(screen));
        const int renders = screen.pages()->renderStats().renders - before;
        EXPECT_EQ(middleOf(view), QColor(Qt::white)) << "attempt " << attempt << ", renders " << renders;
        if (renders > 1) ++raced;
    }
    EXPECT_GT(raced, 0) << "no render of the black page ended before the white document opened";
}

TEST_F(PdfViewerTest, ThePageTooLargeSaysSoInCzech) {
    const auto viewer = shownViewer(writeTempFile(QStringLiteral("needle.pdf"), handWrittenPdf({QSizeF(28.8, 14400)})),
                                    QStringLiteral("page.pdf"), AppLocalizationsCs());
    PdfViewerScreen &screen = *viewer;
    QCoreApplication::processEvents();
    ASSERT_TRUE(screen.pages());
    EXPECT_EQ(screen.pages()->textInPlaceOf(0), QStringLiteral("Tato stránka je příliš velká na zobrazení."));
    test::saveScreenshot(&screen, QStringLiteral("pdf_viewer_page_too_large_cs"));
}

// Scrolling through many large pages renders each as it comes on screen and
// lets the oldest go: what is kept stays within its budget throughout.
TEST_F(PdfViewerTest, ScrollingThroughManyLargePagesKeepsWithinTheBudget) {
    const QList<QSizeF> pages(30, QSizeF(595, 842));
    PdfViewerScreen screen(writeTempFile(QStringLiteral("many.pdf"), handWrittenPdf(pages)), QStringLiteral("many.pdf"),
                           typo(), AppLocalizationsEn(), &root);
    screen.setGeometry(0, 0, 2000, 1000);
    screen.show();
    ASSERT_TRUE(screen.pages());
    EXPECT_EQ(screen.pages()->pageCount(), 30);
    QScrollBar *bar = screen.pages()->view()->verticalScrollBar();
    qint64 mostKept = 0;
    while (true) {
        ASSERT_TRUE(settles(screen));
        mostKept = std::max(mostKept, screen.pages()->renderStats().keptPixels);
        if (bar->value() == bar->maximum()) break;
        bar->setValue(bar->value() + bar->pageStep());
    }
    EXPECT_EQ(screen.pages()->currentPage(), 29);
    const auto stats = screen.pages()->renderStats();
    EXPECT_GE(stats.renders, 30);
    EXPECT_LE(mostKept, kKeptBound);
    // Far more than fits was rendered, so the budget was what held it back.
    EXPECT_GT(qint64(stats.renders) * stats.largestRenderPixels, 2 * kKeptBound);
    EXPECT_LE(stats.heldPixelsHighWater, kHeldBound);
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

    // The sender chose the name: a direction control in it shows as its code
    // and cannot turn a program's name into a document's.
    PdfViewerScreen disguised(twoPagePdf(QStringLiteral("disguised.pdf")), QString::fromUtf16(u"notes\u202Efdp.exe"),
                              typo(), AppLocalizationsEn(), &root);
    disguised.setGeometry(0, 0, 360, 640);
    disguised.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(disguised.shownTitle(), QStringLiteral("notes[U+202E]fdp.exe"));
}

} // namespace
} // namespace velorin
