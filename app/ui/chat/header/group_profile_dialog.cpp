/*
 * Edits a group's name and photo with two coroutines, pickPhoto() and save(), which the widgets
 * start detached. A picked photo is shrunk into a file whose path m_picked holds until it is
 * replaced or the dialog is destroyed; save() uploads that file first and then sends the name with
 * the resulting address. The dialog can be closed during a wait, so both check a QPointer to it
 * before touching members again. While m_saving is set, a second save or a tap on the photo does
 * nothing.
 */
#include "ui/chat/header/group_profile_dialog.h"

#include "core/utils/async.h"
#include "core/utils/text_editing_controller.h"
#include "data/services/media_upload_exception.h"
#include "l10n/chat_header_texts.h"
#include "l10n/contact_texts.h"
#include "ui/components/custom_keyboard_text_field.h"
#include "ui/components/overlay_host.h"
#include "ui/main/contacts/contact_dialog_parts.h"
#include "ui/main/settings/profile_editor_dialog.h"
#include "ui/main/settings/profile_photo_files.h"
#include "ui/main/settings/save_actions.h"
#include "ui/theme/theme_constants.h"
#include "ui/theme/widget_colors.h"

#include <QDebug>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace velorin {

namespace {
constexpr const char *kTag = "[Velorin group]";
constexpr double kHintPx = 12;
} // namespace

GroupProfileDialog::GroupProfileDialog(GroupDialogServices services, QString name, std::optional<QString> photoUrl,
                                       QString groupId, QWidget *parent)
    : AlertDialog(chat_header_texts::kGroupSettings.in(services.ui.strings), *services.ui.typography, parent),
      m_services(std::move(services)), m_groupName(name), m_photoUrl(std::move(photoUrl)), m_groupId(std::move(groupId)) {
    setObjectName(QStringLiteral("groupSettingsDialog"));
    setMinimumWidth(360);
    const AppLocalizations &strings = m_services.ui.strings;
    m_name = new TextEditingController(m_groupName.shown(), this);
    m_photo = new ProfilePhotoCircle(this, "group");
    if (m_photoUrl && !m_photoUrl->isEmpty()) m_photo->showStored(m_services.mediaCache, m_groupId, *m_photoUrl);
    content()->addWidget(m_photo, 0, Qt::AlignHCenter);
    connect(m_photo, &ProfilePhotoCircle::tapped, this, [this] {
        if (!m_saving) detach(pickPhoto(), kTag);
    });
    auto *hint = addText(chat_header_texts::kTapToChangePhoto.in(strings), kHintPx, 1);
    setTextColor(hint, QColor::fromRgba(kMidGrey));
    hint->setAlignment(Qt::AlignCenter);

    m_field = m_services.ui.textField(m_name, chat_header_texts::kGroupName.in(strings), this);
    m_field->setObjectName(QStringLiteral("groupName"));
    content()->addWidget(m_field);
    connect(m_field, &CustomKeyboardTextField::submitted, this, [this] { detach(save(), kTag); });

    m_actions = std::make_unique<SaveActions>(*this, contact_texts::kCancel.in(strings), contact_texts::kSave.in(strings));
    m_actions->error()->setObjectName(QStringLiteral("groupError"));
    m_actions->save()->setObjectName(QStringLiteral("saveGroup"));
    connect(m_actions->save(), &QPushButton::clicked, this, [this] { detach(save(), kTag); });
    // Focus is set on the next turn of the event loop, as the dialog is not on screen yet during
    // construction. With the field as context, the call is dropped if the field is gone by then.
    QTimer::singleShot(0, m_field, [field = m_field] { field->setFocus(); });
}

GroupProfileDialog::~GroupProfileDialog() {
    ProfilePhotoFiles::remove(m_picked);
}

QCoro::Task<void> GroupProfileDialog::pickPhoto() {
    QPointer self(this);
    // Copied before the first wait, because the members disappear with the dialog.
    auto pick = m_services.pickImage;
    const QString cacheDir = m_services.cacheDir;
    if (!pick) co_return;
    auto source = co_await pick();
    if (!self || !source) co_return;
    // At most 1024 px wide at quality 85, scaled off the UI thread.
    auto shrunk = co_await ProfilePhotoFiles::shrinkPicked(*source, cacheDir);
    // The dialog closed while the picture was being shrunk. Its destructor could not know this new
    // file, so it is removed here.
    if (!self) {
        ProfilePhotoFiles::remove(shrunk);
        co_return;
    }
    if (shrunk.isEmpty()) co_return;
    // A second pick may yield the same path as before; removing it then would delete the new
    // picture.
    if (m_picked != shrunk) ProfilePhotoFiles::remove(m_picked);
    m_picked = shrunk;
    m_photo->setPicture(shrunk);
}

QCoro::Task<void> GroupProfileDialog::save() {
    // Nothing waits between this check and setSaving(true), so a quick second click or submit
    // cannot get past it.
    if (m_saving) co_return;
    const QString name = m_groupName.edited(m_name->text()).trimmed();
    // A name of blanks only is trimmed to nothing and ends the save before the busy state is set,
    // without a signal.
    if (name.isEmpty()) co_return;
    QPointer self(this);
    setSaving(true);
    m_actions->showError({});
    // Copies for use after the upload, so that the update is still sent if the dialog is closed
    // meanwhile.
    const GroupDialogServices services = m_services;
    const QString groupId = m_groupId;
    // Without a new picture the present address goes along with the name.
    std::optional<QString> photoUrl = m_photoUrl;
    if (!m_picked.isEmpty()) {
        const QString picked = m_picked;
        QMap<QString, QString> fields;
        fields.insert(QStringLiteral("isGroupProfile"), QStringLiteral("true"));
        fields.insert(QStringLiteral("groupId"), groupId);
        auto upload = services.uploadImage;
        try {
            auto uploaded = co_await upload(picked, fields);
            photoUrl = uploaded;
        } catch (const MediaUploadException &error) {
            // A failed upload ends the save before the name is sent. m_picked is kept, so a retry
            // uploads the same picture.
            if (self) {
                setSaving(false);
                m_actions->showError(error.message());
                Q_EMIT saveFinished();
            }
            co_return;
        } catch (const std::exception &error) {
            qDebug().noquote() << kTag << "the group photo was not uploaded:" << error.what();
            if (self) {
                setSaving(false);
                m_actions->showError(QString::fromUtf8(error.what()));
                Q_EMIT saveFinished();
            }
            co_return;
        }
    }
    auto update = services.updateGroup(groupId, name, photoUrl);
    // The server's answer is not awaited; the detached task reports through the overlay host.
    detach(contact_ui::tellWhenQueued(std::move(update), services.ui.overlays, services.ui.strings), kTag);
    if (!self) co_return;
    setSaving(false);
    Q_EMIT saveFinished();
    // Closing comes last, so nothing here touches the dialog after it.
    dismiss();
}

void GroupProfileDialog::setSaving(bool saving) {
    m_saving = saving;
    m_actions->setSaving(saving);
    m_photo->setCursor(saving ? Qt::ArrowCursor : Qt::PointingHandCursor);
}

} // namespace velorin
