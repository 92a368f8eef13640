/*
 * Lays PDF pages out in one column, paints those that meet the viewport and fills them with
 * pictures rendered on a worker thread. Layout gives each page its box and render size; painting
 * draws the kept picture, stretched if its size is out of date, and requests one where none fits.
 * A finished picture returns as a queued call, is matched against the request still pending and is
 * kept, which brings another paint. The page list, the cache and the pending requests are used on
 * the view's thread alone.
 */
#include "pdf_page_view.h"

#include <QPainter>
#include <QPdfDocument>
#include <QScrollBar>

#include <algorithm>
#include <cmath>
#include <limits>

namespace velorin {

namespace {

constexpr int kMargin = 8;
constexpr int kScrollStep = 40;
constexpr int kTextPadding = 16;
// A page drawn taller than this is not rendered: the document's height
// stays far inside the scroll bar's range.
constexpr double kTallestPage = 65536;
constexpr QRgb kTooLargeFill = 0xFF2C2C2E;

qint64 pixelsOf(QSize size) {
    // Widened before multiplying: 65536 by 65536 would overflow an int.
    return qint64(size.width()) * size.height();
}

// Rounding down keeps the result within the pixel budget the scale was worked out from; a side
// never falls below one pixel.
QSize scaledSize(QSizeF size, double scale) {
    return QSize(std::max(1, int(std::floor(size.width() * scale))), std::max(1, int(std::floor(size.height() * scale))));
}

} // namespace

PdfPageView::PdfPageView(QWidget *parent) : QAbstractScrollArea(parent), m_kept(int(PdfPages::kKeptPixelBudget)) {
    m_renders.setMaxThreadCount(1);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Pages fit the width: a bar that came and went would change the width,
    // the height, and so again whether it is needed.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    verticalScrollBar()->setSingleStep(kScrollStep);
}

PdfPageView::~PdfPageView() {
    stopRenders();
}

// Leaves no worker reading the document: waiting tasks are removed, and the one already running is
// waited for. A result it has queued may still arrive, but finds no pending entry and is ignored.
void PdfPageView::stopRenders() {
    for (const Pending &pending : std::as_const(m_pending)) *pending.dropped = true;
    m_pending.clear();
    m_renders.clear();
    m_renders.waitForDone();
}

void PdfPageView::setDocument(QPdfDocument *document) {
    stopRenders();
    // Pictures and failures are keyed by page number alone, so those of the previous document
    // would pass for pages of the new one.
    m_kept.clear();
    m_failed.clear();
    m_pages.clear();
    m_document = document;
    if (m_document)
        for (int i = 0; i < m_document->pageCount(); ++i) m_pages.append(Page{m_document->pagePointSize(i), {}, {}, false});
    layoutPages();
    verticalScrollBar()->setValue(0);
    viewport()->update();
}

void PdfPageView::setTooLargeText(const QString &text) {
    m_tooLargeText = text;
    viewport()->update();
}

// The first page whose end, with the margin under it, is not yet above the viewport: with a bottom
// of 900 it stays current up to a scroll position of 908.
int PdfPageView::currentPage() const {
    const int top = verticalScrollBar()->value();
    for (int i = 0; i < m_pages.size(); ++i)
        if (m_pages[i].box.bottom() + kMargin >= top) return i;
    return 0;
}

QString PdfPageView::textInPlaceOf(int page) const {
    return page >= 0 && page < m_pages.size() && m_pages[page].tooLarge ? m_tooLargeText : QString();
}

PdfPages::RenderStats PdfPageView::renderStats() const {
    PdfPages::RenderStats stats = m_stats;
    stats.waiting = int(m_pending.size());
    stats.keptPixels = keptPixels();
    return stats;
}

qint64 PdfPageView::keptPixels() const {
    // The cache counts pixels.
    return m_kept.totalCost();
}

void PdfPageView::layoutPages() {
    const int width = std::max(1, viewport()->width() - 2 * kMargin);
    const double ratio = devicePixelRatioF();
    qint64 y = kMargin;
    for (Page &page : m_pages) {
        const bool sized = page.points.width() > 0 && page.points.height() > 0;
        // A page of 612 by 792 points in a width of 800 comes out 1035 high.
        const double height = sized ? width * page.points.height() / page.points.width() : 0;
        const QSizeF device(width * ratio, height * ratio);
        const double needed = device.width() * device.height();
        // The scale applies to both sides, hence the root: a page needing four times the budget
        // gets 0.5.
        const double scale = needed > 0 ? std::min(1.0, std::sqrt(double(PdfPages::kPagePixelBudget) / needed)) : 0;
        page.tooLarge = !sized || height > kTallestPage || scale < PdfPages::kLeastRenderScale;
        page.render = page.tooLarge ? QSize() : scaledSize(device, scale);
        // A page replaced by the text takes at most one viewport height; the bound of 1e6 keeps
        // the conversion to int in range.
        const int shownHeight = page.tooLarge ? std::clamp(int(std::min(height, 1e6)), 1, std::max(1, viewport()->height()))
                                              : std::max(1, int(std::lround(height)));
        // Half the int range leaves room to add the box's height without overflow.
        page.box = QRect(kMargin, int(std::min<qint64>(y, std::numeric_limits<int>::max() / 2)), width, shownHeight);
        y += shownHeight + kMargin;
    }
    const qint64 range = std::max<qint64>(0, y - viewport()->height());
    verticalScrollBar()->setRange(0, int(std::min<qint64>(range, std::numeric_limits<int>::max() / 2)));
    verticalScrollBar()->setPageStep(viewport()->height());
}

void PdfPageView::resizeEvent(QResizeEvent *event) {
    QAbstractScrollArea::resizeEvent(event);
    layoutPages();
}

void PdfPageView::scrollContentsBy(int, int) {
    // Nothing is shifted here: painting places the pages from the scroll bar's value.
    viewport()->update();
}

void PdfPageView::paintEvent(QPaintEvent *) {
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), Qt::black);
    const int top = verticalScrollBar()->value();
    const QRect shown(0, top, viewport()->width(), viewport()->height());
    QList<int> visible;
    qint64 wanted = 0;
    for (int i = 0; i < m_pages.size(); ++i) {
        if (!m_pages[i].box.intersects(shown)) continue;
        visible.append(i);
        if (!m_pages[i].tooLarge) wanted += pixelsOf(m_pages[i].render);
    }
    // The pages on screen together stay within what is kept: drawn smaller
    // when many small ones share the screen.
    const double together =
        wanted > PdfPages::kKeptPixelBudget ? std::sqrt(double(PdfPages::kKeptPixelBudget) / double(wanted)) : 1.0;
    for (int i : std::as_const(visible)) {
        const Page &page = m_pages[i];
        const QRect box = page.box.translated(0, -top);
        if (page.tooLarge) {
            painter.fillRect(box, QColor::fromRgba(kTooLargeFill));
            painter.setPen(Qt::white);
            const QRect area = box.intersected(viewport()->rect()).adjusted(kTextPadding, 0, -kTextPadding, 0);
            painter.drawText(area, Qt::AlignCenter | Qt::TextWordWrap, m_tooLargeText);
            continue;
        }
        painter.fillRect(box, Qt::white);
        // If the visible pages want four times the kept budget, each is rendered at half its width
        // and height, so that keeping one does not push out another that is on screen.
        const QSize size = together < 1.0 ? scaledSize(QSizeF(page.render), together) : page.render;
        // Looking a picture up also marks it as recently used, so pages on screen are the last to
        // be evicted.
        const QImage *image = m_kept.object(i);
        if (image) painter.drawImage(box, *image);
        if (!image || image->size() != size) request(i, size);
    }
}

