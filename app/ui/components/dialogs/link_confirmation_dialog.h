#pragma once

#include "l10n/app_localizations.h"
#include "ui/components/dialogs/alert_dialog.h"

#include <QPointer>
#include <QUrl>

#include <functional>

class QLabel;
class QPushButton;

namespace velorin {

// Asks before a link from a message opens in the browser. It shows what will
// open, not what the message said: the host in full, the rest of the address
// shortened.
class LinkConfirmationDialog : public AlertDialog {
    Q_OBJECT
public:
    static constexpr int kShownRestLimit = 40;

    LinkConfirmationDialog(QUrl target, Typography &typography, AppLocalizations strings, QWidget *parent = nullptr);

    const QUrl &target() const { return m_target; }
    QLabel *hostLabel() const { return m_host; }
    QLabel *linkLabel() const { return m_link; }
    QPushButton *openButton() const { return m_open; }
    QPushButton *cancelButton() const { return m_cancel; }

Q_SIGNALS:
    // "Open" was pressed; the dialog has closed.
    void openRequested();

private:
    QUrl m_target;
    QLabel *m_host;
    QLabel *m_link;
    QPushButton *m_open;
    QPushButton *m_cancel;
};

// Opens a URL in the system's browser; answers whether it did, and raises
// `std::exception` on an error.
using UrlOpener = std::function<bool(const QUrl &)>;

// Shows the confirmation for a link text as the caller found it. A text
// that is no http or https address is refused at once with the notice that
// the link could not be opened, and no dialog (null). After "Open", a
// failure to open is told on `asker` while it is still shown.
Overlay *showLinkConfirmation(OverlayHost &overlays, Typography &typography, AppLocalizations strings,
                              const QString &linkText, UrlOpener opener, QPointer<QWidget> asker);

} // namespace velorin
