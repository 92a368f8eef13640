/*
 * Pins down the words a chat list row shows for a contact's newest message, in English and in
 * Czech. The tests build a Message, and where needed a Contact, by hand and pass them straight to
 * the static functions of ContactTileTexts, so no window or database takes part.
 * lastMessagePreview() turns a message into a text and a time. secondLine() also takes the contact
 * and a flag for a running media send, and settles between no line, a sending note and the
 * preview. The language comes from the AppLocalizations object handed in.
 */
#include "l10n/app_localizations.h"
#include "models/contact.h"
#include "models/message.h"
#include "ui/main/chat_list/contact_tile_texts.h"

#include <gtest/gtest.h>

namespace velorin {
namespace {

// Text and media URLs stay unset, so a test fills in just the fields its case is about.
Message messageAt(const QDateTime &time) {
    Message message;
    message.id = QStringLiteral("m1");
    message.roomId = QStringLiteral("420111");
    message.sender = QStringLiteral("420111");
    message.timestamp = time;
    message.status = MessageStatus::sent;
    return message;
}

// The 41 seconds are there to be dropped: 07:03:41 must read 07:03, neither rounded up nor shown
// with its seconds.
const QDateTime kMorning(QDate(2026, 12, 14), QTime(7, 3, 41));
const QString kUrl = QStringLiteral("https://example.invalid/a");

TEST(ContactTileTextsTest, PreviewsInBothLanguages) {
    // The media URLs are looked at before the text: with both a video and an image set, the video
    // names the preview, and a caption such as "look at this" gives way to the photo label.
    // Without media, a stored Czech placeholder is put into the UI language, "📷 3 fotek" becoming
    // "📷 3 photos", while typed text stays as it is.
    const struct {
        const char *what;
        // {} leaves the optional without a value, while QString() gives it an empty string. The
        // case "empty media url is no media" rests on that difference: an empty URL has to fall
        // through to the text.
        std::optional<QString> image, video, gif, audio;
        QString text;
        QString english, czech;
    } cases[] = {
        {"video and image", kUrl, kUrl, {}, {}, QStringLiteral("📷 Fotka"), QStringLiteral("🎥 Video"),
         QStringLiteral("🎥 Video")},
        {"image with caption", kUrl, {}, {}, {}, QStringLiteral("look at this"), QStringLiteral("📷 Photo"),
         QStringLiteral("📷 Fotka")},
        {"gif", {}, {}, kUrl, {}, QStringLiteral("👾 GIF"), QStringLiteral("👾 GIF"), QStringLiteral("👾 GIF")},
        {"voice", {}, {}, {}, kUrl, QStringLiteral("🎤 Hlasová zpráva"), QStringLiteral("🎤 Voice message"),
         QStringLiteral("🎤 Hlasová zpráva")},
        {"file placeholder", {}, {}, {}, {}, QStringLiteral("📄 Soubor"), QStringLiteral("📄 File"),
         QStringLiteral("📄 Soubor")},
        {"counted photos", {}, {}, {}, {}, QStringLiteral("📷 3 fotek"), QStringLiteral("📷 3 photos"),
         QStringLiteral("📷 3 fotek")},
        {"typed text", {}, {}, {}, {}, QStringLiteral("Ahoj, jak se máš?"), QStringLiteral("Ahoj, jak se máš?"),
         QStringLiteral("Ahoj, jak se máš?")},
        {"deleted", {}, {}, {}, {}, QStringLiteral("Zpráva byla smazána"), QStringLiteral("Zpráva byla smazána"),
         QStringLiteral("Zpráva byla smazána")},
        {"empty media url is no media", QString(), {}, {}, {}, QStringLiteral("hi"), QStringLiteral("hi"),
         QStringLiteral("hi")},
        {"several lines show the first", {}, {}, {}, {}, QStringLiteral("Ahoj,\njak se máš?"), QStringLiteral("Ahoj,…"),
         QStringLiteral("Ahoj,…")},
    };
    for (const auto &c : cases) {
        auto message = messageAt(kMorning);
        message.imageUrl = c.image;
        message.videoUrl = c.video;
        message.gifUrl = c.gif;
        message.audioUrl = c.audio;
        message.text = c.text;
        EXPECT_EQ(ContactTileTexts::lastMessagePreview(message, AppLocalizationsEn()).text, c.english) << c.what;
        EXPECT_EQ(ContactTileTexts::lastMessagePreview(message, AppLocalizationsCs()).text, c.czech) << c.what;
    }
}

// The stored text holds the outcome, the kind of call and the seconds, split by bars; the clock
// time is the message's own timestamp. Minutes are not carried into hours: 3725 seconds are 62 ×
// 60 + 5, so "62m 5s". Below a minute the minutes are left out, and 0 still reads "0s".
TEST(ContactTileTextsTest, ACallSummaryReadsAsItsBubbleInTheUiLanguage) {
    const struct {
        const char *text;
        const char *english;
        const char *czech;
    } cases[] = {
        {"Hovor ukončen|audio|62", "Call ended at 07:03 · Duration: 1m 2s", "Hovor ukončen v 07:03 · Trvání: 1m 2s"},
        {"Hovor ukončen|video|45", "Video call ended at 07:03 · Duration: 45s",
         "Videohovor ukončen v 07:03 · Trvání: 45s"},
        {"Hovor ukončen|audio|0", "Call ended at 07:03 · Duration: 0s", "Hovor ukončen v 07:03 · Trvání: 0s"},
        {"Hovor ukončen|video|3725", "Video call ended at 07:03 · Duration: 62m 5s",
         "Videohovor ukončen v 07:03 · Trvání: 62m 5s"},
        {"Zmeškaný hovor|audio", "Missed call", "Zmeškaný hovor"},
        {"Zmeškaný hovor|video", "Missed video call", "Zmeškaný videohovor"},
        // Not a summary: shown as it stands.
        {"Hovor ukončen|fax|62", "Hovor ukončen|fax|62", "Hovor ukončen|fax|62"},
    };
    for (const auto &c : cases) {
        auto message = messageAt(kMorning);
        message.text = QString::fromUtf8(c.text);
        EXPECT_EQ(ContactTileTexts::lastMessagePreview(message, AppLocalizationsEn()).text, QString::fromUtf8(c.english))
            << c.text;
        EXPECT_EQ(ContactTileTexts::lastMessagePreview(message, AppLocalizationsCs()).text, QString::fromUtf8(c.czech))
            << c.text;
    }
}

// One millisecond before midnight must still give 23:59, and 5:09 gets its leading zero. An older
// date adds nothing to the text.
TEST(ContactTileTextsTest, TimeIsHoursAndMinutesWhateverTheDay) {
    const struct {
        QDateTime time;
        QString text;
    } cases[] = {
        {kMorning, QStringLiteral("07:03")},
        {QDateTime(QDate(2026, 12, 7), QTime(23, 59, 59, 999)), QStringLiteral("23:59")},
        {QDateTime(QDate(2020, 1, 1), QTime(5, 9)), QStringLiteral("05:09")},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ContactTileTexts::formatTime(c.time), c.text);
        EXPECT_EQ(ContactTileTexts::lastMessagePreview(messageAt(c.time), AppLocalizationsEn()).time, c.text);
    }
}

// The flag for a running send is false here; with it set, a contact without messages does get a
// line, as the next test shows.
TEST(ContactTileTextsTest, NoMessageGivesNoSecondLine) {
    EXPECT_EQ(ContactTileTexts::lastMessagePreview(std::nullopt, AppLocalizationsEn()), LastMessagePreview{});
    EXPECT_EQ(ContactTileTexts::secondLine(Contact{}, std::nullopt, false, AppLocalizationsEn()).kind,
              TileSecondLine::Kind::none);
}

TEST(ContactTileTextsTest, ARunningMediaSendHidesThePreviewAndTheTime) {
    Contact contact;
    contact.phone = QStringLiteral("420111");
    auto message = messageAt(kMorning);
    message.text = QStringLiteral("hello");
    // The empty optional stands for a chat whose first message is still being sent: the note must
    // appear there too, not just in place of an existing preview.
    for (const auto &newest : {std::optional<Message>(message), std::optional<Message>()}) {
        const auto english = ContactTileTexts::secondLine(contact, newest, true, AppLocalizationsEn());
        EXPECT_EQ(english, (TileSecondLine{TileSecondLine::Kind::sending, QStringLiteral("Sending..."), {}, false}));
        EXPECT_EQ(ContactTileTexts::secondLine(contact, newest, true, AppLocalizationsCs()).text,
                  QStringLiteral("Odesílá se..."));
    }
    const auto shown = ContactTileTexts::secondLine(contact, message, false, AppLocalizationsEn());
    EXPECT_EQ(shown, (TileSecondLine{TileSecondLine::Kind::preview, QStringLiteral("hello"), QStringLiteral("07:03"), false}));
}

// The contact's two fields decide, not the message: messageAt() gives the message the status sent,
// yet a contact of mine without a status shows no mark.
TEST(ContactTileTextsTest, TheDeliveryMarkShowsOnlyForMyMessageWithAKnownStatus) {
    auto message = messageAt(kMorning);
    message.text = QStringLiteral("hello");
    const struct {
        bool mine;
        std::optional<MessageStatus> status;
        bool shows;
    } cases[] = {{true, MessageStatus::read, true}, {true, std::nullopt, false}, {false, MessageStatus::read, false}};
    for (const auto &c : cases) {
        Contact contact;
        contact.isLastMessageMine = c.mine;
        contact.lastMessageStatus = c.status;
        EXPECT_EQ(ContactTileTexts::secondLine(contact, message, false, AppLocalizationsEn()).showsStatus, c.shows);
    }
}

} // namespace
} // namespace velorin
