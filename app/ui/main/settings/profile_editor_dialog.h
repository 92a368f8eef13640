#pragma once

#include "ui/components/dialogs/alert_dialog.h"
#include "ui/main/settings/save_actions.h"
#include "ui/main/settings/settings_dialog_helper.h"

#include <memory>
#include <optional>
#include <string_view>

class QLabel;
class QPushButton;

namespace velorin {

class CustomKeyboardTextField;
class MediaCache;
class ProfileAvatar;
class ProfilePhotoCircle;
class TextEditingController;

// "My profile": the display name and the photo (a picture from the gallery
// or a rendering of the avatar). "Save" uploads a new photo, stores name and
// photo in the session and tells the server; a failure shows under the
// name and leaves everything for another try. The photo files it makes live
// in the cache folder and go once uploaded or when the dialog goes.
class ProfileEditorDialog : public AlertDialog {
    Q_OBJECT
public:
    ProfileEditorDialog(SettingsUi ui, SettingsServices services, QWidget *parent = nullptr);
    ~ProfileEditorDialog() override;

    CustomKeyboardTextField *nameField() const { return m_field; }
    ProfilePhotoCircle *photo() const { return m_photo; }
    QPushButton *saveButton() const { return m_actions->save(); }
    QPushButton *cancelButton() const { return m_actions->cancel(); }
    QLabel *errorLabel() const { return m_actions->error(); }
    const QString &pickedPhoto() const { return m_picked; }
    bool isSaving() const { return m_saving; }

    // The photo-source chooser; none while saving.
    Overlay *choosePhotoSource();
    QCoro::Task<void> pickPhoto();
    QCoro::Task<void> useAvatar();
    QCoro::Task<void> save();

Q_SIGNALS:
    // A save ended, the dialog closed or not.
    void saveFinished();
    // A new picked photo is shown.
    void photoPicked();

private:
    void setPicked(const QString &path);
    void setSaving(bool saving);

    SettingsUi m_ui;
    SettingsServices m_services;
    TextEditingController *m_name;
    std::optional<QString> m_photoUrl;
    QString m_picked;
    // A photo already uploaded in this session, kept for a retry after a
    // later step failed.
    std::optional<QString> m_uploadedUrl;
    bool m_saving = false;
    ProfilePhotoCircle *m_photo;
    CustomKeyboardTextField *m_field;
    std::unique_ptr<SaveActions> m_actions;
};

// The round photo of a profile or group editor: the picked picture, scaled
// to cover, or the stored photo, or a symbol (a person, a group).
class ProfilePhotoCircle : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSize = 96;

    explicit ProfilePhotoCircle(QWidget *parent = nullptr, std::string_view symbol = "person");
    // The photo stored for `ownerId` at `url`, through the media cache.
    void showStored(std::shared_ptr<MediaCache> cache, const QString &ownerId, const QString &url);
    // A picture chosen now; it covers the stored photo.
    void setPicture(const QString &path);
    ProfileAvatar *storedPhoto() const { return m_stored; }

Q_SIGNALS:
    void tapped();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    std::string_view m_symbol;
    QImage m_picture;
    ProfileAvatar *m_stored = nullptr;
};

} // namespace velorin
