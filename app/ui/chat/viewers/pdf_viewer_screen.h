#pragma once

#include "l10n/app_localizations.h"

#include <QWidget>

class QLabel;
class QPdfDocument;
class QPdfView;

namespace velorin {

class ElidedLabel;
class Typography;

// A PDF received in a chat, full page: a dark grey title bar with back and
// the file's name (one line, elided), over the pages on black, scrolling
// from page 1. The file is read where the cache keeps it, never copied or
// changed; PDFium renders the pages off the UI thread. A file that is no
// PDF says so inside the page, and back still works.
class PdfViewerScreen : public QWidget {
    Q_OBJECT
public:
    PdfViewerScreen(QString filePath, QString fileName, Typography &typography, AppLocalizations strings,
                    QWidget *parent = nullptr);
    ~PdfViewerScreen() override;

    QPdfDocument *document() const { return m_document; }
    QPdfView *view() const { return m_view; }
    // The name in the title bar as shown, elided to fit.
    QString shownTitle() const;
    // The error shown in the page; empty when the file opened.
    QString errorText() const;

    // The back button; without one the screen pops itself off its navigator.
    std::function<void()> onBack;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void back();

    QString m_fileName;
    ElidedLabel *m_title;
    QLabel *m_error;
    QPdfDocument *m_document;
    QPdfView *m_view;
};

} // namespace velorin
