/*
 * Checks the rules behind a chat bubble as plain function calls: emoji-only text, the timestamp,
 * the quote line, reactions, metadata, the typing dots, and whether a message is shown at all.
 * Most tests walk a table of inputs and expected answers, where the order of the rules shows in
 * rows that match several rules at once. The messages come from textMessage() and media(), which
 * give every message the id "m1"; the cache keys in the visibility tests are built on that id. The
 * last test counts the questions put to the cache, so it depends on the order of its calls.
 */
#include "data/local/tables/message_table.h"
#include "l10n/app_localizations.h"
#include "ui/chat/bubble/bubble_parts.h"
#include "ui/chat/list/visibility_rule.h"

#include <QSet>
#include <gtest/gtest.h>

namespace velorin {
namespace {

// The limit counts code points, which the notes call runes, not UTF-16 units or visible symbols. A
// skin-toned thumb is two runes, so three of them make six and pass, while four make eight and
// fail. The variation selector U+FE0F and the joiner U+200D count as well: three people joined by
// two joiners are five runes, four people with three joiners are seven. Text of one to six runes
// must also consist only of spaces and characters drawn as emoji.
TEST(IsOnlyEmojis, FollowsTheRulesInOrder) {
    const QString thumb = QStringLiteral("👍");
    const QString toned = QStringLiteral("👍🏽");
    const struct {
        QString text;
        bool expected;
        const char *why;
    } cases[] = {
        {thumb, true, "one emoji"},
        {thumb.repeated(6), true, "six"},
        {thumb.repeated(7), false, "seven"},
        {thumb + QStringLiteral(" ok"), false, "a word"},
        {thumb + QStringLiteral("1"), false, "a digit"},
        {thumb + thumb + QStringLiteral(" "), true, "two and a space are three runes"},
        {QStringLiteral("©\uFE0F"), true, "copyright sign asking for emoji presentation"},
        {QStringLiteral("©"), false, "bare copyright sign: drawn as text"},
        {QStringLiteral("      "), true, "six spaces"},
        {QStringLiteral("       "), false, "seven spaces are seven runes"},
        {QString(), false, "empty"},
        {QStringLiteral("ř"), false, "Czech letter"},
        {thumb + QStringLiteral("ř"), false, "Czech letter after an emoji"},
        {QStringLiteral("ß"), false, "outside every range"},
        // Only what the bubble draws in the colour emoji font stands large:
        // a character of the text font would at emoji size in black and white.
        {QStringLiteral("→"), false, "arrow U+2192: drawn as text"},
        {QStringLiteral("\u2764"), false, "bare heart: drawn as text"},
        {QStringLiteral("\u2605"), false, "bare star: drawn as text"},
        {QStringLiteral("\u2764\uFE0F"), true, "heart asking for emoji presentation"},
        {QStringLiteral("\u2764\uFE0F \u2B50\u26BD"), true, "emoji of the basic plane and a space"},
        {QStringLiteral("\u2764\uFE0F\u2605"), false, "a coloured heart and a bare star"},
        {QStringLiteral("\U0001F3F4\U000E0067\U000E0062\U000E0065\U000E006E\U000E0067\U000E007F"), false,
         "the flag of England is seven runes"},
        {QStringLiteral("\U0001F1E8\U0001F1FF\U0001F1F8\U0001F1F0"), true, "two flags"},
        {QStringLiteral("👨\u200D👩\u200D👧"), true, "joined with ZWJ: five runes"},
        {QStringLiteral("👨\u200D👩\u200D👧\u200D👦"), false, "seven runes"},
        {toned.repeated(3), true, "three skin-toned are six runes"},
        {toned.repeated(4), false, "four skin-toned are eight runes"},
        {QString(QChar(0xD83D)), false, "a lone lead"},
        {QString(QChar(0xDE00)), false, "a lone trail"},
    };
    // EXPECT does not stop the loop, so one run reports every broken row, and the printed reason
    // tells which row it was.
    for (const auto &c : cases) EXPECT_EQ(isOnlyEmojis(c.text), c.expected) << c.why;
}

// The first two dates use single-digit parts, so a missing leading zero or a swap of day with
// month or hour with minute shows. The last has a day above twelve and an hour above twelve, which
// settles the day-first order and the 24-hour clock.
TEST(FormatTimestamp, DayMonthYearDotTime) {
    EXPECT_EQ(formatTimestamp(QDateTime(QDate(2025, 3, 9), QTime(7, 5))), QStringLiteral("09.03.2025 · 07:05"));
    EXPECT_EQ(formatTimestamp(QDateTime(QDate(2025, 3, 5), QTime(9, 7))), QStringLiteral("05.03.2025 · 09:07"));
    EXPECT_EQ(formatTimestamp(QDateTime(QDate(1999, 12, 31), QTime(23, 59))), QStringLiteral("31.12.1999 · 23:59"));
}

// The fixed id matters to the visibility tests: keys such as "m1" and "m1::0" only match messages
// made here.
Message textMessage(const QString &text) {
    Message message;
    message.id = QStringLiteral("m1");
    message.text = text;
    return message;
}

// Several rows satisfy more than one rule. The photo also has a video and a caption, yet quotes as
// a photo, so images come before video and media before text. Plain text is quoted untrimmed, and
// empty text becomes an ellipsis so that the quote is never an empty line.
TEST(ReplyPreview, QuoteLineInTheOrderOfItsRules) {
    const AppLocalizationsEn en;
    const AppLocalizationsCs cs;
    Message photo = textMessage(QStringLiteral("caption"));
    photo.imageUrl = QStringLiteral("https://x/1.jpg,https://x/2.jpg");
    photo.videoUrl = QStringLiteral("https://x/v.mp4");
    // The stored text is the Czech photo placeholder while the expected line says video, so the
    // line has to come from the URL field and not from the text. The voice, GIF and file messages
    // are built the same way.
    Message video = textMessage(QStringLiteral("📷 Fotka"));
    // An optional that is set but holds an empty string must count as no image, or the video would
    // be quoted as a photo.
    video.imageUrl = QString();
    video.videoUrl = QStringLiteral("https://x/v.mp4");
    Message voice = textMessage(QStringLiteral("🎤 Hlasová zpráva"));
    voice.audioUrl = QStringLiteral("https://x/a.m4a");
    Message gif = textMessage(QStringLiteral("👾 GIF"));
    gif.gifUrl = QStringLiteral("https://x/g.gif");
    Message file = textMessage(QStringLiteral("📄 Soubor"));
    file.fileUrl = QStringLiteral("https://x/f.pdf");
    const struct {
        std::optional<Message> replied;
        QString english;
        QString czech;
    } cases[] = {
        {std::nullopt, QStringLiteral("Message is no longer available"), QStringLiteral("Zpráva už není k dispozici")},
        {photo, QStringLiteral("📷 Photo"), QStringLiteral("📷 Fotka")},
        {video, QStringLiteral("🎥 Video"), QStringLiteral("🎥 Video")},
        {voice, QStringLiteral("🎵 Audio"), QStringLiteral("🎵 Audio")},
        {textMessage(deletedMessageMarker), QStringLiteral("🗑\uFE0F Deleted message"), QStringLiteral("🗑\uFE0F Smazaná zpráva")},
        {gif, QStringLiteral("👾 GIF"), QStringLiteral("👾 GIF")},
        {file, QStringLiteral("📄 File"), QStringLiteral("📄 Soubor")},
        {textMessage(QStringLiteral("  hello ")), QStringLiteral("  hello "), QStringLiteral("  hello ")},
        {textMessage(QString()), QStringLiteral("…"), QStringLiteral("…")},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ReplyPreview::quoteLine(c.replied, en), c.english);
        EXPECT_EQ(ReplyPreview::quoteLine(c.replied, cs), c.czech);
    }
}

// The map goes from whoever reacted to the emoji they chose, so two entries can carry the same
// emoji.
TEST(ReactionsRow, DistinctEmojiAtMostThreeAndTheCount) {
    // A single reaction carries no number.
    EXPECT_EQ(ReactionsRow::of(ReactionsMap{{QStringLiteral("a"), QStringLiteral("👍")}}),
              (ReactionsRow{{QStringLiteral("👍")}, std::nullopt}));
    // The emoji is shown once, but the count is of reactions, so it is 2 and not 1.
    EXPECT_EQ(ReactionsRow::of(ReactionsMap{{QStringLiteral("a"), QStringLiteral("👍")}, {QStringLiteral("b"), QStringLiteral("👍")}}),
              (ReactionsRow{{QStringLiteral("👍")}, 2}));
    // The fourth emoji is left out of the row while the count still includes it: three shown, 4
    // counted.
    EXPECT_EQ(ReactionsRow::of(ReactionsMap{{QStringLiteral("a"), QStringLiteral("👍")},
                                            {QStringLiteral("b"), QStringLiteral("❤")},
                                            {QStringLiteral("c"), QStringLiteral("😂")},
                                            {QStringLiteral("d"), QStringLiteral("😮")}}),
              (ReactionsRow{{QStringLiteral("👍"), QStringLiteral("❤"), QStringLiteral("😂")}, 4}));
}

// The photo and the file are copies taken after isEdited was set, so they differ from the text
// message only in the media field. Clearing the flag on the text at the end does not reach them.
TEST(MessageBubbleMetadata, EditedOnTextAndFileButNotOnMedia) {
    Message text = textMessage(QStringLiteral("hi"));
    text.isEdited = true;
    EXPECT_TRUE(MessageBubbleMetadata::showsEdited(text));
    Message photo = text;
    photo.imageUrl = QStringLiteral("https://x/p.jpg");
    EXPECT_FALSE(MessageBubbleMetadata::showsEdited(photo));
    Message file = text;
    file.fileUrl = QStringLiteral("https://x/f.pdf");
    EXPECT_TRUE(MessageBubbleMetadata::showsEdited(file));
    text.isEdited = false;
    EXPECT_FALSE(MessageBubbleMetadata::showsEdited(text));
}

// The mark carries its own trailing separator, so it can be put straight in front of the text that
// follows. Without a mark the result is empty, separator included.
TEST(MessageBubbleMetadata, OnlyAMessageThatArrivedUnsealedIsMarkedNotEncrypted) {
    const AppLocalizationsEn en;
    const AppLocalizationsCs cs;
    Message message = textMessage(QStringLiteral("hi"));
    EXPECT_EQ(MessageBubbleMetadata::unsealedMark(message, en), QString());
    message.arrivedUnsealed = true;
    EXPECT_EQ(MessageBubbleMetadata::unsealedMark(message, en), QStringLiteral("not end-to-end encrypted · "));
    EXPECT_EQ(MessageBubbleMetadata::unsealedMark(message, cs), QStringLiteral("nešifrováno end-to-end · "));
}

// An empty stored name counts as no name, just like a missing one; otherwise the sender line would
// be blank.
TEST(MessageBubbleSenderName, ContactNameElseTheRawId) {
    EXPECT_EQ(MessageBubbleSenderName::nameFor(QStringLiteral("+420 1"), QStringLiteral("Eva")), QStringLiteral("Eva"));
    EXPECT_EQ(MessageBubbleSenderName::nameFor(QStringLiteral("+420 1"), QString()), QStringLiteral("+420 1"));
    EXPECT_EQ(MessageBubbleSenderName::nameFor(QStringLiteral("+420 1"), std::nullopt), QStringLiteral("+420 1"));
}

TEST(TypingBubble, DotsPulseTwoNinthsApart) {
    EXPECT_NEAR(TypingBubble::dotAlpha(0, 0), 0.15, 1e-9);
    EXPECT_NEAR(TypingBubble::dotAlpha(0.5, 0), 1.0, 1e-9);
    EXPECT_NEAR(TypingBubble::dotAlpha(0.5 - 2.0 / 9, 1), 1.0, 1e-9);
    EXPECT_NEAR(TypingBubble::dotAlpha(0.9, 2), TypingBubble::dotAlpha(0.9 + 4.0 / 9 - 1, 0), 1e-9);
}

// The visibility rule over a cache that holds exactly `cached`.
struct RuleCase {
    const char *name;
    bool isGroup;
    Message message;
    // Keys in the form the rule asks for: the bare message id for a single GIF, id::index for
    // photos, and id::value when there are several GIFs.
    QSet<QString> cached;
    bool shown;
};

Message media(const QString &text, std::optional<QString> images, std::optional<QString> gifs = std::nullopt) {
    Message message = textMessage(text);
    message.imageUrl = std::move(images);
    message.gifUrl = std::move(gifs);
    return message;
}

TEST(VisibilityRule, OneToOneMediaOnlyWhileCachedOrWithRealContent) {
    const QString photo = QStringLiteral("https://x/p.jpg");
    // The text is only the photo placeholder and nothing is cached in its row, so the poll data
    // alone keeps this message visible. The event and the location do the same with no text.
    Message poll = media(QStringLiteral("📷 Fotka"), photo);
    poll.pollData = PollData{};
    Message event = media(QString(), photo);
    event.eventData = EventData{};
    Message location = media(QString(), photo);
    location.locationData = LocationData{};
    // Blank pieces of a comma list do not count. "g1," is therefore one GIF, looked up under the
    // bare id, whereas "g1,g2" is two and the bare id no longer helps. One cached piece is enough
    // to show the message. A blank caption or the placeholder is not real content; "look" is.
    const RuleCase cases[] = {
        {"text only", false, textMessage(QStringLiteral("hi")), {}, true},
        {"group, evicted", true, media(QStringLiteral("📷 Fotka"), photo), {}, true},
        {"cached photo", false, media(QStringLiteral("📷 Fotka"), photo), {QStringLiteral("m1::0")}, true},
        {"evicted photo, placeholder", false, media(QStringLiteral("📷 Fotka"), photo), {}, false},
        {"evicted photo, caption", false, media(QStringLiteral("look"), photo), {}, true},
        {"evicted photo, blank text", false, media(QStringLiteral("   "), photo), {}, false},
        {"single GIF under the bare id", false, media(QString(), std::nullopt, QStringLiteral("g1")), {QStringLiteral("m1")}, true},
        {"GIF with a stray comma", false, media(QString(), std::nullopt, QStringLiteral("g1,")), {QStringLiteral("m1")}, true},
        {"two GIFs", false, media(QString(), std::nullopt, QStringLiteral("g1,g2")), {QStringLiteral("m1::g1")}, true},
        {"two GIFs, bare id only", false, media(QString(), std::nullopt, QStringLiteral("g1,g2")), {QStringLiteral("m1")}, false},
        {"second photo after a blank piece", false, media(QString(), QStringLiteral(" , p1, p2")), {QStringLiteral("m1::1")}, true},
        {"poll", false, poll, {}, true},
        {"event", false, event, {}, true},
        {"location", false, location, {}, true},
    };
    for (const auto &c : cases) {
        const auto isCached = [&](const QString &key) { return c.cached.contains(key); };
        EXPECT_EQ(VisibilityRule::isShown(c.message, c.isGroup, isCached), c.shown) << c.name;
        // The remembering form must agree with the static one. It is made anew for each row
        // because the rows share the id "m1", and an answer kept from one row must not reach the
        // next.
        VisibilityRule memoised(isCached);
        EXPECT_EQ(memoised.isShown(c.message, c.isGroup), c.shown) << c.name;
    }
}

TEST(VisibilityRule, AsksTheCacheOncePerGenerationAndAgainAfterAChange) {
    int asked = 0;
    bool present = false;
    // The lambda holds both variables by reference, so the test can change what the cache would
    // answer without the rule hearing of it.
    VisibilityRule rule([&](const QString &) {
        ++asked;
        return present;
    });
    const Message message = media(QStringLiteral("📷 Fotka"), QStringLiteral("https://x/p.jpg"));
    EXPECT_FALSE(rule.isShown(message, false));
    EXPECT_FALSE(rule.isShown(message, false));
    EXPECT_EQ(asked, 1);
    // The change alone goes unnoticed; mediaChanged() makes the rule ask again, which brings the
    // count from 1 to 2.
    present = true;
    rule.mediaChanged();
    EXPECT_TRUE(rule.isShown(message, false));
    EXPECT_EQ(asked, 2);
    // A message whose media fields changed is asked about again.
    Message more = message;
    // The id stays the same, so the kept answer cannot be looked up by id alone. With nothing
    // present both photos are asked about, which takes the count from 2 to 4.
    more.imageUrl = QStringLiteral("https://x/p.jpg,https://x/q.jpg");
    present = false;
    EXPECT_FALSE(rule.isShown(more, false));
    EXPECT_EQ(asked, 4);
}

} // namespace
} // namespace velorin
