/*
 * Drives the AI page together with the real generation service and API client, which talk to a
 * relay in the same process. A test scripts the relay's answer, acts on the page, and then waits
 * for the reply by letting the event loop run. Delays such as the one before a draft is stored
 * pass when the test advances `timers`, so the two kinds of waiting must not be mixed up. The
 * service, the sealed preferences and the event streams belong to the fixture and outlive a page,
 * which lets a test close one page and see what the next one finds.
 */
#include "ui/ai/ai_page.h"

#include "core/config/api_auth.h"
#include "core/utils/text_editing_controller.h"
#include "data/local/sealed_preferences.h"
#include "data/services/ai_api.h"
#include "data/services/custom_keyboard_target.h"
#include "infra/ai/ai_generation_service.h"
#include "infra/desktop/notification_helper.h"
#include "infra/desktop/picture_folder.h"
#include "infra/websocket/websocket_event_streams.h"
#include "support/fakes/fake_platform.h"
#include "support/fakes/fake_secure_storage.h"
#include "support/fakes/fixed_locale.h"
#include "support/manual_timers.h"
#include "support/overlay_fixture.h"
#include "support/relay/relay_ai.h"
#include "support/relay/relay_server.h"
#include "support/screenshot.h"
#include "support/shown_overlays.h"
#include "support/wait_for.h"
#include "ui/ai/ai_result_view.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace velorin {
namespace {

using test::RelayAiAnswer;
using test::RelayAiCall;

// Has the same size that the landscape shape asks for in the generation test.
const QByteArray kPng = test::RelayAi::imageOf(960, 544);
// Start of the manual clock. The name of a saved image is checked against this very number.
constexpr qint64 kStartMs = 1'767'225'600'000;

// Base64 text has no quotes or backslashes, so it can be put between the quotes without escaping
// and the result is valid JSON.
QByteArray imagesBody(const QByteArray &image) {
    return "{\"images\":[\"" + image.toBase64() + "\"]}";
}

class AiPageTest : public test::OverlayFixture {
protected:
    AiPageTest() : test::OverlayFixture(QSize(720, 900)) {}

    void SetUp() override {
        test::OverlayFixture::SetUp();
        ASSERT_TRUE(relay.listen());
        // The token is issued for the same phone number that the service is given below.
        auth->setDeviceToken(relay.issueRestToken(QStringLiteral("420111")));
        AiGenerationService::Services services;
        services.api = makeApi();
        services.locale = locale;
        services.phone = [] { return QStringLiteral("420111"); };
        services.inForeground = [] { return true; };
        // Looks the helper up in the fixture at the time of the call instead of keeping a copy of
        // the pointer.
        services.notifications = [this] { return notifications; };
        services.privateFolder = [this] { return tempPath(QStringLiteral("private")); };
        services.clock = clock;
        services.timers = timers.source();
        QDir().mkpath(tempPath(QStringLiteral("private")));
        // The service's 3 s are counted on the manual timers, which is why the queue test advances
        // by 3 s to see the position.
        generation = std::make_shared<AiGenerationService>(std::move(services), AiGenerationService::Timing{3s});
    }

    // The page goes first, so it cannot hand more drafts to the sealed preferences while the last
    // line waits for them to settle.
    void TearDown() override {
        page.reset();
        store->release();
        test::waitFor(sealed->settle());
    }

    // Gives out a new client on each call: the service owns one from SetUp, and the page makes its
    // own through `makeApi`. They share the sign-in, the locale and the manual timers.
    std::unique_ptr<AiApi> makeApi() {
        return std::make_unique<AiApi>(ServerEndpoint::loopback(relay.port()), auth, locale, clock, timers.source(),
                                       AiApi::Timing{1000ms, 3s, 1200s});
    }

