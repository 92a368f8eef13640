/*
 * Asks before a link is opened outside the app and reports when it could not be.
 * showLinkConfirmation first checks the text and shows no dialog for one that is not openable;
 * otherwise the dialog displays the target and signals openRequested, and the opener gets the
 * checked URL rather than the raw text. Failures become a snackbar, shown if the asking widget is
 * still there and visible.
 */
#include "ui/components/dialogs/link_confirmation_dialog.h"

#include "core/utils/link_utils.h"
#include "ui/components/overlay.h"
#include "ui/components/overlay_host.h"
#include "ui/theme/theme_constants.h"
#include "ui/theme/typography.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>

namespace velorin {

namespace {
constexpr double kBodyPx = 14;
constexpr double kHostPx = 17;
const QString kLinkBlue = QStringLiteral("#90CAF9");

void tell(OverlayHost &overlays, const QPointer<QWidget> &asker, const QString &text) {
    // The asker is held weakly, as it may be destroyed while the dialog is open; a message for a
    // page the user has left is dropped.
    if (!asker || !asker->isVisible()) return;
    Snackbar snackbar;
    snackbar.text = text;
    overlays.showSnackbar(snackbar);
}

QString couldNotOpen(const AppLocalizations &strings) {
    return strings.tr2(QStringLiteral("The link could not be opened."), QStringLiteral("Odkaz se nepodařilo otevřít."));
}

} // namespace

LinkConfirmationDialog::LinkConfirmationDialog(QUrl target, Typography &typography, AppLocalizations strings,
                                               QWidget *parent)
    : AlertDialog(strings.tr2(QStringLiteral("Open link?"), QStringLiteral("Otevřít odkaz?")), typography, parent),
      m_target(std::move(target)) {
    setMinimumWidth(360);
    addText(strings.tr2(QStringLiteral("You are about to open an external link:"),
                        QStringLiteral("Chystáš se otevřít externí odkaz:")),
            kBodyPx, 0.7);
    // A long host wraps after its dots rather than being cut.
    QString host = LinkUtils::displayHost(m_target);
    // A zero-width space after each dot gives the word wrap a place to break: a.b.c becomes three
    // pieces. The label's text is therefore not the bare host and must not be compared with it.
    host.replace(QLatin1Char('.'), QStringLiteral(".\u200B"));
    m_host = addText(host, kHostPx, 1);
    m_host->setObjectName(QStringLiteral("linkHost"));
    m_host->setTextFormat(Qt::PlainText);
    m_host->setStyleSheet(QStringLiteral("color: %1; font-weight: bold").arg(kLinkBlue));
    m_link = addText(LinkUtils::displayUrl(m_target, kShownRestLimit), kBodyPx, 0.7);
    m_link->setObjectName(QStringLiteral("linkAddress"));
    m_link->setTextFormat(Qt::PlainText);
    m_cancel = addTextButton(strings.tr2(QStringLiteral("Cancel"), QStringLiteral("Zrušit")));
    connect(m_cancel, &QPushButton::clicked, this, &AlertDialog::dismiss);
    m_open = addFilledButton(strings.tr2(QStringLiteral("Open"), QStringLiteral("Otevřít")), kPrimaryColor);
    connect(m_open, &QPushButton::clicked, this, [this] {
        // The dismissal comes first, so the opener starts after the confirmation was told to
        // close. The dialog still has to exist for the signal that follows.
        dismiss();
        Q_EMIT openRequested();
    });
}

Overlay *showLinkConfirmation(OverlayHost &overlays, Typography &typography, AppLocalizations strings,
                              const QString &linkText, UrlOpener opener, QPointer<QWidget> asker) {
    const auto target = LinkUtils::openableUrl(linkText);
    if (!target) {
        tell(overlays, asker, couldNotOpen(strings));
        return nullptr;
    }
    auto *dialog = new LinkConfirmationDialog(*target, typography, strings);
    QPointer<OverlayHost> host(&overlays);
    QObject::connect(dialog, &LinkConfirmationDialog::openRequested, dialog,
                     [url = *target, opener = std::move(opener), host, asker, strings] {
                         // Empty means success. A false result gives the general message and a
                         // std::exception its own text; it is caught here because Qt does not
                         // support exceptions leaving a slot.
                         QString failure;
                         try {
                             if (!opener(url)) failure = couldNotOpen(strings);
                         } catch (const std::exception &error) {
                             failure = strings.tr2(QStringLiteral("Error: "), QStringLiteral("Chyba: ")) +
                                       QString::fromUtf8(error.what());
                         }
                         if (!failure.isEmpty() && host) tell(*host, asker, failure);
                     });
    return dialog->showIn(overlays);
}

} // namespace velorin
