#pragma once

#include "ui/chat/header/chat_header_helper.h"
#include "ui/components/dialogs/alert_dialog.h"

#include <optional>

class QLabel;
class QPushButton;

namespace velorin {

class BusySpinner;
class CustomKeyboardTextField;
class ProfilePhotoCircle;
class TextEditingController;

// "Group settings": the group's name and photo. Save uploads a picked photo
// (marked as the group's), then asks the server to change the group; a
// failed upload shows under the name and leaves the dialog for a retry.
class GroupProfileDialog : public AlertDialog {
    Q_OBJECT
public:
    GroupProfileDialog(GroupDialogServices services, QString name, std::optional<QString> photoUrl, QString groupId,
                       QWidget *parent = nullptr);
    ~GroupProfileDialog() override;

    CustomKeyboardTextField *nameField() const { return m_field; }
    ProfilePhotoCircle *photo() const { return m_photo; }
    QPushButton *saveButton() const { return m_save; }
    QPushButton *cancelButton() const { return m_cancel; }
    QLabel *errorLabel() const { return m_error; }
    bool isSaving() const { return m_saving; }

    QCoro::Task<void> pickPhoto();
    QCoro::Task<void> save();

Q_SIGNALS:
    // A save ended, the dialog closed or not.
    void saveFinished();

private:
    void setSaving(bool saving);
    void showError(const QString &text);

    GroupDialogServices m_services;
    std::optional<QString> m_photoUrl;
    QString m_groupId;
    QString m_picked;
    bool m_saving = false;
    TextEditingController *m_name;
    ProfilePhotoCircle *m_photo;
    CustomKeyboardTextField *m_field;
    QLabel *m_error;
    QPushButton *m_cancel;
    QPushButton *m_save;
    BusySpinner *m_saveRing;
};

} // namespace velorin
