#pragma once

#include "l10n/app_localizations.h"
#include "ui/components/dialogs/alert_dialog.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QStackedLayout;

namespace velorin {

class EncryptionKeyManager;

// Where the dialog gets the number of a contact and marks it verified.
struct SafetyNumberSource {
    // The number, or none when the contact's key is unknown.
    std::function<QCoro::Task<std::optional<QString>>()> load;
    // Records that `shown` matched; false when nothing was stored.
    std::function<QCoro::Task<bool>(QString shown)> markVerified;

    static SafetyNumberSource of(std::shared_ptr<EncryptionKeyManager> keys, QString phone);
};

// The safety number of the user and one contact, to compare over another
// channel. "It matches, verified" is offered only while a number is shown,
// and marks exactly that number; it closes the dialog with true once the
// mark is stored and says so when it was not. "Close" closes with false;
// closing it any other way gives no result.
class SafetyNumberDialog : public AlertDialog {
    Q_OBJECT
public:
    SafetyNumberDialog(SafetyNumberSource source, QString displayName, AppLocalizations strings,
                       Typography &typography, QWidget *parent = nullptr);

    static Overlay *show(OverlayHost &overlays, SafetyNumberSource source, QString displayName,
                         AppLocalizations strings, Typography &typography, std::function<void(bool)> onResult);

    QPushButton *verifyButton() const { return m_verify; }
    QPushButton *closeButton() const { return m_close; }
    // The number on screen, none while loading or without a key.
    const std::optional<QString> &shownNumber() const { return m_number; }
    QLabel *errorLabel() const { return m_error; }

Q_SIGNALS:
    void finished(bool verified);
    // The number, or the text that there is none, is on screen.
    void loaded();

private:
    QCoro::Task<void> load();
    QCoro::Task<void> markVerified();
    void showNumber(const std::optional<QString> &number);

    SafetyNumberSource m_source;
    QString m_displayName;
    AppLocalizations m_strings;
    std::optional<QString> m_number;
    QStackedLayout *m_states;
    QLabel *m_explanation;
    QLabel *m_numberLabel;
    QLabel *m_noKey;
    QLabel *m_error;
    QPushButton *m_verify;
    QPushButton *m_close;
};

} // namespace velorin
