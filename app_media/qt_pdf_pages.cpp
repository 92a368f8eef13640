/*
 * Loads a PDF into a QPdfDocument and shows it in a PdfPageView, both made as children of the
 * given parent. The view holds the document only after a successful load. As the parent may delete
 * either one first, the page, text and statistics queries answer zero or empty values when theirs
 * is gone.
 */
#include "qt_pdf_pages.h"

#include "pdf_page_view.h"

#include <QPdfDocument>

namespace velorin {

QtPdfPages::QtPdfPages(QWidget *parent) : m_document(new QPdfDocument(parent)), m_view(new PdfPageView(parent)) {
    m_view->setFrameShape(QFrame::NoFrame);
    // All three background roles turn black, so the surroundings of the pages look the same
    // whichever role is used to fill them.
    QPalette black = m_view->palette();
    black.setColor(QPalette::Dark, Qt::black);
    black.setColor(QPalette::Window, Qt::black);
    black.setColor(QPalette::Base, Qt::black);
    m_view->setPalette(black);
    m_view->viewport()->setAutoFillBackground(true);
    m_view->viewport()->setPalette(black);
}

QtPdfPages::~QtPdfPages() {
    if (m_view) m_view->setDocument(nullptr);
    delete m_document;
}

QAbstractScrollArea *QtPdfPages::view() const {
    return m_view;
}

// The view lets go of the old document before the load changes it. After a failure it stays
// without one, so the earlier file is no longer shown.
PdfPages::Opened QtPdfPages::open(const QString &filePath) {
    m_view->setDocument(nullptr);
    const QPdfDocument::Error error = m_document->load(filePath);
    if (error == QPdfDocument::Error::IncorrectPassword) return Opened::needsPassword;
    if (error != QPdfDocument::Error::None) return Opened::unreadable;
    m_view->setDocument(m_document);
    return Opened::ok;
}

int QtPdfPages::pageCount() const {
    return m_document ? m_document->pageCount() : 0;
}

int QtPdfPages::currentPage() const {
    return m_view ? m_view->currentPage() : 0;
}

void QtPdfPages::setTooLargeText(const QString &text) {
    m_view->setTooLargeText(text);
}

QString QtPdfPages::textInPlaceOf(int page) const {
    return m_view ? m_view->textInPlaceOf(page) : QString();
}

PdfPages::RenderStats QtPdfPages::renderStats() const {
    return m_view ? m_view->renderStats() : RenderStats{};
}

} // namespace velorin
