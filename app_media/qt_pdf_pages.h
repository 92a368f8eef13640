#pragma once

#include "ui/chat/media/media_module.h"

#include <QPointer>

class QPdfDocument;
class QPdfView;

namespace velorin {

// A QPdfDocument shown in a QPdfView.
class QtPdfPages : public PdfPages {
public:
    explicit QtPdfPages(QWidget *parent);
    ~QtPdfPages() override;

    QAbstractScrollArea *view() const override;
    Opened open(const QString &filePath) override;
    int pageCount() const override;
    int currentPage() const override;

private:
    // Both belong to the parent widget. The document goes first: closing, it
    // tells the view, which must still be whole then.
    QPointer<QPdfDocument> m_document;
    QPointer<QPdfView> m_view;
};

} // namespace velorin
