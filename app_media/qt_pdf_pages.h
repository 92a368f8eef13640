#pragma once

#include "ui/chat/media/media_module.h"

#include <QPointer>

class QPdfDocument;

namespace velorin {

class PdfPageView;

// A QPdfDocument shown in a PdfPageView.
class QtPdfPages : public PdfPages {
public:
    explicit QtPdfPages(QWidget *parent);
    ~QtPdfPages() override;

    QAbstractScrollArea *view() const override;
    Opened open(const QString &filePath) override;
    int pageCount() const override;
    int currentPage() const override;
    void setTooLargeText(const QString &text) override;
    QString textInPlaceOf(int page) const override;
    RenderStats renderStats() const override;

private:
    // Both belong to the parent widget. The view lets go of the document
    // (and waits for its renders) before the document goes.
    QPointer<QPdfDocument> m_document;
    QPointer<PdfPageView> m_view;
};

} // namespace velorin
