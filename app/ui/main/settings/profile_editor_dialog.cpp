/*
 * Builds the dialog that edits the display name and photo, and draws the round photo it shows. A
 * tap on the circle opens a chooser, and either choice runs a coroutine that ends in a cache file,
 * which setPicked() makes the pending photo. save() uploads that file if there is one, passes name
 * and photo address to the session update, and closes the dialog only when both steps succeeded.
 * The dialog can be destroyed during a wait, so each coroutine holds a QPointer to it and copies
 * the services it needs before its first co_await.
 */
#include "ui/main/settings/profile_editor_dialog.h"

#include "composition/providers/ui_providers.h"
#include "core/avatar/avatar_store.h"
#include "core/utils/async.h"
#include "core/utils/log.h"
#include "core/utils/preferences.h"
#include "core/utils/text_editing_controller.h"
#include "data/services/custom_keyboard_target.h"
#include "data/services/media_upload_exception.h"
#include "ui/components/custom_keyboard_text_field.h"
#include "ui/components/profile_avatar.h"
#include "ui/components/overlay.h"
#include "ui/components/overlay_host.h"
#include "ui/main/settings/profile_photo_files.h"
#include "ui/main/settings/save_actions.h"
#include "ui/theme/material_icons.h"
#include "ui/theme/theme_constants.h"
#include "ui/theme/typography.h"
#include "ui/theme/widget_colors.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <exception>

