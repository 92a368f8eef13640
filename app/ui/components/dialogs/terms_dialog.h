#pragma once

#include "l10n/app_localizations.h"
#include "ui/components/dialogs/alert_dialog.h"

#include <QList>

class QPushButton;
class QScrollArea;

namespace velorin {

// The terms of use and the privacy notes: six sections in a 420 px scrolling
// area with the scroll hint, and "Got it" that closes.
class TermsDialog : public AlertDialog {
    Q_OBJECT
public:
    static constexpr int kContentHeight = 420;

    struct Section {
        QString title;
        // The first line, or empty; then bullets that begin with "• ", one a line.
        QString body;
    };
    static QList<Section> sections(const AppLocalizations &strings);

    TermsDialog(Typography &typography, AppLocalizations strings, QWidget *parent = nullptr);

    QScrollArea *scrollArea() const { return m_scroll; }
    QPushButton *gotItButton() const { return m_gotIt; }

private:
    QScrollArea *m_scroll;
    QPushButton *m_gotIt;
};

} // namespace velorin
