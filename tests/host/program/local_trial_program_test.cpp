#include "chat_program.h"
#include "screen_text.h"

#include "support/build_paths.h"
#include "support/local_trial.h"
#include "support/wait_for.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

using namespace std::chrono_literals;

namespace velorin::host {
namespace {

const QString kUser = QStringLiteral("420700000001");
const QString kPetra = QStringLiteral("420700000101");
// The user's own profile photo and the photo Petra sends, each a colour
// nothing else on the screen is drawn in.
const QString kOwnPhotoFile = QStringLiteral("me.jpg");
constexpr QRgb kOwnPhotoColor = 0xFFFF8C00;
const QString kSentPhotoFile = QStringLiteral("hill.jpg");
constexpr QRgb kSentPhotoColor = 0xFFC71585;
const QSize kPhotoSize(320, 240);
const QString kProfileRow = QStringLiteral("My profile");
const QString kPhotoHint = QStringLiteral("Tap to change the photo");
// How far a channel may stray from a photo's colour once shrunk and
// compressed again, and how much of the chat a shown photo covers at least
// (it is drawn some 250 px wide).
constexpr int kColorTolerance = 24;
constexpr int kShownPhotoPixels = 10000;

class LocalTrialProgram : public ChatProgram {
protected:
    // The trial of this build's program over `profile`, in the check's display.
    test::LocalTrial::Start trialOver(const QString &profile) const {
        return {.build = QFileInfo(test::programPath()).absolutePath(),
                .profile = profile,
                .environment = environmentAt(home())};
    }

    // Waits until `done` holds, closing with "Later" any update offer that
    // covers the window meanwhile, as a user does: over the link screen it
    // hides the code from the phone.
    bool waitClosingUpdateOffers(const std::function<bool()> &done, const QString &name) {
        QElapsedTimer sinceLook;
        return test::waitUntil(
            [&] {
                if (done()) return true;
                // Each look reads the screen: one every few seconds.
                if (sinceLook.isValid() && sinceLook.elapsed() < 3000) return false;
                sinceLook.start();
                const QString shot = saveScreenAs(name);
                if (const auto later = findPhrase(wordsOnScreen(shot, windowArea()), QStringLiteral("Later")))
                    clickAt(later->center());
                return false;
            },
            kReadLimit);
    }

    // Opens "My profile" from the drawer; answers where its photo's circle
    // stands, the editor kept as the screenshot `name`.
    std::optional<QRect> openProfile(const QString &name) {
        openDrawer(name + QStringLiteral("_drawer"));
        return profilePhoto(kProfileRow, kPhotoHint, name);
    }

    // Whether Petra's photo shows in the chat, the screen kept as `name`.
    bool showsSentPhoto(const QString &name) {
        const QString shot = saveScreenAs(name);
        return !shot.isEmpty() &&
               pixelsOfColor(QImage(shot), chatArea(), kSentPhotoColor, kColorTolerance) >= kShownPhotoPixels;
    }

    // Whether the relay of the trial over `profile` has logged a frame of `type`.
    static bool relayLogged(const QString &profile, const QString &type) {
        QFile log(QDir(profile).filePath(QStringLiteral("relay-frames.jsonl")));
        return log.open(QIODevice::ReadOnly) && log.readAll().contains(R"("type":")" + type.toUtf8() + '"');
    }

