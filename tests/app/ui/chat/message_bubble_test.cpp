/*
 * Builds chat rows from hand-made messages and checks how they are classified, measured, painted
 * and touched. The tests take a base message and a context from two helpers, change the field
 * under test and construct a bubble from them. Its content can be read right after construction.
 * Rectangles are read after layout or after the render helper, which lays out, paints and saves a
 * picture. Taps and sheet entries report through callbacks that append to local lists, so a test
 * sees which action ran and with what text.
 */
#include "data/local/tables/message_table.h"
#include "support/build_paths.h"
#include "support/long_texts.h"
#include "support/pixel_colours.h"
#include "ui/chat/bubble/message_bubble.h"
#include "ui/components/message_action_sheet.h"
#include "ui/theme/shown_text.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QSet>
#include <gtest/gtest.h>

#include <functional>

namespace velorin {
namespace {

using Slot = BubbleContent::Slot;

// Row width in pixels shared by layout, paint and the picture. The expected edges are worked out
// from it, such as 600 - 8 - 1 = 591 for the right edge of an own bubble.
constexpr int kWidth = 600;

// With no second argument nothing counts as cached, so a message with media looks evicted. Tests
// that want the media present pass its keys.
BubbleContext contextFor(bool isGroup, QSet<QString> cached = {}) {
    BubbleContext context;
    context.windowWidth = 1000;
    context.myColor = QColor::fromRgba(0xFF0D47A1);
    context.otherColor = Qt::black;
    context.isGroup = isGroup;
    // The set is captured by value because the callback lives on in the returned context, after
    // the parameter is gone.
    context.isCached = [cached](const QString &key) { return cached.contains(key); };
    return context;
}

// The id matters beyond this helper: the cache keys "m1::0" and "m1" and the expected pin result
// "m1+" are built on it. A test that needs a second message gives that one the id "m0".
Message message(const QString &text) {
    Message m;
    m.id = QStringLiteral("m1");
    m.roomId = QStringLiteral("420777123456");
    m.sender = QStringLiteral("420777123456");
    m.text = text;
    // A fixed time keeps the saved pictures from changing with the day of the run.
    m.timestamp = QDateTime(QDate(2025, 3, 9), QTime(7, 5));
    m.status = MessageStatus::read;
    return m;
}

// Paints the row on the chat's dark background into the build's screenshot folder.
QImage render(MessageBubble &bubble, const QString &name) {
    // Layout comes first because its result is the height of the picture. It also leaves the
    // bubble ready for callers that read its rectangles after this returns.
    const int height = bubble.layout(kWidth);
    QImage image(kWidth, height, QImage::Format_ARGB32_Premultiplied);
    // The fill differs from the black used for others' bubbles, so a pixel check can tell a bubble
    // from the bare background.
    image.fill(QColor(0x20, 0x20, 0x28));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    bubble.paint(painter, QRect(0, 0, kWidth, height), nullptr, false);
    // The painter has to let go of the picture before it is saved and returned.
    painter.end();
    // Saving a picture does not create missing folders, so the folder is made first.
    QDir().mkpath(test::screenshotDir());
    image.save(test::screenshotDir() + QStringLiteral("/bubble_") + name + QStringLiteral(".png"));
    return image;
}

// Samples one pixel, halfway across and 3 pixels below the top edge, away from the corners at the
// sides. A bubble at left 8 with width 100 is read at x = 58. The comparison is exact, so the
// colour passed in must be opaque.
bool paintsBubbleColour(const QImage &image, const QRect &bubble, const QColor &colour) {
    const QPoint inside = bubble.topLeft() + QPoint(bubble.width() / 2, 3);
    return image.pixelColor(inside) == colour;
}

// One row of the table: a message, the kind of chat and what the bubble should make of them.
// Either of bare and emojiOnly means that no coloured bubble is painted.
struct ClassCase {
    const char *name;
    Message message;
    bool isGroup;
    bool bare;
    bool emojiOnly;
    bool deleted;
    // Compared as a list, so the order of the slots counts as well as which ones there are.
    QList<Slot> slots;
};

TEST(MessageBubble, ClassifiesEachKindOfMessage) {
    // A thumb takes two UTF-16 units and a toned one four, since the skin tone is a character of
    // its own. Six plain or three toned thumbs are 12 units and stand large; seven plain are 14,
    // four toned are 16, and neither does. The number of emoji a reader sees therefore does not
    // decide it alone.
    const QString thumb = QStringLiteral("👍");
    const QString toned = QStringLiteral("👍🏽");
    // This text is a placeholder for the photo, not a caption, so the photo stands bare. The
    // captioned copy below differs in its text alone and gets a bubble, yet its slots stay the
    // same: a caption adds no text slot.
    Message onePhoto = message(QStringLiteral("📷 Fotka"));
    onePhoto.imageUrl = QStringLiteral("https://x/p.jpg");
    Message captioned = onePhoto;
    captioned.text = QStringLiteral("Look at this");
    Message gif = message(QStringLiteral("👾 GIF"));
    gif.gifUrl = QStringLiteral("https://x/g.gif");
    // Sticker and GIF share the gifUrl field and differ in their text and file ending. The sticker
    // stands bare, the GIF in a bubble.
    Message sticker = message(QStringLiteral("🧑 Samolepka"));
    sticker.gifUrl = QStringLiteral("https://x/s.png");
    Message twoPhotos = message(QString());
    // Several photos travel in one field, separated by commas. Two of them get a bubble even with
    // no text.
    twoPhotos.imageUrl = QStringLiteral("https://x/1.jpg,https://x/2.jpg");
    // The image stays set on purpose: the deletion marker in the text must win over it and leave
    // no slots.
    Message deleted = message(deletedMessageMarker);
    deleted.imageUrl = QStringLiteral("https://x/p.jpg");
    // The call text wins over the poll, so the call summary is the one slot expected.
    Message callWithPoll = message(QStringLiteral("Hovor ukončen|video|65"));
    callWithPoll.pollData = PollData{};
    // Starts from the photo that stands bare alone; a second slot beside it brings the bubble
    // back.
    Message located = onePhoto;
    located.locationData = LocationData{};
    Message link = message(QStringLiteral("see https://example.org/x now"));

    const ClassCase cases[] = {
        {"photo_placeholder", onePhoto, false, true, false, false, {Slot::carousel}},
        {"photo_caption", captioned, false, false, false, false, {Slot::carousel}},
        {"gif", gif, false, false, false, false, {Slot::carousel}},
        {"sticker", sticker, false, true, false, false, {Slot::carousel}},
        {"two_photos", twoPhotos, false, false, false, false, {Slot::carousel}},
        {"six_emoji", message(thumb.repeated(6)), false, false, true, false, {Slot::text}},
        {"seven_emoji", message(thumb.repeated(7)), false, false, false, false, {Slot::text}},
        {"three_toned", message(toned.repeated(3)), false, false, true, false, {Slot::text}},
        {"four_toned", message(toned.repeated(4)), false, false, false, false, {Slot::text}},
        // Only what is drawn in colour stands large without a bubble.
        {"coloured_heart_and_star", message(QStringLiteral("\u2764\uFE0F\u2B50")), false, false, true, false, {Slot::text}},
        {"bare_heart", message(QStringLiteral("\u2764")), false, false, false, false, {Slot::text}},
        {"deleted", deleted, false, false, false, true, {}},
        {"call_with_poll", callWithPoll, false, false, false, false, {Slot::callSummary}},
        {"media_and_location", located, true, false, false, false, {Slot::carousel, Slot::location}},
        {"link", link, false, false, false, false, {Slot::text, Slot::linkPreview}},
    };
    for (const auto &c : cases) {
        // Each photo here is on this device, so no removal notice joins.
        const auto context = contextFor(c.isGroup, {QStringLiteral("m1::0"), QStringLiteral("m1")});
        MessageBubble bubble(c.message, false, std::nullopt, context);
        EXPECT_EQ(bubble.content().bareMedia, c.bare) << c.name;
        EXPECT_EQ(bubble.content().emojiOnly, c.emojiOnly) << c.name;
        EXPECT_EQ(bubble.content().deleted, c.deleted) << c.name;
        EXPECT_EQ(bubble.content().slots, c.slots) << c.name;
        // A deleted message takes no gestures; the other kinds in the table do.
        EXPECT_EQ(bubble.takesGestures(), !c.deleted) << c.name;
        // Rendering must precede the checks below, which read the bubble's rectangle and font
        // after layout.
        const QImage image = render(bubble, QString::fromLatin1(c.name));
        if (c.deleted) continue;
        // A coloured bubble exactly when it does not stand bare.
        EXPECT_EQ(paintsBubbleColour(image, bubble.bubbleRect(), Qt::black), !(c.bare || c.emojiOnly)) << c.name;
        if (c.emojiOnly) {
            EXPECT_EQ(bubble.textFont().pixelSize(), MessageBubble::kEmojiOnlySize) << c.name;
        }
    }
}

// The context caches nothing, so the photo counts as gone. The same message gets the notice after
// its carousel in a one-to-one chat and none in a group, which shows that the kind of chat
// decides.
TEST(MessageBubble, EvictedMediaInAOneToOneChatShowsTheRemovalNotice) {
    Message photo = message(QStringLiteral("Look"));
    photo.imageUrl = QStringLiteral("https://x/p.jpg");
    const auto oneToOneContext = contextFor(false);
    MessageBubble oneToOne(photo, false, std::nullopt, oneToOneContext);
    EXPECT_EQ(oneToOne.content().slots, (QList<Slot>{Slot::carousel, Slot::mediaRemoved}));
    const auto groupContext = contextFor(true);
    MessageBubble group(photo, false, std::nullopt, groupContext);
    EXPECT_EQ(group.content().slots, QList<Slot>{Slot::carousel});
}

TEST(MessageBubble, AMessageThatArrivedUnsealedIsWiderByItsMark) {
    Message sealed = message(QStringLiteral("Hi"));
    Message unsealed = sealed;
    unsealed.arrivedUnsealed = true;
    const auto context = contextFor(true);
    MessageBubble plain(sealed, false, std::nullopt, context);
    MessageBubble marked(unsealed, false, std::nullopt, context);
    plain.layout(kWidth);
    marked.layout(kWidth);
    // The text is kept short so that the mark sets the width. The margin of 100 pixels rules out a
    // difference of mere rounding or padding.
    EXPECT_GT(marked.bubbleRect().width(), plain.bubbleRect().width() + 100);
    render(marked, QStringLiteral("arrived_unsealed"));
}

// The quote of the message a reply answers draws its emoji in colour, as
// the bubble's own text does.
TEST(MessageBubble, TheQuotesEmojiAreInColour) {
    const auto context = contextFor(false);
    // The emoji stands in the quoted message and not in the reply, so yellow pixels in the quote's
    // rectangle cannot come from the reply's own text.
    Message replied = message(QStringLiteral("Party \U0001F600"));
    replied.id = QStringLiteral("m0");
    Message reply = message(QStringLiteral("Yes"));
    // The link by id goes together with the quoted message handed to the constructor below.
    reply.replyToId = std::optional<QString>(replied.id);
    MessageBubble bubble(reply, true, replied, context);
    const QImage image = render(bubble, QStringLiteral("quote_emoji"));
    // Stops here when no quote was laid out, as counting pixels in an invalid rectangle would tell
    // nothing.
    ASSERT_TRUE(bubble.quoteRect().isValid());
    EXPECT_GT(test::emojiYellowPixels(image, bubble.quoteRect()), 20);
}

TEST(MessageBubble, WidthAtMostThreeQuartersOfTheWindowAndNeverWiderThanTheList) {
    const auto context = contextFor(false);
    // A thousand characters cannot fit on one line, so the text wraps and the width runs up
    // against its limit.
    MessageBubble bubble(message(QStringLiteral("long ").repeated(200)), true, std::nullopt, context);
    bubble.layout(kWidth);
    // Three quarters of the 1000 pixel window would be 750, more than the list has. The list is
    // the tighter bound here: 600 less 8 on both sides leaves 584.
    EXPECT_LE(bubble.bubbleRect().width(), kWidth - 16);
    // QRect::right() is the last pixel inside, one less than left plus width, hence the extra 1.
    EXPECT_EQ(bubble.bubbleRect().right(), kWidth - 8 - 1);
    auto narrowWindow = context;
    // Now the window is the tighter bound: three quarters of 400 is 300, well under the list's
    // 584.
    narrowWindow.windowWidth = 400;
    MessageBubble narrow(message(QStringLiteral("long ").repeated(200)), false, std::nullopt, narrowWindow);
    narrow.layout(kWidth);
    EXPECT_LE(narrow.bubbleRect().width(), 300);
    EXPECT_EQ(narrow.bubbleRect().left(), 8);
}

TEST(MessageBubble, RetryAndReactionsStandOnTheSendersSide) {
    const auto context = contextFor(false);
    Message failed = message(QStringLiteral("hi"));
    // The failed state is what brings up the retry mark. The same message is then shown as
    // another's too, to check that the placement mirrors.
    failed.status = MessageStatus::failed;
    failed.reactions = ReactionsMap{{QStringLiteral("a"), QStringLiteral("👍")}};
    MessageBubble mine(failed, true, std::nullopt, context);
    mine.layout(kWidth);
    EXPECT_LT(mine.retryRect().right(), mine.bubbleRect().left());
    // Adding 1 to right() and bottom() gives the edge just past the rectangle. For a bubble whose
    // right() is 591, that edge is 592 and the reactions end at 582; downwards they hang 14 pixels
    // below the bubble.
    EXPECT_EQ(mine.reactionsRect().right() + 1, mine.bubbleRect().right() + 1 - 10);
    EXPECT_EQ(mine.reactionsRect().bottom() + 1, mine.bubbleRect().bottom() + 1 + 14);
    MessageBubble theirs(failed, false, std::nullopt, context);
    theirs.layout(kWidth);
    EXPECT_GT(theirs.retryRect().left(), theirs.bubbleRect().right());
    // Left edges need no such correction, so the inset of 10 is compared directly.
    EXPECT_EQ(theirs.reactionsRect().left(), theirs.bubbleRect().left() + 10);
    render(mine, QStringLiteral("failed_mine"));
}

// The table pins three rules: the offset stops at 32 either way, a drag in the wrong direction
// stays at 0, and a reply needs more than 22, with 23 being enough.
TEST(MessageBubble, SwipeClampsAndRepliesFromTheThreshold) {
    // Own messages move left, others' right; the drag's end decides.
    const struct {
        bool isMine;
        double drag;
        double offset;
        bool replies;
    } cases[] = {
        {false, 22, 22, false}, {false, 23, 23, true}, {false, 50, 32, true}, {false, -30, 0, false},
        {true, -22, -22, false}, {true, -23, -23, true}, {true, -50, -32, true}, {true, 30, 0, false},
    };
    for (const auto &c : cases) {
        double offset = 0;
        // In small steps, as a pointer reports it.
        const double step = c.drag / 10;
        // The result is fed back in, so the clamp applies at each step. A drag of 50 goes in steps
        // of 5: 30 after six, 32 after the seventh, and it stays there.
        for (int i = 0; i < 10; ++i) offset = MessageBubble::swipeStep(offset, step, c.isMine);
        // Ten added tenths may miss the whole number by a rounding error, which this comparison
        // tolerates.
        EXPECT_DOUBLE_EQ(offset, c.offset) << c.drag;
        EXPECT_EQ(MessageBubble::swipeReplies(offset), c.replies) << c.drag;
    }
}

// One row of the table: who wrote the message, where and with what content, then which entries the
// sheet should offer.
struct SheetCase {
    const char *name;
    bool isMine;
    bool isGroup;
    QString imageUrl;
    QString text;
    bool edit;
    bool remove;
    bool pin;
    bool savePhoto;
    bool calendar;
};

// Editing and deleting follow ownership, pinning follows the group. Saving needs exactly one
// photo, and the calendar needs a date in a group: the same date one-to-one offers nothing.
TEST(MessageBubble, ActionSheetEntriesFollowOwnerChatAndContent) {
    const SheetCase cases[] = {
        {"own one-to-one", true, false, {}, QStringLiteral("hi"), true, true, false, false, false},
        {"other one-to-one", false, false, {}, QStringLiteral("hi"), false, false, false, false, false},
        {"other group", false, true, {}, QStringLiteral("hi"), false, false, true, false, false},
        {"own group", true, true, {}, QStringLiteral("hi"), true, true, true, false, false},
        {"one photo", false, false, QStringLiteral("https://x/p.jpg"), QStringLiteral("📷 Fotka"), false, false, false, true, false},
        {"two photos", false, false, QStringLiteral("https://x/p.jpg,https://x/q.jpg"), QString(), false, false, false, false, false},
        {"date in a group", false, true, {}, QStringLiteral("Party 24.12. at 8"), false, false, true, false, true},
        {"date one-to-one", false, false, {}, QStringLiteral("Party 24.12. at 8"), false, false, false, false, false},
    };
    for (const auto &c : cases) {
        Message m = message(c.text);
        if (!c.imageUrl.isEmpty()) m.imageUrl = c.imageUrl;
        const auto context = contextFor(c.isGroup, {QStringLiteral("m1::0")});
        MessageBubble bubble(m, c.isMine, std::nullopt, context);
        BubbleActions actions;
        QString pinned;
        // Notes the id with a plus for pinning and a minus for unpinning, so one string shows both
        // arguments.
        actions.onTogglePin = [&](const QString &id, bool pin) { pinned = id + (pin ? QStringLiteral("+") : QStringLiteral("-")); };
        const MessageActionSheetOptions options = bubble.sheetOptions(actions);
        EXPECT_EQ(options.canEdit, c.edit) << c.name;
        EXPECT_EQ(bool(options.onDeleteForEveryone), c.remove) << c.name;
        EXPECT_EQ(bool(options.onTogglePin), c.pin) << c.name;
        EXPECT_EQ(bool(options.onSavePhoto), c.savePhoto) << c.name;
        EXPECT_EQ(bool(options.onAddToCalendar), c.calendar) << c.name;
        // These are set although the actions passed in hold no such handlers. The edit handler is
        // there even for others' messages, so canEdit has to be asked before the entry is offered.
        EXPECT_TRUE(options.onReply && options.onReact && options.onEdit) << c.name;
        // Calling an empty std::function throws, so the call is made where the entry exists. The
        // message is not pinned yet, so toggling must ask to pin it.
        if (options.onTogglePin) {
            options.onTogglePin();
            EXPECT_EQ(pinned, QStringLiteral("m1+")) << c.name;
        }
    }
}

// A line break in the text starts a new line in the bubble; a link after
// one still opens.
TEST(MessageBubble, TheTextsLineBreaksStartNewLines) {
    Message m = message(QStringLiteral("first\nsecond example.org"));
    const auto context = contextFor(false);
    MessageBubble bubble(m, false, std::nullopt, context);
    bubble.layout(kWidth);
    const QFontMetrics metrics(bubble.textFont());
    const QRect text = bubble.textRect();
    EXPECT_GE(text.height(), 2 * metrics.height()) << "one line";
    // Narrower than the same words set on one line, which shows that the break was not merely
    // drawn as a space.
    EXPECT_LT(text.width(), metrics.horizontalAdvance(QStringLiteral("first second example.org")));
    QStringList links;
    BubbleActions actions;
    actions.openLink = [&](const QString &link) { links.append(link); };
    // Three quarters down is the middle of the second of two lines: with a text 40 pixels high
    // this is 30, and the second line spans 20 to 40.
    const int secondLine = text.top() + text.height() * 3 / 4;
    // The width of "second ex" puts the tap inside the link's first word. A link position that
    // miscounted the line break would miss it or open a different piece of text.
    bubble.tap(QPoint(text.left() + metrics.horizontalAdvance(QStringLiteral("second ex")), secondLine), actions);
    EXPECT_EQ(links, QStringList{QStringLiteral("example.org")});
    render(bubble, QStringLiteral("line_breaks"));
}

TEST(MessageBubble, TapCopiesTheTextOrOpensALink) {
    Message m = message(QStringLiteral("visit example.org please"));
    const auto context = contextFor(false);
    MessageBubble bubble(m, false, std::nullopt, context);
    bubble.layout(kWidth);
    QStringList copied;
    QStringList links;
    BubbleActions actions;
    actions.copyText = [&](const QString &text) { copied.append(text); };
    actions.openLink = [&](const QString &link) { links.append(link); };
    const QRect text = bubble.textRect();
    // Two pixels in from the left is on the first word, outside the link, so this tap copies the
    // whole message.
    bubble.tap(QPoint(text.left() + 2, text.center().y()), actions);
    EXPECT_EQ(copied, QStringList{m.text});
    // "visit " is six characters; the link follows.
    const QFontMetrics metrics(bubble.textFont());
    bubble.tap(QPoint(text.left() + metrics.horizontalAdvance(QStringLiteral("visit ex")), text.center().y()), actions);
    EXPECT_EQ(links, QStringList{QStringLiteral("example.org")});
    // Still one: opening a link must not copy as well.
    EXPECT_EQ(copied.size(), 1);

    // Emoji alone are not copied.
    MessageBubble emoji(message(QStringLiteral("👍")), false, std::nullopt, context);
    emoji.layout(kWidth);
    emoji.tap(emoji.textRect().center(), actions);
    EXPECT_EQ(copied.size(), 1);
}

// Where a text another party chose stands in a message's row.
struct LongTextPlace {
    const char *name;
    // Puts the long text in its place. It must run before the bubble is built, since it changes
    // the messages and the context the bubble is made from.
    std::function<void(Message &message, Message &replied, BubbleContext &context, const QString &text)> put;
    // The default lets the table name the side just for the own text.
    bool isMine = false;
};

// A text another party sends may be a megabyte long, wherever it stands in
// a row: the row lays out and paints a bounded start of it, however often it
// is laid out again, painted or pressed.
TEST(MessageBubble, AMegabyteLongTextHoldsTheUiThreadNoLongerThanTheBound) {
    const LongTextPlace places[] = {
        {"others' text", [](Message &m, Message &, BubbleContext &, const QString &text) { m.text = text; }},
        {"own text", [](Message &m, Message &, BubbleContext &, const QString &text) { m.text = text; }, true},
        {"the quote of a reply",
         [](Message &m, Message &replied, BubbleContext &, const QString &text) {
             replied.text = text;
             m.replyToId = std::optional<QString>(replied.id);
         }},
        {"the sender's name in a group",
         [](Message &, Message &, BubbleContext &context, const QString &text) {
             // The text is copied into the callback, which is kept in the context and called after
             // this function has returned.
             context.contactName = [text](const QString &) { return std::optional<QString>(text); };
         }},
        {"a reaction",
         [](Message &m, Message &, BubbleContext &, const QString &text) {
             // Two senders with the same text, so more than one long reaction has to be handled in
             // a row.
             m.reactions = ReactionsMap{{QStringLiteral("420777000001"), text}, {QStringLiteral("420777000002"), text}};
         }},
        {"a link", [](Message &m, Message &, BubbleContext &, const QString &text) {
             m.text = QStringLiteral("https://example.org/") + text;
         }},
        {"an event's title",
         [](Message &m, Message &, BubbleContext &, const QString &text) {
             m.eventData = EventData{text, {QDateTime(QDate(2026, 5, 1), QTime(18, 0))}};
         }},
        {"a location's address",
         [](Message &m, Message &, BubbleContext &, const QString &text) {
             m.locationData = LocationData{50.08, 14.42, text};
         }},
    };
    for (const auto &place : places) {
        for (const auto &[name, text] : test::longTexts()) {
            SCOPED_TRACE(std::string(place.name) + ", " + name);
            Message shown = message(QStringLiteral("hi"));
            Message replied = message(QStringLiteral("hi"));
            replied.id = QStringLiteral("m0");
            // A group, because the case of the sender's name needs a chat that shows names.
            auto context = contextFor(true);
            place.put(shown, replied, context, text);
            // Empty until the first measured step builds it. The other steps reach it by
            // reference, so that step must stay first.
            std::unique_ptr<MessageBubble> bubble;
            // The height is fixed; painting past 800 pixels is clipped.
            QImage image(kWidth, 800, QImage::Format_ARGB32_Premultiplied);
            // Lays out at full width as part of painting. After the step that lays out 100 pixels
            // narrower, the width changes again, so the second paint includes a fresh layout.
            const auto paint = [&] {
                QPainter painter(&image);
                bubble->paint(painter, QRect(0, 0, kWidth, bubble->layout(kWidth)), nullptr, false);
            };
            BubbleActions actions;
            QStringList copied;
            actions.copyText = [&](const QString &copy) { copied.append(copy); };
            const double ms = test::longestThreadCpuMsOf({
                [&] { bubble = std::make_unique<MessageBubble>(shown, place.isMine, replied, context); },
                [&] { bubble->layout(kWidth); },
                paint,
                [&] { bubble->layout(kWidth - 100); },
                paint,
                [&] { bubble->sheetOptions(actions); },
                [&] { bubble->tap(bubble->textRect().topLeft() + QPoint(1, 1), actions); },
            });
            EXPECT_LT(ms, test::kUiThreadBoundMs);
            // The bound applies to what is shown; the message itself must keep its full text.
            EXPECT_EQ(bubble->message().text, shown.text) << "the message was changed";
        }
    }
}

// The bubble shows a long text's start, cut at a fixed length and ending in
// an ellipsis; the message keeps all of it, and a tap copies all of it.
TEST(MessageBubble, ALongTextShowsItsStartMarkedAsCutAndATapCopiesItWhole) {
    // The sentence has 43 characters with its last space, so the text is 86,000 long, far past the
    // cut.
    const QString text = QStringLiteral("Dobrý den, posílám slíbený zápis z porady. ").repeated(2000);
    const auto context = contextFor(false);
    MessageBubble bubble(message(text), false, std::nullopt, context);
    const QImage image = render(bubble, QStringLiteral("long_text_cut"));
    const QString shown = bubble.content().text.text;
    // One more than the limit because the ellipsis is added after the cut, not counted within it.
    // The check is fatal as the ones below rely on that last character.
    ASSERT_EQ(shown.size(), shown_text::kBubbleTextLength + 1);
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << "the cut is not marked";
    // Without the ellipsis, what is left must be an unchanged start of the message.
    EXPECT_TRUE(text.startsWith(shown.chopped(1)));
    EXPECT_EQ(bubble.message().text, text);
    // About fifty lines of this width, where the whole text would be thousands.
    const QFontMetrics metrics(bubble.textFont());
    EXPECT_LT(bubble.textRect().height(), 100 * metrics.lineSpacing());
    EXPECT_LT(image.height(), 100 * metrics.lineSpacing());
    QStringList copied;
    BubbleActions actions;
    actions.copyText = [&](const QString &copy) { copied.append(copy); };
    bubble.tap(bubble.textRect().center(), actions);
    ASSERT_EQ(copied.size(), 1);
    EXPECT_EQ(copied.first(), text) << "a tap copies only what is shown";
}

// Links are found in what the bubble shows; one the cut runs through would
// open another address and is no link.
TEST(MessageBubble, ALinkTheCutRunsThroughIsNoLink) {
    // 20 characters of address and 4000 more, so the link is longer than the shown text and runs
    // through the cut wherever it starts.
    const QString longLink = QStringLiteral("https://example.org/") + QString(4000, QLatin1Char('a'));
    const struct {
        const char *name;
        QString text;
        QStringList links;
    } cases[] = {
        {"a link in a short text", QStringLiteral("see example.org now"), {QStringLiteral("example.org")}},
        {"a link before the cut", QStringLiteral("see example.org ") + QString(6000, QLatin1Char(' ')),
         {QStringLiteral("example.org")}},
        {"a link the cut runs through", QString(3970, QLatin1Char(' ')) + longLink, {}},
        {"a link before the cut and one it runs through",
         QStringLiteral("see example.org ") + QString(3950, QLatin1Char(' ')) + longLink, {QStringLiteral("example.org")}},
        {"a link the cut ends at may go on", QString(3989, QLatin1Char(' ')) + QStringLiteral("example.org and more"), {}},
    };
    // The spaces place the links around a cut at 4000. After 3970 spaces the long link has 30
    // characters left before it. After 3989, the 11 characters of the short one end exactly at
    // 4000, and the shown part cannot tell whether it goes on, so it is dropped.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Made straight from the text, with no bubble or layout, as links are found before
        // anything is measured.
        const BubbleText shown = BubbleText::of(c.text);
        QStringList links;
        // A link is a start and a length within the shown text, so it is sliced from that and not
        // from the full one.
        for (const auto &[start, length] : shown.links) links.append(shown.text.mid(start, length));
        EXPECT_EQ(links.join(QLatin1Char(' ')).toStdString(), c.links.join(QLatin1Char(' ')).toStdString());
    }
}

} // namespace
} // namespace velorin
