#include "qt_pdf_pages.h"

#include <QPdfDocument>
#include <QPdfPageNavigator>
#include <QPdfView>

namespace velorin {

namespace {
constexpr int kPageSpacing = 8;
} // namespace

QtPdfPages::QtPdfPages(QWidget *parent) : m_document(new QPdfDocument(parent)), m_view(new QPdfView(parent)) {
    m_view->setPageMode(QPdfView::PageMode::MultiPage);
    m_view->setZoomMode(QPdfView::ZoomMode::FitToWidth);
    m_view->setPageSpacing(kPageSpacing);
    m_view->setFrameShape(QFrame::NoFrame);
    QPalette black = m_view->palette();
    black.setColor(QPalette::Dark, Qt::black);
    black.setColor(QPalette::Window, Qt::black);
    black.setColor(QPalette::Base, Qt::black);
    m_view->setPalette(black);
    m_view->viewport()->setAutoFillBackground(true);
    m_view->viewport()->setPalette(black);
}

QtPdfPages::~QtPdfPages() {
    delete m_document;
}

QAbstractScrollArea *QtPdfPages::view() const {
    return m_view;
}

PdfPages::Opened QtPdfPages::open(const QString &filePath) {
    const QPdfDocument::Error error = m_document->load(filePath);
    if (error == QPdfDocument::Error::IncorrectPassword) return Opened::needsPassword;
    if (error != QPdfDocument::Error::None) return Opened::unreadable;
    m_view->setDocument(m_document);
    m_view->pageNavigator()->jump(0, QPointF());
    return Opened::ok;
}

int QtPdfPages::pageCount() const {
    return m_document ? m_document->pageCount() : 0;
}

int QtPdfPages::currentPage() const {
    return m_view ? m_view->pageNavigator()->currentPage() : 0;
}

} // namespace velorin
