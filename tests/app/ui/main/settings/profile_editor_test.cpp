/*
 * Drives the profile editor dialog against fake services and checks what reaches the upload, the
 * session and the update frame. The service lambdas write every request into lists of the fixture
 * and take their answers from members such as failUploads and pickedPicture, so a test steers the
 * dialog by setting those before it acts. open() shows a new drawer with the editor over it, a
 * photo is then picked or rendered into the cache folder, and saveAndWait() runs one save to its
 * end. The tests compare the recorded lists with the files still lying in the cache.
 */
#include "settings_fixture.h"

#include "core/avatar/avatar_store.h"
#include "core/utils/async_event.h"
#include "core/utils/preferences.h"
#include "data/services/media_upload_exception.h"
#include "support/fakes/fake_media_cache.h"
#include "support/screenshot.h"
#include "support/wait_for.h"
#include "ui/components/custom_keyboard_text_field.h"
#include "ui/components/profile_avatar.h"
#include "ui/main/settings/profile_editor_dialog.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <gtest/gtest.h>

namespace velorin {
namespace {

// One upload as it was asked for. existed and size are read while the request is made, because the
// editor deletes its cache file after a successful upload and a test could not look them up
// afterwards.
struct Upload {
    QString path;
    bool existed;
    QSize size;
    QMap<QString, QString> fields;
};

// Answers an upload with the URL, or with an offline failure when there is none. The co_return
// below makes this a coroutine, so the exception is kept in the task and reaches the code that
// awaits it, not the lambda that made the call.
QCoro::Task<QString> uploadAnswer(std::optional<QString> url) {
    if (!url) throw MediaUploadException(QStringLiteral("The server is not reachable."),
                                         MediaUploadException::Cause::Offline);
    co_return *url;
}

QCoro::Task<void> done() {
    co_return;
}

QCoro::Task<std::optional<QString>> picked(std::optional<QString> path) {
    co_return path;
}

QCoro::Task<std::optional<AvatarConfig>> leftWithoutSaving() {
    co_return std::nullopt;
}

QCoro::Task<std::optional<QByteArray>> rendered(QByteArray png) {
    co_return png;
}

class ProfileEditorTest : public test::SettingsFixture {
protected:
    void SetUp() override {
        SettingsFixture::SetUp();
        prefs->setString(QStringLiteral("phone"), QStringLiteral("420777111222"));
        prefs->setString(QStringLiteral("name"), QStringLiteral("Jana"));
    }

    // Starts from services() and sets what the editor needs on top. The lambdas read the fixture
    // through this when they are called, so failUploads and pickedPicture may change while a
    // dialog is open; avatarStore is handed over here and has to be set before open().
    SettingsServices profileServices() {
        SettingsServices s = services();
        s.uploadImage = [this](QString path, QMap<QString, QString> fields) {
            uploads.append({path, QFile::exists(path), QImageReader(path).size(), fields});
            std::optional<QString> url;
            // The list already holds this request, so the numbers start at 1 and a failed attempt
            // uses one up: after one failure the next upload is answered with p2.jpg.
            if (!failUploads) url = QStringLiteral("https://relay/api/uploads/p%1.jpg").arg(uploads.size());
            return uploadAnswer(url);
        };
        s.updateSession = [this](QString name, std::optional<QString> photo) {
            sessions.append({name, photo});
            return done();
        };
        s.sendProfileUpdate = [this](QString name, std::optional<QString> photo) { frames.append({name, photo}); };
        s.pickImage = [this] { return picked(pickedPicture); };
        s.avatarStore = avatarStore;
        s.mediaCache = mediaCache;
        // Notes whether the editor was handed an existing avatar. The answer is the same either
        // way: it was left with no new configuration.
        s.editAvatar = [this](std::optional<AvatarConfig> config) {
            editorOpenedWith.append(config.has_value());
            return leftWithoutSaving();
        };
        s.renderAvatar = [](AvatarConfig) {
            QImage image(512, 512, QImage::Format_ARGB32);
            image.fill(Qt::darkCyan);
            QByteArray png;
            QBuffer buffer(&png);
            // The buffer has to be open for writing before save() can put the PNG bytes into png.
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "PNG");
            return rendered(png);
        };
        return s;
    }

