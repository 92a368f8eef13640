#include "screen_text.h"
#include "signed_in_program.h"

#include "support/relay/relay_ai.h"
#include "support/relay/relay_server.h"
#include "support/resident_memory.h"
#include "support/session_bus/recording_notification_service.h"
#include "support/wait_for.h"

#include <QImage>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <memory>

using namespace std::chrono_literals;

namespace velorin::host {
namespace {

const QString kPrompt = QStringLiteral("a lighthouse at dawn");
// The title "Velorin AI": its second word reads as "Al" as often as "AI".
const QString kTitle = QStringLiteral("Velorin");
const QString kGenerate = QStringLiteral("Generate an image");
const QString kHintTitle = QStringLiteral("How to write prompts?");
// The AI button: a filled circle of the program's primary blue in the
// header of the list column, some 36 px across with a white wand on it.
constexpr QRgb kPrimaryBlue = 0xFF0D47A1;
constexpr int kAiButtonPixels = 400;
constexpr int kListWidth = 440;
constexpr int kHeaderHeight = 56;
// The page's top bar, with the back arrow at its left, before the title.
constexpr int kTopBarHeight = 44;
constexpr int kBackArrowArea = 44;
// The information button follows the title's last word within this reach.
constexpr int kInfoButtonReach = 80;
// The relay paints its images in one flat colour; the result shown fills
// hundreds of pixels in each direction even where the page cuts it.
constexpr QRgb kRelayImageColour = 0xFF3060C0;
constexpr int kResultPixels = 40000;
// The prompt field lies this far below the middle of its caption.
constexpr int kFieldBelowCaption = 36;
// What an endless answer to a generation request may add to the program's
// memory at its highest. The sanitizer build also keeps the freed blocks it
// watches.
#if defined(__SANITIZE_ADDRESS__)
constexpr qint64 kEndlessAnswerGrowth = 160LL * 1024 * 1024;
#else
constexpr qint64 kEndlessAnswerGrowth = 32LL * 1024 * 1024;
#endif

bool near(QRgb pixel, QRgb colour) {
    return std::abs(qRed(pixel) - qRed(colour)) <= 3 && std::abs(qGreen(pixel) - qGreen(colour)) <= 3 &&
           std::abs(qBlue(pixel) - qBlue(colour)) <= 3;
}

// The pixels of `colour` in `area` of `screen`, and the box around them.
struct ColourPatch {
    int pixels = 0;
    QRect box;
};

ColourPatch patchOf(const QImage &screen, const QRect &area, QRgb colour) {
    ColourPatch patch;
    const QRect region = area.intersected(screen.rect());
    for (int y = region.top(); y <= region.bottom(); ++y)
        for (int x = region.left(); x <= region.right(); ++x)
            if (near(screen.pixel(x, y), colour)) {
                ++patch.pixels;
                patch.box |= QRect(x, y, 1, 1);
            }
    return patch;
}

class AiProgram : public SignedInProgram {
protected:
    // Signed in as a user who may use the AI, with the AI online; the
    // server's queue holds the user at 2 of 5 and every job waits until the
    // check lets it finish. The desktop's notification service answers on
    // the program's bus.
    void signInWithAi() {
        ASSERT_NO_FATAL_FAILURE(signIn([](test::RelayServer &relay) {
            relay.ai().setQueueStatus(test::RelayJson{{"position", 2}, {"total", 5}, {"processing", false}});
            relay.ai().setJobsHeld(true);
        }));
        m_notifications = std::make_unique<test::RecordingNotificationService>(
            variable(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")));
        ASSERT_TRUE(m_notifications->registered()) << "no notification service on the program's bus";
        relay().sendAiStatus(true, true);
    }

    std::optional<QPoint> aiButton(const QString &screenshot) const {
        const QRect window = windowArea();
        const auto patch = patchOf(QImage(screenshot), QRect(window.topLeft(), QSize(kListWidth, kHeaderHeight)),
                                   kPrimaryBlue);
        if (patch.pixels < kAiButtonPixels) return std::nullopt;
        return patch.box.center();
    }

    bool showsResult(const QString &name) const {
        const QString shot = saveScreenAs(name);
        return !shot.isEmpty() && patchOf(QImage(shot), windowArea(), kRelayImageColour).pixels >= kResultPixels;
    }

    bool onMainScreen(const QString &name) const { return aiButton(saveScreenAs(name)).has_value(); }

    // Types the prompt into the page's field; `name` starts the names of
    // the screenshots.
    void typePrompt(const QString &name) {
        const auto caption = waitForPhrase(QStringLiteral("you want to"), name + QStringLiteral("_prompt_caption"));
        ASSERT_TRUE(caption) << "no prompt field";
        clickAt(QPoint(caption->center().x(), caption->center().y() + kFieldBelowCaption));
        type(kPrompt);
        ASSERT_TRUE(waitForPhrase(QStringLiteral("lighthouse at dawn"), name + QStringLiteral("_prompt_typed")))
            << "the prompt did not reach the field";
    }

    // The generate calls the relay has seen, with their bodies.
    std::vector<nlohmann::json> generateCalls() {
        std::vector<nlohmann::json> calls;
        for (const auto &call : relay().restCalls())
            if (call.value("path", "") == "/api/ai/generate")
                calls.push_back(nlohmann::json::parse(call.value("body", ""), nullptr, false));
        return calls;
    }

    std::unique_ptr<test::RecordingNotificationService> m_notifications;
};

TEST_F(AiProgram, GeneratesInLandscapeShowsTheQueueAndTheResultAndANotificationReopensThePage) {
    if (checkedInVirtualDisplay()) return;
    ASSERT_NO_FATAL_FAILURE(signInWithAi());

    // The header's AI button opens the page.
    ASSERT_TRUE(clickUntil([&](const QString &shot) { return aiButton(shot); }, QStringLiteral("ai_program_header"),
                           [&] { return shows(kGenerate, QStringLiteral("ai_page_idle")); }))
        << "the AI button opened no AI page";
    const QRect window = windowArea();
    const QRect topBar(window.topLeft(), QSize(window.width(), kTopBarHeight));
    const auto title = waitForPhrase(kTitle, QStringLiteral("ai_page_idle"), topBar);
    ASSERT_TRUE(title) << "no title on the AI page";

    // A prompt, Landscape, Generate.
    ASSERT_NO_FATAL_FAILURE(typePrompt(QStringLiteral("ai_page")));
    std::optional<QRect> landscape;
    ASSERT_TRUE(clickPhraseUntil(QStringLiteral("Landscape"), QStringLiteral("ai_page_landscape"), [&] {
        // A chosen chip is filled with the primary blue.
        const QString shot = saveScreenAs(QStringLiteral("ai_page_landscape_chosen"));
        landscape = findPhrase(wordsOnScreen(shot, windowArea()), QStringLiteral("Landscape"));
        return landscape && patchOf(QImage(shot), landscape->adjusted(-8, 0, 8, 0), kPrimaryBlue).pixels > 40;
    })) << "Landscape was not chosen";
    ASSERT_TRUE(clickPhraseUntil(kGenerate, QStringLiteral("ai_page_generate"),
                                 [&] { return !generateCalls().empty(); }))
        << "the relay saw no request";
    const auto request = generateCalls().front();
    ASSERT_TRUE(request.is_object());
    EXPECT_EQ(request.value("prompt", ""), kPrompt.toStdString());
    EXPECT_EQ(request.value("width", 0), 960);
    EXPECT_EQ(request.value("height", 0), 544);
    EXPECT_EQ(request.value("async", false), true);

    // The server's queue, on the button and in the result area.
    ASSERT_TRUE(waitForPhrase(QStringLiteral("In the queue: 2 of 5..."), QStringLiteral("ai_page_queued")))
        << "no place in the queue on the button";
    EXPECT_TRUE(shows(QStringLiteral("(2/5)"), QStringLiteral("ai_page_queued")));

    // The job finishes: its image shows.
    relay().ai().setJobsHeld(false);
    ASSERT_TRUE(waitForScreen([&] { return showsResult(QStringLiteral("ai_page_result")); }))
        << "the image did not show";
    EXPECT_TRUE(m_notifications->shown().empty()) << "a notification while the page shows the result";

    // The information button beside the title opens the hint.
    const QRect infoArea(title->right() + 2, window.top(), kInfoButtonReach, kTopBarHeight);
    ASSERT_TRUE(clickUntil([&](const QString &shot) { return rightmostIcon(shot, infoArea); },
                           QStringLiteral("ai_page_hint_opener"),
                           [&] { return shows(kHintTitle, QStringLiteral("ai_page_hint")); }))
        << "no hint dialog";
    // The dialog's lines wrap: the first line of the warning.
    EXPECT_TRUE(shows(QStringLiteral("Important: prompts have to be in"), QStringLiteral("ai_page_hint")));
    ASSERT_TRUE(clickPhraseUntil(QStringLiteral("Got it"), QStringLiteral("ai_page_hint_got_it"),
                                 [&] { return !shows(kHintTitle, QStringLiteral("ai_page_hint_closed")); }))
        << "the hint dialog stayed";

    // A second run, left behind: the page closes while the job waits.
    relay().ai().setJobsHeld(true);
    ASSERT_TRUE(clickPhraseUntil(kGenerate, QStringLiteral("ai_page_generate_again"),
                                 [&] { return generateCalls().size() == 2; }))
        << "the relay saw no second request";
    const QRect backArea(window.topLeft(), QSize(kBackArrowArea, kTopBarHeight));
    ASSERT_TRUE(clickUntil([&](const QString &shot) { return rightmostIcon(shot, backArea); },
                           QStringLiteral("ai_page_back"), [&] { return onMainScreen(QStringLiteral("ai_page_closed")); }))
        << "the page did not close";
    relay().ai().setJobsHeld(false);

    // The desktop's notification says so, and a click on it opens the page
    // with the image.
    ASSERT_TRUE(test::waitUntil([&] { return !m_notifications->shown().empty(); }, kScreenLimit))
        << "no notification of the finished image";
    ASSERT_EQ(m_notifications->shown().size(), 1u);
    const auto notification = m_notifications->shown().front();
    EXPECT_EQ(notification.summary, QStringLiteral("Your image is ready"));
    EXPECT_EQ(notification.body, QStringLiteral("Tap to see the result"));
    m_notifications->activate(notification.id);
    ASSERT_TRUE(waitForScreen([&] { return showsResult(QStringLiteral("ai_page_reopened")); }))
        << "the notification did not open the page with the image";
    EXPECT_TRUE(shows(kTitle, QStringLiteral("ai_page_reopened"), topBar));
    EXPECT_EQ(program().state(), QProcess::Running);
}

// The AI server answers the generation request with a body that never ends,
// in chunks as a streaming server sends them, as fast as the program takes
// them in: the program stops reading at its bound, says it could not reach
// the AI, and holds little of the answer at any moment.
TEST_F(AiProgram, AnEndlessAnswerToTheGenerationRequestStopsAtItsBoundWithLittleMemory) {
    if (checkedInVirtualDisplay()) return;
    ASSERT_NO_FATAL_FAILURE(signInWithAi());
    relay().ai().script(test::RelayAiCall::Generate, test::RelayAiAnswer::endlessChunked());
    ASSERT_TRUE(clickUntil([&](const QString &shot) { return aiButton(shot); }, QStringLiteral("ai_endless_header"),
                           [&] { return shows(kGenerate, QStringLiteral("ai_endless_idle")); }))
        << "the AI button opened no AI page";
    ASSERT_NO_FATAL_FAILURE(typePrompt(QStringLiteral("ai_endless")));

    test::ResidentRise resident(program().processId());
    ASSERT_TRUE(clickPhraseUntil(kGenerate, QStringLiteral("ai_endless_generate"),
                                 [&] { return !generateCalls().empty(); }))
        << "the relay saw no request";
    // The relay writes while this waits, as fast as the program reads.
    ASSERT_TRUE(test::waitUntil([&] { return relay().ai().endlessAnswersRunning() == 0; }, kScreenLimit))
        << "the program read on past its bound";
    ASSERT_TRUE(waitForPhrase(QStringLiteral("Could not reach"), QStringLiteral("ai_endless_failed")))
        << "the page did not say the AI could not be reached";
    const auto grown = resident.highest();
    ASSERT_TRUE(grown);
    const qint64 mib = 1024 * 1024;
    std::fprintf(stderr, "resident: %lld MiB more at the peak\n", *grown / mib);
    // The answer's bound (4 MiB), what the network thread reads ahead, and
    // what the page draws meanwhile.
    EXPECT_LT(*grown, kEndlessAnswerGrowth) << "grew by " << *grown / mib << " MiB";
    EXPECT_EQ(program().state(), QProcess::Running);
}

} // namespace
} // namespace velorin::host