void PdfPageView::request(int page, QSize size) {
    // A page with no recorded failure yields an invalid size, which never equals a requested one,
    // as those have sides of at least 1.
    if (!m_document || m_failed.value(page) == size) return;
    auto pending = m_pending.find(page);
    if (pending != m_pending.end()) {
        if (pending->size == size) return;
        // Only the size drawn now is worth rendering.
        *pending->dropped = true;
        m_pending.erase(pending);
    }
    // The ticket tells apart two requests for the same page, even at the same size.
    const quint64 ticket = ++m_nextTicket;
    auto dropped = std::make_shared<std::atomic_bool>(false);
    m_pending.insert(page, Pending{size, ticket, dropped});
    QPdfDocument *document = m_document;
    // The view waits for its renders before it goes, and the document
    // outlives them (setDocument), so both may be used from the render.
    m_renders.start([this, document, page, size, ticket, dropped] {
        // Checked before rendering starts; a render already under way runs to its end, and its
        // result is refused by ticket.
        if (*dropped) return;
        const QImage image = document->render(page, size);
        // Queued so that the cache and the pending table are changed on the view's thread.
        QMetaObject::invokeMethod(
            this, [this, page, size, image, ticket] { delivered(page, size, image, ticket); }, Qt::QueuedConnection);
    });
}

void PdfPageView::delivered(int page, QSize size, const QImage &image, quint64 ticket) {
    // Counts results that are then refused or failed as well.
    ++m_stats.renders;
    // Only the render still waited for is taken: one that finished for the
    // previous document, or for a size given up, would put its picture in
    // the place of a page it does not show.
    const auto pending = m_pending.constFind(page);
    if (pending == m_pending.cend() || pending->ticket != ticket) return;
    m_pending.erase(pending);
    if (image.isNull() || image.size() != size) {
        // Remembering the failed size stops each later paint from requesting it again.
        m_failed.insert(page, size);
        return;
    }
    const qint64 pixels = pixelsOf(size);
    m_stats.largestRenderPixels = std::max(m_stats.largestRenderPixels, pixels);
    // Measured before insertion, so a picture about to be replaced or evicted counts together with
    // the new one.
    m_stats.heldPixelsHighWater = std::max(m_stats.heldPixelsHighWater, keptPixels() + pixels);
    // The cache owns the copy and deletes it on eviction or replacement; its cost is in pixels,
    // the unit of the cache's limit.
    m_kept.insert(page, new QImage(image), pixels);
    viewport()->update();
}

} // namespace velorin