    ProfileEditorDialog *open() {
        drawer = openDrawer();
        Overlay *overlay = SettingsDialogHelper::editProfile(ui(drawer), profileServices());
        editorOverlay = overlay;
        return qobject_cast<ProfileEditorDialog *>(overlay->content());
    }

    // Clicks save and waits for one saveFinished, which a failed upload gives as well as a
    // successful one. The signal is connected before the click because the fakes answer without
    // suspending, so the save may end inside click(). The connection is cut again because its
    // lambda refers to the local counter.
    void saveAndWait(ProfileEditorDialog *dialog) {
        int finished = 0;
        const auto connection = QObject::connect(dialog, &ProfileEditorDialog::saveFinished, [&] { ++finished; });
        dialog->saveButton()->click();
        EXPECT_TRUE(test::waitUntil([&] { return finished == 1; }));
        QObject::disconnect(connection);
    }

    // A small picture in the test's folder, as the file dialog would answer it.
    QString writePicture(const QString &name) const {
        const QString path = tempPath(name);
        QImage image(64, 64, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        image.save(path);
        return path;
    }

    // Names the plain files directly in the cache folder. A folder that does not exist gives an
    // empty list too, so the check also works before anything was picked.
    QStringList cacheFiles() const {
        return QDir(tempPath(QStringLiteral("cache"))).entryList(QDir::Files);
    }

    QList<Upload> uploads;
    bool failUploads = false;
    QList<std::pair<QString, std::optional<QString>>> sessions;
    QList<std::pair<QString, std::optional<QString>>> frames;
    std::optional<QString> pickedPicture;
    QList<bool> editorOpenedWith;
    std::shared_ptr<AvatarStore> avatarStore;
    std::shared_ptr<test::FakeMediaCache> mediaCache = std::make_shared<test::FakeMediaCache>();
    SettingsDrawerContent *drawer = nullptr;
    Overlay *editorOverlay = nullptr;
};

// The photo saved last time shows when the editor opens again: fetched
// through the media cache for the own number, the placeholder until then.
TEST_F(ProfileEditorTest, TheStoredPhotoIsShownThroughTheMediaCacheAndAPickedOneCoversIt) {
    auto *first = open();
    ASSERT_NE(first, nullptr);
    // Without a profilePhoto preference there is no widget for a stored photo, and the media cache
    // is not asked.
    EXPECT_EQ(first->photo()->storedPhoto(), nullptr);
    EXPECT_TRUE(mediaCache->profilePhotos.isEmpty());
    pickedPicture = writePicture(QStringLiteral("picked.png"));
    test::waitFor(first->pickPhoto());
    saveAndWait(first);
    ASSERT_EQ(sessions.size(), 1);
    ASSERT_TRUE(sessions[0].second);
    // What the session stored is what the next opening reads.
    prefs->setString(QStringLiteral("profilePhoto"), *sessions[0].second);

    auto *again = open();
    ASSERT_NE(again, nullptr);
    ProfileAvatar *stored = again->photo()->storedPhoto();
    ASSERT_NE(stored, nullptr);
    EXPECT_TRUE(stored->isVisible());
    // The fetch may come after the dialog is shown, so it is waited for. The phone number it asks
    // with is the one SetUp() stored.
    EXPECT_TRUE(test::waitUntil([&] { return !mediaCache->profilePhotos.isEmpty(); }));
    EXPECT_EQ(mediaCache->profilePhotos.constLast().phone, QStringLiteral("420777111222"));
    EXPECT_EQ(mediaCache->profilePhotos.constLast().photoUrl, *sessions[0].second);

    pickedPicture = writePicture(QStringLiteral("second.png"));
    test::waitFor(again->pickPhoto());
    // The pick shows before any save: the stored photo is hidden once pickPhoto() has finished.
    EXPECT_FALSE(stored->isVisible());
}

TEST_F(ProfileEditorTest, ANameOfSpacesSavesNothingAndAnUntouchedPhotoIsSentAgainWithoutUpload) {
    prefs->setString(QStringLiteral("profilePhoto"), QStringLiteral("https://relay/api/uploads/old.jpg"));
    auto *dialog = open();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->nameField()->text(), QStringLiteral("Jana"));
    EXPECT_FALSE(test::saveScreenshot(&root(), QStringLiteral("settings_profile")).isEmpty());
    dialog->nameField()->setText(QStringLiteral("   "));
    dialog->saveButton()->click();
    // A name of three spaces must not start a save. The events are run once so that a save started
    // by mistake could still show up in the checks below.
    QCoreApplication::processEvents();
    EXPECT_FALSE(dialog->isSaving());
    EXPECT_TRUE(sessions.isEmpty());
    EXPECT_FALSE(editorOverlay->isDismissed());

