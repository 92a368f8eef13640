#include "screen_text.h"
#include "signed_in_program.h"

#include "support/relay/relay_server.h"
#include "support/wait_for.h"

#include <QImage>

using namespace std::chrono_literals;

namespace velorin::host {
namespace {

const QString kPhotoFile = QStringLiteral("sunset.jpg");
// A colour nothing else in the dialog is drawn in, so its pixels can only be
// the photo's.
constexpr QRgb kPhotoColor = 0xFFFF8C00;
// How far a channel of the uploaded picture may stray from it.
constexpr int kColorTolerance = 24;
const QString kProfileRow = QStringLiteral("My profile");
const QString kHint = QStringLiteral("Tap to change the photo");

class ProfileProgram : public SignedInProgram {
protected:
    // Opens "My profile" from the drawer; answers where the photo's circle
    // stands, the dialog kept as the screenshot `name`.
    std::optional<QRect> openProfile(const QString &name) {
        openDrawer(name + QStringLiteral("_drawer"));
        return profilePhoto(kProfileRow, kHint, name);
    }

    bool showsPhoto(const QRect &circle, const QString &name) { return circleShows(circle, kPhotoColor, name); }
};

TEST_F(ProfileProgram, APhotoChosenInThePicturesFolderIsUploadedSavedAndShownWhenTheProfileOpensAgain) {
    if (checkedInVirtualDisplay()) return;
    ASSERT_NO_FATAL_FAILURE(putPicture(kPhotoFile, QSize(320, 240), kPhotoColor));
    ASSERT_NO_FATAL_FAILURE(signIn());

    const auto circle = openProfile(QStringLiteral("program_profile"));
    ASSERT_TRUE(circle) << "\"My profile\" did not open";
    EXPECT_FALSE(showsPhoto(*circle, QStringLiteral("program_profile"))) << "a photo before one was chosen";
    clickAt(circle->center());
    ASSERT_TRUE(chooseFile(QStringLiteral("Vybrat fotku z galerie"), kPhotoFile, QStringLiteral("program_profile_file_dialog")))
        << "no file dialog for the photo, or it stayed open";
    // The photo just chosen shows at once, before it is saved.
    ASSERT_TRUE(waitForScreen([&] { return showsPhoto(*circle, QStringLiteral("program_profile_photo_chosen")); }))
        << "the chosen photo is not shown";

    ASSERT_TRUE(clickPhraseUntil(QStringLiteral("Save"), QStringLiteral("program_profile_save"),
                                 [&] { return !shows(kHint, QStringLiteral("program_profile_saved")); }))
        << "the profile did not close on saving";

    // The server holds the photo, the session names it and the contacts are told.
    ASSERT_EQ(relay().uploads().size(), 1u);
    const QImage uploaded = QImage::fromData(relay().uploads().front().data);
    ASSERT_FALSE(uploaded.isNull()) << "the upload is no picture";
    EXPECT_GE(pixelsOfColor(uploaded, uploaded.rect(), kPhotoColor, kColorTolerance),
              uploaded.width() * uploaded.height() * 9 / 10);
    const QString url = relay().restBase() + QStringLiteral("/api/uploads/") + relay().uploads().front().name;
    ASSERT_TRUE(test::waitUntil([&] { return !relay().receivedOfType(QStringLiteral("profile_update")).empty(); },
                                kScreenLimit))
        << "the server was not told of the new profile";
    const auto update = relay().receivedOfType(QStringLiteral("profile_update")).back();
    EXPECT_EQ(QString::fromStdString(update.value("profilePhotoUrl", std::string())), url);
    EXPECT_EQ(QString::fromStdString(update.value("name", std::string())), QStringLiteral("Jana"));
    EXPECT_TRUE(test::waitUntil(
        [&] { return storedPreferences().value(QStringLiteral("profilePhoto")).toString() == url; }, kScreenLimit))
        << "the session does not keep the photo's address";

    // Opened again, the profile shows the stored photo, not the placeholder.
    const QString reopened = QStringLiteral("program_profile_reopened");
    const auto again = openProfile(reopened);
    ASSERT_TRUE(again) << "\"My profile\" did not open again";
    EXPECT_TRUE(waitForScreen([&] { return showsPhoto(*again, reopened); }))
        << "the saved photo is not shown: see " << screenshotPath(reopened).toStdString();
}

} // namespace
} // namespace velorin::host