namespace velorin {

namespace {
constexpr const char *kTag = "[Velorin profile]";
constexpr double kHintPx = 12;
constexpr double kOptionPx = 15;
constexpr double kChooserTitlePx = 16;
const QString kPhone = QStringLiteral("phone");
// The placeholder: a person, white at 54 %.
constexpr int kPersonPx = 48;
constexpr int kPersonAlpha = 138;
constexpr int kOptionIconPx = 24;
} // namespace

ProfilePhotoCircle::ProfilePhotoCircle(QWidget *parent, std::string_view symbol) : QWidget(parent), m_symbol(symbol) {
    setFixedSize(kSize, kSize);
    setCursor(Qt::PointingHandCursor);
}

// Puts a child widget with the stored photo over the circle. Without a cache nothing is created
// and the symbol from paintEvent() stays; a second call replaces the earlier child.
void ProfilePhotoCircle::showStored(std::shared_ptr<MediaCache> cache, const QString &ownerId, const QString &url) {
    if (!cache) return;
    delete m_stored;
    auto placeholder = [symbol = m_symbol] {
        auto *icon = new QLabel;
        icon->setAlignment(Qt::AlignCenter);
        MaterialIcons::showIn(*icon, symbol, kPersonPx, QColor(255, 255, 255, kPersonAlpha));
        return icon;
    };
    m_stored = new ProfileAvatar(std::move(cache), ownerId, url, kSize, placeholder, this);
    m_stored->setGeometry(rect());
    // The child lies over the whole circle, so mouse events must go past it to reach
    // mouseReleaseEvent() and become tapped().
    m_stored->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Children paint over their parent, so a picture chosen before this call would be covered
    // unless the child stays hidden.
    m_stored->setVisible(m_picture.isNull());
}

void ProfilePhotoCircle::setPicture(const QString &path) {
    // A file that cannot be read gives a null image, just as an empty path does. In both cases the
    // stored photo, or else the symbol, comes back.
    m_picture = path.isEmpty() ? QImage() : QImage(path);
    if (m_stored) m_stored->setVisible(m_picture.isNull());
    update();
}

void ProfilePhotoCircle::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath circle;
    circle.addEllipse(QRectF(rect()));
    // Set before anything is drawn, so that the disc and the picture are both cut to the circle.
    painter.setClipPath(circle);
    painter.fillRect(rect(), QColor::fromRgba(kAvatarDisc));
    if (!m_picture.isNull()) {
        // Scaled until both sides are filled, with the overflow split evenly by the negative
        // offset below. A 200 x 100 picture becomes 192 x 96 and is drawn at x = (96 - 192) / 2 =
        // -48, so its middle shows.
        const QImage cover = m_picture.scaled(size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        painter.drawImage(QPoint((width() - cover.width()) / 2, (height() - cover.height()) / 2), cover);
        return;
    }
    MaterialIcons::paint(painter, rect(), m_symbol, kPersonPx, QColor(255, 255, 255, kPersonAlpha));
}

void ProfilePhotoCircle::mouseReleaseEvent(QMouseEvent *event) {
    // Letting go outside the widget cancels the tap. The test uses the square, so its corners
    // beside the disc count as well.
    if (rect().contains(event->position().toPoint())) Q_EMIT tapped();
}

// The base class reads ui before m_ui moves from it, because bases are initialised before members.
ProfileEditorDialog::ProfileEditorDialog(SettingsUi ui, SettingsServices services, QWidget *parent)
    : AlertDialog(ui.strings.tr2(QStringLiteral("My profile"), QStringLiteral("Můj profil")), *ui.typography, parent),
      m_ui(std::move(ui)), m_services(std::move(services)) {
    setMinimumWidth(360);
    Preferences &preferences = *m_services.preferences;
    m_name = new TextEditingController(preferences.getString(QStringLiteral("name")).value_or(QString()), this);
    m_photoUrl = preferences.getString(QStringLiteral("profilePhoto"));
    // An empty stored address counts as no photo, so save() passes on no value instead of an empty
    // text.
    if (m_photoUrl && m_photoUrl->isEmpty()) m_photoUrl.reset();

    m_photo = new ProfilePhotoCircle(this);
    // The photo saved last time, as every avatar shows it: from the media
    // cache, which fetches it once.
    if (m_photoUrl)
        m_photo->showStored(m_services.mediaCache, preferences.getString(kPhone).value_or(QString()), *m_photoUrl);
    content()->addWidget(m_photo, 0, Qt::AlignHCenter);
    connect(m_photo, &ProfilePhotoCircle::tapped, this, [this] { choosePhotoSource(); });
    auto *hint = addText(m_ui.strings.tr2(QStringLiteral("Tap to change the photo"), QStringLiteral("Klepnutím změníš fotku")),
                         kHintPx, 1);
    setTextColor(hint, QColor::fromRgba(kMidGrey));
    hint->setAlignment(Qt::AlignCenter);

    addText(m_ui.strings.tr2(QStringLiteral("Name"), QStringLiteral("Jméno")), kHintPx, 0.7);
    m_field = new CustomKeyboardTextField(m_name, *m_services.settings, *m_services.keyboardTarget, this);
    m_field->setObjectName(QStringLiteral("profileName"));
    m_field->setStyleSheet(QStringLiteral("color: white"));
    content()->addWidget(m_field);
    // Disabling the Save button does not close this way in. The m_saving check in save() is what
    // keeps a second save from starting beside the first.
    connect(m_field, &CustomKeyboardTextField::submitted, this, [this] { detach(save(), kTag); });

    // SaveActions adds its error line while it is constructed, so it has to come after the field
    // for the line to stand under the name.
    m_actions = std::make_unique<SaveActions>(*this, m_ui.strings.tr2(QStringLiteral("Cancel"), QStringLiteral("Zrušit")),
                                              m_ui.strings.tr2(QStringLiteral("Save"), QStringLiteral("Uložit")));
    m_actions->save()->setObjectName(QStringLiteral("saveProfile"));
    connect(m_actions->save(), &QPushButton::clicked, this, [this] { detach(save(), kTag); });
    // Once shown: a widget not yet on screen cannot take the focus.
    QTimer::singleShot(0, m_field, [field = m_field] { field->setFocus(); });
}

ProfileEditorDialog::~ProfileEditorDialog() {
    // Covers a photo that was picked but not uploaded. Once save() has cleared m_picked, the path
    // is empty and nothing is removed.
    ProfilePhotoFiles::remove(m_picked);
}

Overlay *ProfileEditorDialog::choosePhotoSource() {
    if (m_saving || !m_ui.overlays) return nullptr;
    // Its texts are Czech in both languages.
    auto *chooser = new AlertDialog(QStringLiteral("Profilový obrázek"), *m_ui.typography);
    chooser->setObjectName(QStringLiteral("photoSourceChooser"));
    m_ui.typography->apply(chooser->title(), kChooserTitlePx);
    // Decides the button's label only; the same action edits an existing avatar or makes a first
    // one.
    const bool hasAvatar = m_services.avatarStore && m_services.avatarStore->config().has_value();
    auto option = [&](std::string_view icon, const QString &text, const QString &name) {
        auto *button = new QPushButton(QStringLiteral("   ") + text, chooser);
        button->setIcon(MaterialIcons::icon(icon, kOptionIconPx, Qt::white));
        button->setIconSize(QSize(kOptionIconPx, kOptionIconPx));
        button->setObjectName(name);
        button->setProperty("variant", QStringLiteral("text"));
        button->setStyleSheet(QStringLiteral("QPushButton { text-align: left; color: white; }"));
        m_ui.typography->apply(button, kOptionPx);
        chooser->content()->addWidget(button);
        return button;
    };
    auto *gallery = option("photo_library", QStringLiteral("Vybrat fotku z galerie"), QStringLiteral("pickPhoto"));
    auto *avatar = option("face",
                          hasAvatar ? QStringLiteral("Upravit avatara") : QStringLiteral("Vytvořit avatara"),
                          QStringLiteral("useAvatar"));
    // The chooser is an overlay of its own and may outlive this dialog, so its buttons test this
    // pointer before they start a pick.
    QPointer self(this);
    connect(gallery, &QPushButton::clicked, chooser, [chooser, self] {
        chooser->dismiss();
        if (self) detach(self->pickPhoto(), kTag);
    });
    connect(avatar, &QPushButton::clicked, chooser, [chooser, self] {
        chooser->dismiss();
        if (self) detach(self->useAvatar(), kTag);
    });
    return chooser->showIn(*m_ui.overlays);
}

QCoro::Task<void> ProfileEditorDialog::pickPhoto() {
    QPointer self(this);
    // A local copy keeps the callable alive until its task has ended, even when the dialog and its
    // m_services are gone by then.
    auto pick = m_services.pickImage;
    const QString cacheDir = m_services.cacheDir;
    auto source = co_await pick();
    if (!self || !source) co_return;
    auto shrunk = co_await ProfilePhotoFiles::shrinkPicked(*source, cacheDir);
    // The dialog's destructor has already run and cannot know this file, so it has to be removed
    // here.
    if (!self) {
        ProfilePhotoFiles::remove(shrunk);
        co_return;
    }
    if (!shrunk.isEmpty()) setPicked(shrunk);
}

QCoro::Task<void> ProfileEditorDialog::useAvatar() {
    QPointer self(this);
    auto store = m_services.avatarStore;
    auto edit = m_services.editAvatar;
    auto render = m_services.renderAvatar;
    const QString cacheDir = m_services.cacheDir;
    std::optional<AvatarConfig> stored = store ? store->config() : std::nullopt;
    auto saved = co_await edit(stored);
    if (!self) co_return;
    // An editor closed without a result falls back on the store, read again after the wait.
    // Cancelling with an avatar stored therefore still uses that avatar, and the method stops only
    // when there is none.
    std::optional<AvatarConfig> config = saved ? saved : (store ? store->config() : std::nullopt);
    if (!config) co_return;
    auto bytes = co_await render(*config);
    // A failed or empty rendering leaves the photo shown so far in place.
    if (!self || !bytes || bytes->isEmpty()) co_return;
    auto path = co_await ProfilePhotoFiles::writeAvatar(*bytes, cacheDir);
    if (!self) {
        ProfilePhotoFiles::remove(path);
        co_return;
    }
    if (!path.isEmpty()) setPicked(path);
}

void ProfileEditorDialog::setPicked(const QString &path) {
    // The former pending file is no longer needed. If the path is the same, removing it would
    // delete the picture about to be shown.
    if (m_picked != path) ProfilePhotoFiles::remove(m_picked);
    m_picked = path;
    // The kept address belongs to the former picture. Left set, it would win over m_picked in
    // save() and the new file would not be uploaded.
    m_uploadedUrl.reset();
    m_photo->setPicture(path);
    Q_EMIT photoPicked();
}

void ProfileEditorDialog::setSaving(bool saving) {
    m_saving = saving;
    m_actions->setSaving(saving);
    // The hand cursor goes while saving because choosePhotoSource() ignores taps then.
    m_photo->setCursor(saving ? Qt::ArrowCursor : Qt::PointingHandCursor);
}

QCoro::Task<void> ProfileEditorDialog::save() {
    if (m_saving) co_return;
    const QString name = m_name->text().trimmed();
    if (name.isEmpty()) co_return;
    QPointer self(this);
    setSaving(true);
    m_actions->showError({});
    const SettingsServices services = m_services;
    // With nothing picked, the stored address goes through unchanged, so a new name alone does not
    // drop the photo.
    std::optional<QString> photoUrl = m_photoUrl;
    try {
        // A retry after the session update failed: the upload is done and its file removed, so the
        // address is used again.
        if (m_uploadedUrl) {
            photoUrl = m_uploadedUrl;
        } else if (!m_picked.isEmpty()) {
            const QString picked = m_picked;
            QMap<QString, QString> fields;
            fields.insert(QStringLiteral("isProfile"), QStringLiteral("true"));
            fields.insert(kPhone, services.preferences->getString(kPhone).value_or(QString()));
            auto upload = services.uploadImage;
            auto uploaded = co_await upload(picked, fields);
            // Closing the dialog during the upload gives up the whole save; neither name nor photo
            // reaches the session.
            if (!self) co_return;
            m_uploadedUrl = uploaded;
            photoUrl = uploaded;
            // Uploaded: the file has served its purpose.
            ProfilePhotoFiles::remove(picked);
            if (m_picked == picked) m_picked.clear();
        }
        auto updateSession = services.updateSession;
        co_await updateSession(name, photoUrl);
    } catch (const MediaUploadException &error) {
        if (self) {
            setSaving(false);
            m_actions->showError(error.message());
            Q_EMIT saveFinished();
        }
        co_return;
    } catch (const std::exception &error) {
        logTagged(kTag) << "saving the profile failed:" << error.what();
        if (self) {
            setSaving(false);
            m_actions->showError(m_ui.strings.tr2(QStringLiteral("Error: "), QStringLiteral("Chyba: ")) +
                      QString::fromUtf8(error.what()));
            Q_EMIT saveFinished();
        }
        co_return;
    }
    // Comes before the test of self: the session already holds the new profile, so the update is
    // sent even when the dialog was closed during the wait.
    if (services.sendProfileUpdate) services.sendProfileUpdate(name, photoUrl);
    if (!self) co_return;
    setSaving(false);
    // Announced before dismiss(), while the dialog still stands for listeners to look at.
    Q_EMIT saveFinished();
    dismiss();
}

} // namespace velorin
