#pragma once

#include <QString>

class QLabel;
class QPushButton;

namespace velorin {

class AlertDialog;
class BusySpinner;

// The end of a dialog that saves what the user edited: a red error line,
// hidden while empty, then Cancel, which closes the dialog, and Save. While
// saving, both buttons are off and a small white ring turns where Save's
// label was.
class SaveActions {
public:
    SaveActions(AlertDialog &dialog, const QString &cancelText, QString saveText);

    QLabel *error() const { return m_error; }
    QPushButton *cancel() const { return m_cancel; }
    QPushButton *save() const { return m_save; }

    void setSaving(bool saving);
    void showError(const QString &text);

private:
    QString m_saveText;
    QLabel *m_error;
    QPushButton *m_cancel;
    QPushButton *m_save;
    BusySpinner *m_ring;
};

} // namespace velorin
