#pragma once

#include "ui/chat/media/media_module.h"

#include <QAbstractScrollArea>
#include <QCache>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QThreadPool>

#include <atomic>
#include <memory>

class QPdfDocument;

namespace velorin {

// The pages of a PDF one under another on black, each fitted to the view's
// width. A page is rendered whole, off the UI thread, only when it is on
// screen, and never beyond the pixel budgets of `PdfPages`: a page whose
// render would need more is rendered smaller and drawn scaled; one that
// would come out at less than half its drawn sharpness shows a text in its
// place. Rendered pages are kept within their own budget, least recently
// shown first out. Each page has at most one render waiting, for the size
// it is drawn at now: a render for a size that is no longer wanted is
// dropped before it starts, so resizing never queues renders.
class PdfPageView : public QAbstractScrollArea {
public:
    explicit PdfPageView(QWidget *parent = nullptr);
    ~PdfPageView() override;

    // Shows `document` from its first page; null shows nothing. A document
    // must stay alive until it is replaced here (renders read it).
    void setDocument(QPdfDocument *document);
    void setTooLargeText(const QString &text);
    int currentPage() const;
    QString textInPlaceOf(int page) const;
    PdfPages::RenderStats renderStats() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    struct Page {
        QSizeF points;
        // In the document's own coordinates, logical pixels.
        QRect box;
        // The render wanted for the page alone (the budget applied), device pixels.
        QSize render;
        bool tooLarge = false;
    };
    struct Pending {
        QSize size;
        quint64 ticket = 0;
        std::shared_ptr<std::atomic_bool> dropped;
    };

    void stopRenders();
    void layoutPages();
    void request(int page, QSize size);
    void delivered(int page, QSize size, const QImage &image, quint64 ticket);
    qint64 keptPixels() const;

    QPointer<QPdfDocument> m_document;
    QList<Page> m_pages;
    QCache<int, QImage> m_kept;
    QHash<int, Pending> m_pending;
    // Sizes a page could not be rendered at: never asked again.
    QHash<int, QSize> m_failed;
    QString m_tooLargeText;
    quint64 m_nextTicket = 0;
    PdfPages::RenderStats m_stats;
    // Renders one page at a time; waited for before the view goes.
    QThreadPool m_renders;
};

} // namespace velorin
