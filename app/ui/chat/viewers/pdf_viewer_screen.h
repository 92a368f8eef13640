#pragma once

#include "l10n/app_localizations.h"

#include <QWidget>

#include <memory>

class QLabel;

namespace velorin {

class ElidedLabel;
class PdfPages;
class Typography;

// A PDF received in a chat, full page: a dark grey title bar with back and
// the file's name (one line, elided), over the pages on black, scrolling
// from page 1. The file is read where the cache keeps it, never copied or
// changed; PDFium renders the pages off the UI thread. A file that is no
// PDF, or a program whose media module cannot be loaded, says so inside the
// page, and back still works.
class PdfViewerScreen : public QWidget {
    Q_OBJECT
public:
    PdfViewerScreen(QString filePath, QString fileName, Typography &typography, AppLocalizations strings,
                    QWidget *parent = nullptr);
    ~PdfViewerScreen() override;

    // Null when the media module cannot be loaded.
    PdfPages *pages() const { return m_pages.get(); }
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
    std::unique_ptr<PdfPages> m_pages;
    // The pages' view, or a black page that holds only the error.
    QWidget *m_pageArea;
};

} // namespace velorin