    // The outer spaces are cut and the inner one stays. The old URL goes along with the new name,
    // and both the session and the frame get the same pair.
    dialog->nameField()->setText(QStringLiteral("  Jana Nová "));
    saveAndWait(dialog);
    EXPECT_TRUE(uploads.isEmpty());
    const std::pair<QString, std::optional<QString>> expected{QStringLiteral("Jana Nová"),
                                                              QStringLiteral("https://relay/api/uploads/old.jpg")};
    EXPECT_EQ(sessions, (QList<std::pair<QString, std::optional<QString>>>{expected}));
    EXPECT_EQ(frames, sessions);
    EXPECT_TRUE(editorOverlay->isDismissed());
}

TEST_F(ProfileEditorTest, APickedPhotoIsShrunkIntoTheCacheUploadedAgainAfterAFailureAndThenDeleted) {
    const QString source = tempPath(QStringLiteral("holiday.png"));
    // Shrinking multiplies both sides by 1024 / 2400, so the height becomes 1200 * 1024 / 2400 =
    // 512. That is the 1024 x 512 expected of the upload below.
    QImage big(2400, 1200, QImage::Format_RGB32);
    big.fill(Qt::darkRed);
    ASSERT_TRUE(big.save(source));
    pickedPicture = source;
    auto *dialog = open();
    int shown = 0;
    QObject::connect(dialog, &ProfileEditorDialog::photoPicked, [&] { ++shown; });
    Overlay *chooser = dialog->choosePhotoSource();
    ASSERT_NE(chooser, nullptr);
    EXPECT_FALSE(test::saveScreenshot(&root(), QStringLiteral("settings_profile_photo_source")).isEmpty());
    chooser->content()->findChild<QPushButton *>(QStringLiteral("pickPhoto"))->click();
    ASSERT_TRUE(test::waitUntil([&] { return shown == 1; }));
    // The dialog holds a copy in the cache, not the path of the source. This is what lets it
    // delete its file later without touching the user's picture.
    EXPECT_TRUE(dialog->pickedPhoto().startsWith(tempPath(QStringLiteral("cache")) + QLatin1Char('/')));
    EXPECT_EQ(cacheFiles().size(), 1);
    EXPECT_FALSE(test::saveScreenshot(&root(), QStringLiteral("settings_profile_picked")).isEmpty());

    failUploads = true;
    saveAndWait(dialog);
    ASSERT_EQ(uploads.size(), 1);
    EXPECT_TRUE(uploads[0].existed);
    EXPECT_EQ(uploads[0].size, QSize(1024, 512));
    EXPECT_EQ(uploads[0].fields, (QMap<QString, QString>{{QStringLiteral("isProfile"), QStringLiteral("true")},
                                                         {QStringLiteral("phone"), QStringLiteral("420777111222")}}));
    // A failed upload leaves the dialog usable: the exception's message is shown, the button works
    // again, and nothing was stored in the session.
    EXPECT_EQ(dialog->errorLabel()->text(), QStringLiteral("The server is not reachable."));
    EXPECT_TRUE(dialog->errorLabel()->isVisible());
    EXPECT_TRUE(dialog->saveButton()->isEnabled());
    EXPECT_EQ(cacheFiles().size(), 1) << "kept for the next try";
    EXPECT_TRUE(sessions.isEmpty());
    EXPECT_FALSE(test::saveScreenshot(&root(), QStringLiteral("settings_profile_upload_failed")).isEmpty());

    failUploads = false;
    saveAndWait(dialog);
    ASSERT_EQ(uploads.size(), 2);
    // The second attempt sends the file made by the first pick, with no new pick or shrinking, and
    // this success is what removes it.
    EXPECT_EQ(uploads[1].path, uploads[0].path);
    EXPECT_TRUE(cacheFiles().isEmpty()) << "the uploaded photo file is deleted";
    ASSERT_EQ(sessions.size(), 1);
    EXPECT_EQ(sessions[0].second, QStringLiteral("https://relay/api/uploads/p2.jpg"));
    EXPECT_TRUE(QFile::exists(source)) << "the user's own picture stays";
}

TEST_F(ProfileEditorTest, TheAvatarRenderGoesToTheCacheAndIsDeletedAfterUploadOrWithTheDialog) {
    AvatarConfig config;
    config.hair = QStringLiteral("long");
    // The avatar is put into the same preferences the store is built on, so the editor finds one
    // and the button offers to change it instead of creating one.
    prefs->setString(QString::fromLatin1(AvatarStore::kPreferenceKey), config.encode());
    avatarStore = std::make_shared<AvatarStore>(prefs);
    auto *dialog = open();
    int shown = 0;
    QObject::connect(dialog, &ProfileEditorDialog::photoPicked, [&] { ++shown; });
    Overlay *chooser = dialog->choosePhotoSource();
    auto *useAvatar = chooser->content()->findChild<QPushButton *>(QStringLiteral("useAvatar"));
    EXPECT_TRUE(useAvatar->text().endsWith(QStringLiteral("Upravit avatara")));
    useAvatar->click();
    ASSERT_TRUE(test::waitUntil([&] { return shown == 1; }));
    // The fake editor returned no configuration, yet a photo was picked: with an avatar already
    // stored, leaving the editor still renders that one and uses it.
    EXPECT_EQ(editorOpenedWith, QList<bool>{true});
    EXPECT_TRUE(QFileInfo(dialog->pickedPhoto()).fileName().startsWith(QStringLiteral("avatar_")));
    EXPECT_EQ(cacheFiles().size(), 1);
    saveAndWait(dialog);
    ASSERT_EQ(uploads.size(), 1);
    EXPECT_TRUE(uploads[0].existed);
    EXPECT_TRUE(cacheFiles().isEmpty());

    // A dialog cancelled with a render picked leaves no file behind.
    auto *again = open();
    // Both connections count into the same variable, so it must go back to zero or the wait below
    // would not see this pick as the first.
    shown = 0;
    QObject::connect(again, &ProfileEditorDialog::photoPicked, [&] { ++shown; });
    again->choosePhotoSource()->content()->findChild<QPushButton *>(QStringLiteral("useAvatar"))->click();
    ASSERT_TRUE(test::waitUntil([&] { return shown == 1; }));
    EXPECT_EQ(cacheFiles().size(), 1);
    again->cancelButton()->click();
    ASSERT_TRUE(test::waitUntil([&] {
        // Plain event processing does not carry out a deleteLater() while no event loop is
        // running. The deletes are sent by hand here, so that the dialog is really destroyed and
        // its file goes with it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return cacheFiles().isEmpty();
    }));
}

// avatarStore stays null in this test, which the chooser treats as having no avatar.
TEST_F(ProfileEditorTest, WithoutAnAvatarTheChooserOffersToCreateOneAndLeavingTheEditorChangesNothing) {
    auto *dialog = open();
    Overlay *chooser = dialog->choosePhotoSource();
    auto *useAvatar = chooser->content()->findChild<QPushButton *>(QStringLiteral("useAvatar"));
    EXPECT_TRUE(useAvatar->text().endsWith(QStringLiteral("Vytvořit avatara")));
    useAvatar->click();
    // No photoPicked is expected here, so the wait is for the recorded opening of the editor. The
    // event round after it gives the rest of the dialog's work a turn before the checks that
    // nothing changed.
    ASSERT_TRUE(test::waitUntil([&] { return editorOpenedWith.size() == 1; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(editorOpenedWith, QList<bool>{false});
    EXPECT_TRUE(dialog->pickedPhoto().isEmpty());
    EXPECT_TRUE(cacheFiles().isEmpty());
}

} // namespace
} // namespace velorin