    // Whether any word on the screen tells of a message the program could
    // not open.
    bool showsUnreadable(const QString &name) {
        const QString shot = saveScreenAs(name);
        for (const auto &word : wordsOnScreen(shot, windowArea()))
            if (word.text.contains(QStringLiteral("decrypt"), Qt::CaseInsensitive)) return true;
        return false;
    }
};

TEST_F(LocalTrialProgram, ASecondTrialOverTheSameProfileGoesOnWritingWithTheSameContacts) {
    if (checkedInVirtualDisplay()) return;
    QTemporaryDir profile;
    ASSERT_TRUE(profile.isValid());
    // The program's home in the trial.
    const QString trialHome = QDir(profile.path()).filePath(QStringLiteral("home"));
    {
        test::LocalTrial first(trialOver(profile.path()));
        lookAt(waitForActiveWindow(0));
        ASSERT_FALSE(window().isEmpty()) << first.output();
        ASSERT_TRUE(waitClosingUpdateOffers([&] { return first.hasPrinted(QStringLiteral("the desktop is linked; the contacts write")); },
                                            QStringLiteral("program_trial_link")))
            << first.output();
        ASSERT_TRUE(lookFor(QStringLiteral("I can bring the cake."), QStringLiteral("program_trial_first"), listArea()))
            << "the contacts' first messages did not show";

        // Petra sends a photo, and the user gives themselves a profile photo.
        ASSERT_NO_FATAL_FAILURE(putPicture(kSentPhotoFile, kPhotoSize, kSentPhotoColor, trialHome));
        ASSERT_NO_FATAL_FAILURE(putPicture(kOwnPhotoFile, kPhotoSize, kOwnPhotoColor, trialHome));
        const QString sentPhoto = QDir(trialHome).filePath(QStringLiteral("Pictures/") + kSentPhotoFile);
        ASSERT_TRUE(first.command(R"({"do":"send","from":")" + kPetra.toUtf8() + R"(","to":")" + kUser.toUtf8() +
                                  R"(","text":"From the hill","photo":")" + sentPhoto.toUtf8() + R"("})"));
        ASSERT_TRUE(first.printed(QStringLiteral("[simulated phone] done send"), kScreenLimit)) << first.output();
        const auto circle = openProfile(QStringLiteral("program_trial_profile"));
        ASSERT_TRUE(circle) << "\"My profile\" did not open";
        clickAt(circle->center());
        ASSERT_TRUE(chooseFile(QStringLiteral("Vybrat fotku z galerie"), kOwnPhotoFile,
                               QStringLiteral("program_trial_profile_file_dialog")))
            << "no file dialog for the photo, or it stayed open";
        const QString chosen = QStringLiteral("program_trial_profile_chosen");
        ASSERT_TRUE(waitForScreen([&] { return circleShows(*circle, kOwnPhotoColor, chosen); }))
            << "the chosen photo is not shown";
        ASSERT_TRUE(clickPhraseUntil(QStringLiteral("Save"), QStringLiteral("program_trial_profile_save"),
                                     [&] { return !shows(kPhotoHint, QStringLiteral("program_trial_profile_saved")); }))
            << "the profile did not close on saving";
        ASSERT_TRUE(test::waitUntil([&] { return relayLogged(profile.path(), QStringLiteral("profile_update")); },
                                    kScreenLimit))
            << "the server was not told of the new profile";
        ASSERT_TRUE(requestClose(window(), [&] { return first.hasEnded(); })) << first.output();
    }
    // The profile photo was saved, not shown again, so the program holds no
    // copy of it: the second trial fetches it from the relay, at the address
    // the first one stored.
    const QDir cachedPhotos(QDir(dataFolder(trialHome)).filePath(QStringLiteral("media_cache/profile_photos")));
    ASSERT_TRUE(cachedPhotos.entryList(QDir::Files).isEmpty()) << "the check needs a profile photo not cached";

    test::LocalTrial second(trialOver(profile.path()));
    lookAt(waitForActiveWindow(0));
    ASSERT_FALSE(window().isEmpty()) << second.output();
    ASSERT_TRUE(second.printed(QStringLiteral("[simulated phone] running"), kScreenLimit)) << second.output();
    EXPECT_TRUE(second.hasPrinted(QStringLiteral("the desktop was linked before"))) << second.output();
    // The contacts' first messages show again (Petra's row now ends with her
    // photo): the program started linked, with what it stored.
    ASSERT_TRUE(waitClosingUpdateOffers(
        [&] { return shows(QStringLiteral("The slides are"), QStringLiteral("program_trial_second"), listArea()); },
        QStringLiteral("program_trial_second_offer")));

    // Petra writes after the second start, and the user answers her.
    ASSERT_TRUE(second.command(R"({"do":"send","from":")" + kPetra.toUtf8() + R"(","to":")" + kUser.toUtf8() +
                               R"(","text":"Back again"})"));
    ASSERT_TRUE(second.printed(QStringLiteral("[simulated phone] done send"), kScreenLimit)) << second.output();
    ASSERT_TRUE(openChat(QStringLiteral("Back again"), QStringLiteral("Back again"), QStringLiteral("program_trial_again")))
        << "Petra's message after the second start did not show\n" << second.output();
    EXPECT_TRUE(waitForScreen([&] { return showsSentPhoto(QStringLiteral("program_trial_photo")); }))
        << "Petra's photo of the first trial did not show: see "
        << screenshotPath(QStringLiteral("program_trial_photo")).toStdString();
    clickField();
    type(QStringLiteral("Still there?"));
    key(QStringLiteral("Return"));
    ASSERT_TRUE(second.printed(QStringLiteral(R"("text":"Still there?")"), kScreenLimit)) << second.output();
    EXPECT_TRUE(lookFor(QStringLiteral("Got it, thanks!"), QStringLiteral("program_trial_answer"), chatArea()))
        << "Petra's answer did not show";

    EXPECT_FALSE(showsUnreadable(QStringLiteral("program_trial_end")));

    // The profile photo chosen in the first trial shows.
    const QString reopened = QStringLiteral("program_trial_profile_again");
    const auto circle = openProfile(reopened);
    ASSERT_TRUE(circle) << "\"My profile\" did not open";
    EXPECT_TRUE(waitForScreen([&] { return circleShows(*circle, kOwnPhotoColor, reopened); }))
        << "the profile photo of the first trial is not shown: see " << screenshotPath(reopened).toStdString();

    EXPECT_FALSE(second.hasEnded()) << second.output();
    for (const char *failure : {"could not open message", "could not seal", "could not send", "terminate called",
                                "refused, not on the server"})
        EXPECT_EQ(second.output().find(failure), std::string::npos) << failure << "\n" << second.output();
}

} // namespace
} // namespace velorin::host
