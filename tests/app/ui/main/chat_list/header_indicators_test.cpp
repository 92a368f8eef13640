/*
 * Checks the small widgets of the chat list's header and its add button without opening the screen
 * they sit on. The two indicators are fed through a real WebSocketEventStreams, and their text is
 * read right after publishing, so a reading has to arrive without a turn of the event loop. The
 * two buttons are grabbed into an image and judged by single pixels.
 */
#include "infra/websocket/websocket_event_streams.h"
#include "l10n/app_localizations.h"
#include "support/screenshot.h"
#include "ui/main/chat_list/ai_online_indicator.h"
#include "ui/main/chat_list/ai_shortcut_button.h"
#include "ui/main/chat_list/data_traffic_indicator.h"
#include "ui/main/chat_list/plain_add_button.h"

#include <QImage>
#include <gtest/gtest.h>

namespace velorin {
namespace {

struct TrafficCase {
    const char *name;
    // Download rate and flag come first, then the upload flag and rate: {7, true, true, 40} has
    // both directions active and shows the 7.
    TrafficUpdate reading;
    const char *text;
};

TEST(DataTrafficIndicator, ShowsTheActiveDirectionDownloadFirst) {
    const TrafficCase cases[] = {
        {"idle", {0, false, false, 0}, ""},
        {"download", {12, true, false, 0}, "12kb/s"},
        {"upload", {0, false, true, 3}, "3kb/s"},
        {"both", {7, true, true, 40}, "7kb/s"},
    };
    for (const TrafficCase &c : cases)
        EXPECT_EQ(DataTrafficIndicator::text(c.reading, AppLocalizationsCs()), QString::fromUtf8(c.text)) << c.name;
}

TEST(DataTrafficIndicator, StartsIdleAndFollowsTheConnectionsReadings) {
    WebSocketEventStreams events;
    DataTrafficIndicator indicator(events, AppLocalizationsEn());
    EXPECT_EQ(indicator.shown(), TrafficUpdate{});
    EXPECT_TRUE(indicator.text().isEmpty());
    events.publishTraffic({12, true, false, 0});
    EXPECT_EQ(indicator.text(), QStringLiteral("12kb/s"));
    events.publishTraffic({});
    EXPECT_TRUE(indicator.text().isEmpty());
}

TEST(AiOnlineIndicator, StartsFromTheLastStatusAndPulsesOnlyWhileOnline) {
    WebSocketEventStreams events;
    // Published before the indicator exists, so the indicator has to pick up the last known status
    // when it is built.
    events.publishAiStatus(true);
    AiOnlineIndicator indicator(events, AppLocalizationsCs());
    EXPECT_TRUE(indicator.isOnline());
    EXPECT_EQ(indicator.text(), QStringLiteral("online"));
    // The pulse may be at any point when it is read, hence a range; offline the text has to stand
    // at exactly 1.0.
    EXPECT_GE(indicator.textOpacity(), 0.4);
    EXPECT_LE(indicator.textOpacity(), 1.0);
    events.publishAiStatus(false);
    EXPECT_EQ(indicator.text(), QStringLiteral("offline"));
    EXPECT_DOUBLE_EQ(indicator.textOpacity(), 1.0);
}

TEST(PlainAddButton, IsA64PxCircleWithAWhitePlusAndTakesPressesOnlyInsideTheCircle) {
    PlainAddButton button;
    EXPECT_EQ(button.size(), QSize(64, 64));
    int clicks = 0;
    QObject::connect(&button, &PlainAddButton::clicked, [&] { ++clicks; });
    // (3, 3) lies about 41 px from the centre at (32, 32), outside the radius of 32 though inside
    // the widget's square; (32, 50) is 18 px away.
    test::click(&button, QPoint(3, 3));
    EXPECT_EQ(clicks, 0);
    test::click(&button, QPoint(32, 50));
    EXPECT_EQ(clicks, 1);

    const QImage image = button.grab().toImage();
    // The bars cross at the centre and end 14 px from the edges.
    EXPECT_EQ(image.pixelColor(32, 32), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(15, 32).red(), 255);
    EXPECT_EQ(image.pixelColor(32, 48).green(), 255);
    // The corner lies outside the circle and serves as reference: beyond a bar's end and between
    // the bars the colour must equal it.
    const QColor background = image.pixelColor(1, 1);
    EXPECT_NE(background, QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(12, 32), background);
    EXPECT_EQ(image.pixelColor(20, 20), background);
}

TEST(AiShortcutButton, IsA36PxBlueCircle) {
    AiShortcutButton button;
    EXPECT_EQ(button.size(), QSize(36, 36));
    const QImage image = button.grab().toImage();
    EXPECT_EQ(image.pixelColor(18, 3), QColor(0x0D, 0x47, 0xA1));
    EXPECT_NE(image.pixelColor(1, 1), QColor(0x0D, 0x47, 0xA1));
}

} // namespace
} // namespace velorin
