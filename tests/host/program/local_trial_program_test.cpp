#include "chat_program.h"
#include "screen_text.h"

#include "support/build_paths.h"
#include "support/local_trial.h"
#include "support/wait_for.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace std::chrono_literals;

namespace velorin::host {
namespace {

const QString kUser = QStringLiteral("420700000001");
const QString kPetra = QStringLiteral("420700000101");

class LocalTrialProgram : public ChatProgram {
protected:
    // The trial of this build's program over `profile`, in the check's display.
    test::LocalTrial::Start trialOver(const QString &profile) const {
        return {.build = QFileInfo(test::programPath()).absolutePath(), .profile = profile, .environment = environmentAt(home())};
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
    {
        test::LocalTrial first(trialOver(profile.path()));
        lookAt(waitForActiveWindow(0));
        ASSERT_FALSE(window().isEmpty()) << first.output();
        ASSERT_TRUE(waitClosingUpdateOffers([&] { return first.hasPrinted(QStringLiteral("the desktop is linked; the contacts write")); },
                                            QStringLiteral("program_trial_link")))
            << first.output();
        ASSERT_TRUE(lookFor(QStringLiteral("I can bring the cake."), QStringLiteral("program_trial_first"), listArea()))
            << "the contacts' first messages did not show";
        ASSERT_TRUE(requestClose(window(), [&] { return first.hasEnded(); })) << first.output();
    }

    test::LocalTrial second(trialOver(profile.path()));
    lookAt(waitForActiveWindow(0));
    ASSERT_FALSE(window().isEmpty()) << second.output();
    ASSERT_TRUE(second.printed(QStringLiteral("[simulated phone] running"), kScreenLimit)) << second.output();
    EXPECT_TRUE(second.hasPrinted(QStringLiteral("the desktop was linked before"))) << second.output();
    // Its first messages show again: the program started linked, with what it stored.
    ASSERT_TRUE(waitClosingUpdateOffers(
        [&] { return shows(QStringLiteral("I can bring the cake."), QStringLiteral("program_trial_second"), listArea()); },
        QStringLiteral("program_trial_second_offer")));

    // Petra writes after the second start, and the user answers her.
    ASSERT_TRUE(second.command(R"({"do":"send","from":")" + kPetra.toUtf8() + R"(","to":")" + kUser.toUtf8() +
                               R"(","text":"Back again"})"));
    ASSERT_TRUE(second.printed(QStringLiteral("[simulated phone] done send"), kScreenLimit)) << second.output();
    ASSERT_TRUE(openChat(QStringLiteral("Back again"), QStringLiteral("Back again"), QStringLiteral("program_trial_again")))
        << "Petra's message after the second start did not show\n" << second.output();
    clickField();
    type(QStringLiteral("Still there?"));
    key(QStringLiteral("Return"));
    ASSERT_TRUE(second.printed(QStringLiteral(R"("text":"Still there?")"), kScreenLimit)) << second.output();
    EXPECT_TRUE(lookFor(QStringLiteral("Got it, thanks!"), QStringLiteral("program_trial_answer"), chatArea()))
        << "Petra's answer did not show";

    EXPECT_FALSE(showsUnreadable(QStringLiteral("program_trial_end")));
    EXPECT_FALSE(second.hasEnded()) << second.output();
    for (const char *failure : {"could not open message", "could not seal", "could not send", "terminate called"})
        EXPECT_EQ(second.output().find(failure), std::string::npos) << failure << "\n" << second.output();
}

} // namespace
} // namespace velorin::host