    // The returned reference holds until the next `open` or `close`. On a second call the new page
    // is built before the assignment destroys the old one, so both exist for a moment.
    AiPage &open(std::optional<QString> jobId = std::nullopt) {
        AiPageServices services;
        services.generation = generation;
        services.drafts = sealed;
        services.events = &events;
        services.makeApi = [this] { return makeApi(); };
        services.locale = locale;
        services.settings = uiSettings;
        services.keyboardTarget = keyboardTarget;
        services.overlays = &host;
        // Saves into the test's temporary folder, so the test can list what was written and
        // nothing lands in the user's own pictures.
        services.saveToGallery = [this](QByteArray bytes, QString name) {
            return PictureFolder::save(std::move(bytes), std::move(name), tempPath(QStringLiteral("gallery")));
        };
        services.clock = clock;
        services.timers = timers.source();
        page = std::make_unique<AiPage>(std::move(jobId), std::move(services), &root);
        page->setGeometry(root.rect());
        page->show();
        // Puts the page below its siblings in `root`, so that it does not cover what is shown over
        // it.
        page->lower();
        return *page;
    }

    void close() { page.reset(); }

    // Lets the service's run reach the relay and come back.
    void runToEnd() {
        // Comes first because the service can finish before the page shows the picture. A failed
        // ASSERT here leaves this helper and not the calling test.
        ASSERT_TRUE(test::waitUntil([&] { return !generation->state().isLoading; }));
        // A run that ended without a result leaves no bytes, and then there is no picture to wait
        // for.
        ASSERT_TRUE(test::waitUntil([&] { return page->resultView()->hasImage() || !page->resultBytes(); }));
    }

    // Counts the calls since the relay was started. An empty prefix matches every path and so
    // counts them all.
    int callsTo(const QString &prefix) const {
        int count = 0;
        for (const auto &call : relay.restCalls())
            if (QString::fromStdString(call["path"].get<std::string>()).startsWith(prefix)) ++count;
        return count;
    }

    // The order matters: sealing has to settle before the values are in the preferences, and the
    // flush has to follow before they are in the file that is read.
    QByteArray preferencesFile() {
        test::waitFor(sealed->settle());
        EXPECT_TRUE(prefs->flushNow());
        QFile file(prefs->filePath());
        if (!file.open(QIODevice::ReadOnly)) return {};
        return file.readAll();
    }

