/*
 * Checks how NotificationHelper turns chat messages and AI results into platform notifications,
 * using a fake plugin that records calls and keeps what is on screen by id. A message's id is the
 * hash of its room, so a newer message takes the place of an older one, while id 0 holds the group
 * summary and 999999001 the AI result. The body goes through previewOf unless the lock is on, in
 * which case a neutral phrase replaces it. Lock and language are consulted when a notification is
 * shown, so tests may change them after building the helper. Platform failures surface as
 * MissingPluginException, except when cancelling, which only logs.
 */
#include "infra/desktop/notification_helper.h"

#include "core/utils/missing_plugin_exception.h"
#include "support/fakes/fake_platform.h"
#include "support/fakes/fixed_locale.h"
#include "support/log_capture.h"
#include "support/wait_for.h"

#include <gtest/gtest.h>

namespace velorin {
namespace {

using Style = platform::LocalNotificationDetails::Style;

struct HashCase {
    const char *name;
    QString roomId;
    int hash;
};

class RoomHash : public ::testing::TestWithParam<HashCase> {};

// Zero has to be avoided because the group summary is shown under id 0, and a room with that id
// would overwrite it. Cutting to 30 bits keeps the id a positive int: the 32-bit hash of "abc" is
// ED131F5B in hexadecimal, its low 30 bits are 2D131F5B, which is 756227931.
TEST_P(RoomHash, IsTheOneAtATimeHashOfTheUtf16UnitsInThirtyBitsAndNeverZero) {
    EXPECT_EQ(NotificationHelper::roomHash(GetParam().roomId), GetParam().hash);
}

INSTANTIATE_TEST_SUITE_P(
    NotificationHelper, RoomHash,
    ::testing::Values(HashCase{"Abc", QStringLiteral("abc"), 756227931},
                      // U+1F600 is the two units D83D DE00, hashed one by one.
                      HashCase{"SurrogatePair", QString::fromUtf16(u"\U0001F600"), 472421242},
                      // These three units hash to 0 in 30 bits, as does nothing at all.
                      HashCase{"ZeroBecomesOne", QString::fromUtf16(u"\u3F3E\u0041\u929D"), 1},
                      HashCase{"Empty", QString(), 1}),
    [](const auto &info) { return std::string(info.param.name); });

struct PreviewCase {
    const char *name;
    QString body;
    QString english;
    QString czech;
};

class Preview : public ::testing::TestWithParam<PreviewCase> {};

TEST_P(Preview, MediaBodiesBecomeALabelInTheUiLanguage) {
    // No plugin is needed, as previewOf works on the text and the locale alone.
    NotificationHelper english(nullptr, std::make_shared<test::FixedLocale>(QLocale(QLocale::English)));
    NotificationHelper czech(nullptr, std::make_shared<test::FixedLocale>(QLocale(QLocale::Czech)));
    EXPECT_EQ(english.previewOf(GetParam().body), GetParam().english);
    EXPECT_EQ(czech.previewOf(GetParam().body), GetParam().czech);
}

const QString kPhoto = QStringLiteral("📷 Photo");
const QString kFotka = QStringLiteral("📷 Fotka");
// Video and audio labels are the same in both languages, so the cases below use one constant for
// both columns.
const QString kVideo = QStringLiteral("🎥 Video");
const QString kAudio = QStringLiteral("🎤 Audio");

INSTANTIATE_TEST_SUITE_P(
    NotificationHelper, Preview,
    ::testing::Values(PreviewCase{"ImageMarker", QStringLiteral("[IMAGE:abc]"), kPhoto, kFotka},
                      PreviewCase{"PngInCapitalsMidText", QStringLiteral("look at HOLIDAY.PNG now"), kPhoto, kFotka},
                      PreviewCase{"LowerCaseMarkerWithoutExtension", QStringLiteral("[image:abc]"),
                                  QStringLiteral("[image:abc]"), QStringLiteral("[image:abc]")},
                      PreviewCase{"ImageBeforeVideo", QStringLiteral("clip.mov and still.jpg"), kPhoto, kFotka},
                      PreviewCase{"Webp", QStringLiteral("sticker.webp"), kPhoto, kFotka},
                      PreviewCase{"VideoMarker", QStringLiteral("[VIDEO:x]"), kVideo, kVideo},
                      PreviewCase{"Mp4", QStringLiteral("film.MP4"), kVideo, kVideo},
                      PreviewCase{"AudioMarker", QStringLiteral("[AUDIO:x]"), kAudio, kAudio},
                      PreviewCase{"M4a", QStringLiteral("voice.m4a"), kAudio, kAudio},
                      PreviewCase{"Text", QStringLiteral("Ahoj, jak se máš?"), QStringLiteral("Ahoj, jak se máš?"),
                                  QStringLiteral("Ahoj, jak se máš?")},
                      PreviewCase{"AMegabyteOfText", QString(1 << 20, QLatin1Char('a')),
                                  QString(1000, QLatin1Char('a')) + QStringLiteral("…"),
                                  QString(1000, QLatin1Char('a')) + QStringLiteral("…")}),
    [](const auto &info) { return std::string(info.param.name); });

class NotificationHelperTest : public ::testing::Test {
protected:
    std::shared_ptr<test::FakeLocalNotifications> plugin = std::make_shared<test::FakeLocalNotifications>();
    std::shared_ptr<test::FixedLocale> locale = std::make_shared<test::FixedLocale>(QLocale(QLocale::English));
    bool lockOn = false;
    // The callback captures the fixture and reads lockOn at each call, so a test can switch the
    // lock on an existing helper. The member comes after plugin and locale because its initialiser
    // uses them.
    NotificationHelper helper{plugin, locale, [this] { return lockOn; }};
};

TEST_F(NotificationHelperTest, WhileTheLockIsOnAMessageShowsNeitherItsTextNorItsPicture) {
    lockOn = true;
    locale->set(QLocale(QLocale::Czech));
    // A picture path is passed on purpose, so that the checks below prove it is held back.
    test::waitFor(helper.showMessageNotification(QStringLiteral("Rodina"), QStringLiteral("tajná zpráva"),
                                                 QStringLiteral("m1"), QStringLiteral("group_x"),
                                                 QStringLiteral("/cache/a.jpg")));
    const auto &message = plugin->onScreen.at(NotificationHelper::roomHash(QStringLiteral("group_x")));
    // The title stays readable under the lock; only the text and the picture are replaced.
    EXPECT_EQ(message.title, QStringLiteral("Rodina"));
    EXPECT_EQ(message.body, QStringLiteral("Nová zpráva"));
    EXPECT_EQ(message.details.style, Style::BigText);
    // The expanded text is a field of its own, so replacing the body alone would still reveal the
    // message.
    EXPECT_EQ(message.details.bigText, QStringLiteral("Nová zpráva"));
    EXPECT_TRUE(message.details.picturePath.isEmpty());
}

TEST_F(NotificationHelperTest, ASecondMessageOfARoomReplacesTheFirstAndTheSummaryIsShownEachTime) {
    test::waitFor(helper.init());
    test::waitFor(helper.showMessageNotification(QStringLiteral("Eva"), QStringLiteral("hi"), QStringLiteral("m1"),
                                                 QStringLiteral("abc")));
    test::waitFor(helper.showMessageNotification(QStringLiteral("Eva"), QStringLiteral("[IMAGE:x]"),
                                                 QStringLiteral("m2"), QStringLiteral("abc")));
    // Each message causes three calls in this order: cancel the room's old notification, show the
    // new one, show the summary. init leaves no entry in the list.
    EXPECT_EQ(plugin->calls, QStringList({"cancel 756227931", "show 756227931", "show 0", "cancel 756227931",
                                          "show 756227931", "show 0"}));
    // Two messages of one room leave two notifications: the newer message and the summary.
    ASSERT_EQ(plugin->onScreen.size(), 2u);

    // This number is roomHash("abc"), the same value as in the hash cases above.
    const auto &message = plugin->onScreen.at(756227931);
    EXPECT_EQ(message.title, QStringLiteral("Eva"));
    EXPECT_EQ(message.body, kPhoto);
    // The tap handling reads this JSON, so it has to name the newer message, m2, and not m1.
    EXPECT_EQ(message.payload, QStringLiteral(R"({"roomId":"abc","messageId":"m2"})"));
    EXPECT_EQ(message.details.style, Style::BigText);
    EXPECT_EQ(message.details.bigText, kPhoto);
    EXPECT_EQ(message.details.contentTitle, QStringLiteral("Eva"));
    EXPECT_EQ(message.details.channel.id, QStringLiteral("velorin_messages_v2"));
    EXPECT_EQ(message.details.channel.name, QStringLiteral("Velorin messages"));
    EXPECT_EQ(message.details.groupKey, QStringLiteral("net.quarran.velorin.MESSAGES"));
    EXPECT_FALSE(message.details.groupSummary);
    EXPECT_EQ(message.details.category, QStringLiteral("message"));

    const auto &summary = plugin->onScreen.at(0);
    EXPECT_TRUE(summary.details.groupSummary);
    EXPECT_FALSE(summary.details.important);
    EXPECT_TRUE(summary.title.isEmpty());
    // The same key as on the message, which is what ties the summary to its group.
    EXPECT_EQ(summary.details.groupKey, QStringLiteral("net.quarran.velorin.MESSAGES"));
}

TEST_F(NotificationHelperTest, APictureMakesABigPictureWithThePreviewAsSummary) {
    test::waitFor(helper.showMessageNotification(QStringLiteral("Eva"), QStringLiteral("see a.jpg"),
                                                 QStringLiteral("m1"), QStringLiteral("group_x"),
                                                 QStringLiteral("/cache/a.jpg")));
    const auto &message = plugin->onScreen.at(NotificationHelper::roomHash(QStringLiteral("group_x")));
    EXPECT_EQ(message.details.style, Style::BigPicture);
    EXPECT_EQ(message.details.picturePath, QStringLiteral("/cache/a.jpg"));
    // The body "see a.jpg" contains an image extension, so previewOf reduces it to the photo
    // label, and the summary gets that label instead of the raw text.
    EXPECT_EQ(message.details.summaryText, kPhoto);
}

TEST_F(NotificationHelperTest, TheAiResultCarriesItsJobOnlyWhenGiven) {
    test::waitFor(helper.showAiResultNotification());
    // Without a job the aiJobId key is left out altogether, not written as null or empty.
    EXPECT_EQ(plugin->onScreen.at(999999001).payload, QStringLiteral(R"({"aiResult":true})"));
    EXPECT_EQ(plugin->onScreen.at(999999001).details.style, Style::Plain);

    locale->set(QLocale(QLocale::Czech));
    // The fixed id makes this second result replace the first, so the same lookup now finds the
    // new payload, texts and style.
    test::waitFor(helper.showAiResultNotification(QStringLiteral("/img.png"), QStringLiteral("job-7")));
    const auto &shown = plugin->onScreen.at(999999001);
    EXPECT_EQ(shown.payload, QStringLiteral(R"({"aiResult":true,"aiJobId":"job-7"})"));
    EXPECT_EQ(shown.title, QStringLiteral("Tvůj obrázek je hotový"));
    EXPECT_EQ(shown.body, QStringLiteral("Klepnutím zobrazíš výsledek"));
    EXPECT_EQ(shown.details.style, Style::BigPicture);
    EXPECT_TRUE(shown.details.pictureAsLargeIcon);
    // The channel name follows the language too, because the locale was switched before this call.
    EXPECT_EQ(shown.details.channel.name, QStringLiteral("Zprávy Velorin"));
    // Unlike a room message, an AI result is shown without cancelling the previous one first.
    EXPECT_FALSE(plugin->calls.contains(QStringLiteral("cancel 999999001")));
}

// A later init is ignored as a whole: the platform is not initialised again and the new callback
// is dropped. Whoever wants taps must therefore pass the callback in the first call.
TEST_F(NotificationHelperTest, OnlyTheFirstInitRegistersItsTapCallback) {
    QStringList first;
    QStringList second;
    test::waitFor(helper.init([&](QString payload) { first.append(payload); }));
    test::waitFor(helper.init([&](QString payload) { second.append(payload); }));
    plugin->tap(QStringLiteral("p"));
    EXPECT_EQ(plugin->initializeCount, 1);
    EXPECT_EQ(first, QStringList{QStringLiteral("p")});
    EXPECT_TRUE(second.isEmpty());
}

TEST_F(NotificationHelperTest, TheLaunchPayloadIsThatOfTheLaunchingNotification) {
    // nullopt means that no notification started the program.
    EXPECT_EQ(test::waitFor(helper.getLaunchPayload()), std::nullopt);
    plugin->launchedWith = QStringLiteral(R"({"roomId":"x"})");
    EXPECT_EQ(test::waitFor(helper.getLaunchPayload()), QStringLiteral(R"({"roomId":"x"})"));
}

TEST_F(NotificationHelperTest, PlatformFailuresReachTheCallerButCancellingOnlyLogs) {
    plugin->failure = QStringLiteral("denied");
    EXPECT_THROW(test::waitFor(helper.showAiResultNotification()), MissingPluginException);
    EXPECT_THROW(test::waitFor(helper.getLaunchPayload()), MissingPluginException);
    test::LogCapture log;
    // Deliberately outside EXPECT_THROW: an exception escaping from here would fail the test, so
    // this also proves that cancelling swallows the error.
    test::waitFor(helper.cancelForRoom(QStringLiteral("group_a")));
    EXPECT_TRUE(log.contains(QStringLiteral("[Velorin notif] cancelForRoom(group_a) failed: denied")));
}

// A null plugin is a supported setup. init succeeds quietly so that start-up can go on, showing
// and reading the launch payload throw the same exception as a failing platform, and cancelling
// only leaves a log line.
TEST(NotificationHelperWithoutPlatform, InitDoesNothingAndEveryOtherCallButCancelFails) {
    NotificationHelper helper(nullptr, std::make_shared<test::FixedLocale>(QLocale(QLocale::English)));
    test::waitFor(helper.init());
    EXPECT_THROW(test::waitFor(helper.showMessageNotification(QStringLiteral("t"), QStringLiteral("b"),
                                                              QStringLiteral("m"), QStringLiteral("r"))),
                 MissingPluginException);
    EXPECT_THROW(test::waitFor(helper.showAiResultNotification()), MissingPluginException);
    EXPECT_THROW(test::waitFor(helper.getLaunchPayload()), MissingPluginException);
    test::LogCapture log;
    test::waitFor(helper.cancelForRoom(QStringLiteral("r")));
    EXPECT_TRUE(log.contains(QStringLiteral("[Velorin notif] cancelForRoom(r) failed: ")));
}

} // namespace
} // namespace velorin
