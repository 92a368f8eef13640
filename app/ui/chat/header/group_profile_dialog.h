#pragma once

#include "ui/chat/header/chat_header_helper.h"
#include "ui/components/dialogs/alert_dialog.h"
#include "ui/main/settings/save_actions.h"
#include "ui/theme/shown_text.h"

#include <memory>
#include <optional>

class QLabel;
class QPushButton;

namespace velorin {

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
    QPushButton *saveButton() const { return m_actions->save(); }
    QPushButton *cancelButton() const { return m_actions->cancel(); }
    QLabel *errorLabel() const { return m_actions->error(); }
    bool isSaving() const { return m_saving; }

    QCoro::Task<void> pickPhoto();
    QCoro::Task<void> save();

Q_SIGNALS:
    // A save ended, the dialog closed or not.
    void saveFinished();

private:
    void setSaving(bool saving);

    GroupDialogServices m_services;
    // The name as the dialog opened on it; another party may have chosen it.
    shown_text::FieldText m_groupName;
    std::optional<QString> m_photoUrl;
    QString m_groupId;
    QString m_picked;
    bool m_saving = false;
    TextEditingController *m_name;
    ProfilePhotoCircle *m_photo;
    CustomKeyboardTextField *m_field;
    std::unique_ptr<SaveActions> m_actions;
};

} // namespace velorin