    test::RelayServer relay;
    // Stands before `clock`, whose initialiser calls it; members are initialised in the order they
    // are declared. The same holds for `locale` and `plugin` before `notifications`, and for
    // `store` before `sealed`.
    test::ManualTimers timers;
    std::shared_ptr<const Clock> clock = timers.clock(kStartMs);
    std::shared_ptr<test::FixedLocale> locale = std::make_shared<test::FixedLocale>(QLocale(QStringLiteral("en_US")));
    std::shared_ptr<ApiAuth> auth = std::make_shared<ApiAuth>(nullptr, nullptr, nullptr);
    std::shared_ptr<test::FakeLocalNotifications> plugin = std::make_shared<test::FakeLocalNotifications>();
    std::shared_ptr<NotificationHelper> notifications = std::make_shared<NotificationHelper>(plugin, locale);
    std::shared_ptr<test::FakeSecureStorage> store = std::make_shared<test::FakeSecureStorage>();
    std::shared_ptr<SealedPreferences> sealed =
        std::make_shared<SealedPreferences>(prefs, store, SealedPreferences::Timing{200ms});
    std::shared_ptr<UiSettings> uiSettings = std::make_shared<UiSettings>(prefs, session);
    std::shared_ptr<CustomKeyboardTarget> keyboardTarget = std::make_shared<CustomKeyboardTarget>();
    WebSocketEventStreams events;
    std::shared_ptr<AiGenerationService> generation;
    std::unique_ptr<AiPage> page;
};

TEST_F(AiPageTest, TheButtonWaitsForAPromptThatIsNotOnlySpaces) {
    auto &ai = open();
    EXPECT_EQ(ai.generateButton()->text(), QStringLiteral("Generate an image"));
    EXPECT_FALSE(ai.generateButton()->isEnabled());
    ai.prompt()->setText(QStringLiteral("   "));
    EXPECT_FALSE(ai.generateButton()->isEnabled());
    // One character after the blanks is enough, so the check looks at the trimmed text.
    ai.prompt()->setText(QStringLiteral("  a"));
    EXPECT_TRUE(ai.generateButton()->isEnabled());
    EXPECT_EQ(ai.resultView()->texts(), QStringList{QStringLiteral("The result will appear here")});
}

TEST_F(AiPageTest, TheTopBarTheButtonAndTheResultAreaKeepTheirHeightsInTheProgramsTheme) {
    auto &ai = open();
    // Delivers the pending layout requests now; without this the heights below could be read
    // before the layout has set them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const auto *topBar = ai.findChild<QWidget *>(QStringLiteral("aiTopBar"));
    ASSERT_TRUE(topBar);
    EXPECT_EQ(topBar->height(), 44);
    // The theme's buttons are lower; this one is not.
    EXPECT_EQ(ai.generateButton()->height(), 48);
    EXPECT_EQ(ai.resultView()->height(), 450);
}

TEST_F(AiPageTest, DraftsComeBackSealedAfterTheDelayAndAYoungerEditIsNotKept) {
    auto &first = open();
    ASSERT_TRUE(test::waitUntil([&] { return callsTo(QString()) == 0; }));
    first.prompt()->setText(QStringLiteral("neon cat over the old mill"));
    first.negativePrompt()->setText(QStringLiteral("blurry hands"));
    // The full delay passes, so both drafts are stored as they stand here.
    timers.advance(AiPage::kDraftDelay);
    first.negativePrompt()->setText(QStringLiteral("blurry hands, lowres"));
    // One millisecond short of the delay, so the second edit is still waiting when the page closes
    // and is dropped. The next page therefore finds "blurry hands" without ", lowres".
    timers.advance(AiPage::kDraftDelay - 1ms);
    close();

    const QByteArray file = preferencesFile();
    // The key stands readable in the file while the words of the drafts must not. Finding it also
    // shows that the drafts were written at all.
    EXPECT_TRUE(file.contains("ai_prompt_draft"));
    EXPECT_FALSE(file.contains("neon"));
    EXPECT_FALSE(file.contains("blurry"));

    auto &second = open();
    // Drafts are loaded after the page is built, so the fields must not be read before this.
    ASSERT_TRUE(test::waitUntil([&] { return second.areDraftsLoaded(); }));
    EXPECT_EQ(second.prompt()->text(), QStringLiteral("neon cat over the old mill"));
    EXPECT_EQ(second.negativePrompt()->text(), QStringLiteral("blurry hands"));

    second.negativePrompt()->setText(QString());
    timers.advance(AiPage::kDraftDelay);
    // Emptying the field removes the entry instead of storing an empty draft.
    EXPECT_FALSE(preferencesFile().contains("ai_negative_prompt_draft"));
}

TEST_F(AiPageTest, AGenerationShowsTheQueueOnTheButtonAndUnderTheSpinner) {
    // Scripted before the click, with the answer held back 300 ms so that the run is still loading
    // when the queue position is shown.
    relay.ai().script(RelayAiCall::Generate, RelayAiAnswer::reply(200, imagesBody(kPng), 300ms));
    relay.ai().setQueueStatus(test::RelayJson{{"position", 2}, {"total", 5}});
    auto &ai = open();
    ai.prompt()->setText(QStringLiteral("  a cat "));
    ai.negativePrompt()->setText(QStringLiteral(" blurry "));
    ai.selectShape(AiShape::landscape);
    ai.generateButton()->click();
    // Checked right after the click, before the event loop has run: the page changes to waiting
    // without any word from the relay.
    EXPECT_FALSE(ai.generateButton()->isEnabled());
    EXPECT_EQ(ai.generateButton()->text(), QStringLiteral("Waiting for the server..."));
    EXPECT_EQ(ai.resultView()->texts(),
              (QStringList{QStringLiteral("Request added to the queue..."),
                           QStringLiteral("The server generates images one at a time, please wait.")}));
    // The request has to be at the relay before time moves on, or the position would be asked for
    // while nothing is queued.
    ASSERT_TRUE(test::waitUntil([&] { return callsTo(QStringLiteral("/api/ai/generate")) == 1; }));
    timers.advance(3s);
    ASSERT_TRUE(test::waitUntil([&] { return generation->state().queuePosition.has_value(); }));
    EXPECT_EQ(ai.generateButton()->text(), QStringLiteral("In the queue: 2 of 5..."));
    EXPECT_EQ(ai.resultView()->texts().value(0), QStringLiteral("Request added to the queue... (2/5)"));
    test::saveScreenshot(&root, QStringLiteral("ai_page_queued_en"));

    runToEnd();
    EXPECT_TRUE(ai.resultView()->hasImage());
    // The first recorded call is the generation. Its body shows that both texts were trimmed, "  a
    // cat " to "a cat", and that landscape became 960 by 544.
    const auto body = test::RelayJson::parse(relay.restCalls().front()["body"].get<std::string>());
    EXPECT_EQ(body["prompt"], "a cat");
    EXPECT_EQ(body["negative_prompt"], "blurry");
    EXPECT_EQ(body["width"], 960);
    EXPECT_EQ(body["height"], 544);
    test::saveScreenshot(&root, QStringLiteral("ai_page_result_en"));
}

TEST_F(AiPageTest, TheButtonLabelInEachStateAndLanguage) {
    const auto english = test::FixedLocale(QLocale(QStringLiteral("en"))).strings();
    const auto czech = test::FixedLocale(QLocale(QStringLiteral("cs"))).strings();
    // The leading `true` marks the state as loading, and the last two values are the position and
    // the total.
    const AiGenerationState queued{true, {}, {}, 2, 5};
    const AiGenerationState noTotal{true, {}, {}, 3, {}};
    EXPECT_EQ(AiPage::generateLabel(AiGenerationState{}, czech), QStringLiteral("Generovat obrázek"));
    EXPECT_EQ(AiPage::generateLabel(AiGenerationState::loading(), czech), QStringLiteral("Čekám na server..."));
    EXPECT_EQ(AiPage::generateLabel(queued, czech), QStringLiteral("Ve frontě: 2 z 5..."));
    // A position without a total still uses the queue label, with 0 in place of the total.
    EXPECT_EQ(AiPage::generateLabel(noTotal, english), QStringLiteral("In the queue: 3 of 0..."));
}

TEST_F(AiPageTest, AJobNamedFromOutsideIsFetchedOnlyWhenItsIdIsOneTheServerHandsOut) {
    auto &hostile = open(QStringLiteral("../x"));
    // Lets work that the page put off run before the calls are counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(callsTo(QStringLiteral("/api/ai/")), 0);
    EXPECT_EQ(hostile.resultView()->texts(), QStringList{QStringLiteral("The result will appear here")});

    // A job the relay no longer has leaves the page as it is when idle, with no error text in the
    // result area.
    relay.ai().script(RelayAiCall::Job, RelayAiAnswer::reply(404, "gone"));
    auto &missing = open(QStringLiteral("j1"));
    ASSERT_TRUE(test::waitUntil([&] { return callsTo(QStringLiteral("/api/ai/job/j1")) == 1; }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(missing.resultView()->hasImage());
    EXPECT_EQ(missing.resultView()->texts(), QStringList{QStringLiteral("The result will appear here")});

    // Has to be scripted before the page opens, because opening with a job id is what starts the
    // fetch.
    relay.ai().script(RelayAiCall::Job, RelayAiAnswer::reply(200, kPng));
    auto &found = open(QStringLiteral("j2"));
    ASSERT_TRUE(test::waitUntil([&] { return found.resultView()->hasImage(); }));
    EXPECT_EQ(found.resultBytes(), kPng);
}

TEST_F(AiPageTest, TheOnlineDotFollowsTheLastStatusAndLaterOnes) {
    // Published while there is no page yet: the stream keeps the last status, and a page opened
    // later starts from it.
    events.publishAiStatus(true);
    auto &ai = open();
    EXPECT_TRUE(ai.isAiOnline());
    events.publishAiStatus(false);
    EXPECT_FALSE(ai.isAiOnline());
}

TEST_F(AiPageTest, ADoubleClickTogglesTheZoomAndANewResultResetsIt) {
    relay.ai().script(RelayAiCall::Job, RelayAiAnswer::reply(200, kPng));
    auto &ai = open(QStringLiteral("j1"));
    ASSERT_TRUE(test::waitUntil([&] { return ai.resultView()->hasImage(); }));
    auto *view = ai.resultView();
    view->onDoubleTap();
    EXPECT_EQ(view->zoom(), QTransform::fromScale(2.5, 2.5));
    view->onDoubleTap();
    EXPECT_TRUE(view->zoom().isIdentity());
    // Zooms in a third time, so that the identity found after the new result must come from the
    // reset and not from the second click.
    view->onDoubleTap();

    // A square image differs from the first one, so the bytes at the end tell which result is
    // shown.
    relay.ai().script(RelayAiCall::Generate, RelayAiAnswer::reply(200, imagesBody(test::RelayAi::imageOf(544, 544))));
    ai.prompt()->setText(QStringLiteral("a square cat"));
    ai.generate();
    runToEnd();
    ASSERT_TRUE(test::waitUntil([&] { return ai.resultView()->hasImage(); }));
    EXPECT_TRUE(view->zoom().isIdentity());
    EXPECT_EQ(ai.resultBytes(), test::RelayAi::imageOf(544, 544));
}

TEST_F(AiPageTest, TheResultIsSavedAsAPngAndTheMenuOffersNoShareWithoutAShareDialog) {
    relay.ai().script(RelayAiCall::Job, RelayAiAnswer::reply(200, kPng));
    auto &ai = open(QStringLiteral("j1"));
    ASSERT_TRUE(test::waitUntil([&] { return ai.resultView()->hasImage(); }));
    ai.showResultMenu();
    auto *sheet = root.findChild<QWidget *>(QStringLiteral("aiResultMenu"));
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->findChild<QPushButton *>(QStringLiteral("aiSaveRow")));
    // `open` sets no share service, so the row must be left out.
    EXPECT_FALSE(sheet->findChild<QPushButton *>(QStringLiteral("aiShareRow")));
    test::saveScreenshot(&root, QStringLiteral("ai_page_menu_en"));
    sheet->findChild<QPushButton *>(QStringLiteral("aiSaveRow"))->click();
    // Saving ends some time after the click, and the notice is the sign that the file can be
    // looked for.
    ASSERT_TRUE(test::waitUntil([&] { return !test::shownNotice(host).isEmpty(); }));
    EXPECT_EQ(test::shownNotice(host), QStringLiteral("Image saved to the gallery"));
    const QStringList saved = QDir(tempPath(QStringLiteral("gallery"))).entryList(QDir::Files);
    // The name carries the clock's time in milliseconds, which is still the start value because
    // this test never advances the timers.
    EXPECT_EQ(saved, QStringList{QStringLiteral("Velorin_AI_%1.png").arg(kStartMs)});
}

TEST_F(AiPageTest, ScreensInBothLanguages) {
    for (const char *language : {"en", "cs"}) {
        SCOPED_TRACE(language);
        // Set before the page is opened, so the page is built in the language of this round.
        locale->set(QLocale(QString::fromLatin1(language)));
        events.publishAiStatus(true);
        auto &ai = open();
        ai.prompt()->setText(QStringLiteral("cat in a neon city"));
        test::saveScreenshot(&root, QStringLiteral("ai_page_idle_%1").arg(QString::fromLatin1(language)));
        ai.showHintDialog();
        ASSERT_TRUE(test::topDialogContent(host));
        test::saveScreenshot(&root, QStringLiteral("ai_page_hint_%1").arg(QString::fromLatin1(language)));
        // Closes the dialog before its page goes, so the next round starts with no dialog on the
        // host.
        host.back();
        close();
    }
}

} // namespace
} // namespace velorin
