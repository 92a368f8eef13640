/*
 * Turns one chat message into a row that can be measured, painted and tapped. layout() does the
 * measuring and stores a rectangle per part in row coordinates; painting and tapping read those
 * rectangles, so the three must agree on fonts, gaps and order. paint() calls layout() itself,
 * while tap() and slotRect() rely on one that has already run. An invalid rectangle means the part
 * is absent. The swipe offset and the flash live in a separate state object, so animating them
 * needs no new layout.
 */
#include "ui/chat/bubble/message_bubble.h"

#include "core/calendar_helper.h"
#include "l10n/chat_texts.h"
#include "models/wire_text.h"
#include "ui/chat/bubble/bubble_parts.h"
#include "ui/chat/bubble/chat_icons.h"
#include "ui/chat/content/slot_contents.h"
#include "ui/chat/media/audio_message_item.h"
#include "ui/chat/media/message_file_item.h"
#include "ui/chat/media/message_media_carousel.h"
#include "ui/chat/readable_text_color.h"
#include "ui/chat/status_icon.h"
#include "ui/components/message_action_sheet.h"
#include "ui/theme/emoji_text.h"
#include "ui/theme/theme_constants.h"
#include "ui/theme/typography.h"

#include <QFontMetrics>
#include <QWidget>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QVariantAnimation>

#include <cmath>

namespace velorin {

namespace {

constexpr int kOuterH = 8;
constexpr int kOuterV = 4;
constexpr int kPadV = 8;
constexpr int kRadius = 16;
constexpr int kTailRadius = 4;
constexpr int kQuoteOverlap = 10;
// Holds the 10 px that the bubble covers plus 4 px that stay visible under the quoted line, so it
// has to stay larger than kQuoteOverlap.
constexpr int kQuoteBottomSpace = 14;
constexpr int kQuoteRadius = 12;
constexpr int kReactionsBelow = 14;
constexpr int kReactionsInset = 10;
constexpr int kRetryOutside = 44;
constexpr int kRetryIcon = 24;
constexpr int kPinIcon = 10;
constexpr int kStatusGap = 4;
constexpr int kSlotWidth = 220;
constexpr int kCarouselGap = 6;
constexpr int kFileHeight = 52;
constexpr int kAudioHeight = 44;
constexpr int kDeletedSpace = 12;
constexpr QRgb kQuoteHeading = 0xFF00FFFF;
constexpr QRgb kOthersLink = 0xFF64B5F6;
constexpr QRgb kReactionsFill = 0xFF222222;
// The first byte is alpha: 0x1F is 31 of 255, a tint of about 12 %. It has to be read with
// QColor::fromRgba, because the QColor(QRgb) constructor ignores alpha and would paint the row
// solid.
constexpr QRgb kSearchMatch = 0x1FFFFF00;

int padH(bool isMine) {
    return isMine ? 12 : 10;
}

// Runs clockwise from the end of the top left corner; a corner is a quadratic curve whose control
// point is the rectangle's own corner. The small radius sits at the bottom on the sender's side:
// right for own messages, left for others'.
QPainterPath bubblePath(const QRectF &rect, bool isMine) {
    const double tl = kRadius, tr = kRadius;
    const double bl = isMine ? kRadius : kTailRadius;
    const double br = isMine ? kTailRadius : kRadius;
    QPainterPath path;
    path.moveTo(rect.left() + tl, rect.top());
    path.lineTo(rect.right() - tr, rect.top());
    path.quadTo(rect.right(), rect.top(), rect.right(), rect.top() + tr);
    path.lineTo(rect.right(), rect.bottom() - br);
    path.quadTo(rect.right(), rect.bottom(), rect.right() - br, rect.bottom());
    path.lineTo(rect.left() + bl, rect.bottom());
    path.quadTo(rect.left(), rect.bottom(), rect.left(), rect.bottom() - bl);
    path.lineTo(rect.left(), rect.top() + tl);
    path.quadTo(rect.left(), rect.top(), rect.left() + tl, rect.top());
    return path;
}

// Moves the colour channels the share `alpha` of the way to white and keeps the base's own
// opacity: a channel of 0.5 at alpha 0.4 becomes 0.5 + 0.5 × 0.4 = 0.7.
QColor blendWhite(const QColor &base, double alpha) {
    if (alpha <= 0) return base;
    return QColor::fromRgbF(float(base.redF() + (1 - base.redF()) * alpha),
                            float(base.greenF() + (1 - base.greenF()) * alpha),
                            float(base.blueF() + (1 - base.blueF()) * alpha), base.alphaF());
}

} // namespace

MessageBubbleState::~MessageBubbleState() {
    // The animation has no parent, so this object owns it. Deleting it also drops the connected
    // repaint callback, which could otherwise fire for a row that is gone.
    delete m_flash;
    // The row left the screen: its views go with it.
    if (fileView) fileView->deleteLater();
    // The QPointers turn null when a view was destroyed elsewhere, hence the checks. deleteLater()
    // waits for the event loop, so a view still handling an event isn't destroyed in the middle of
    // it.
    if (carouselView) carouselView->deleteLater();
    if (audioView) audioView->deleteLater();
}

// The animation is created at the first flash and reused after that. A call during a running flash
// starts it over from full strength. Whatever `repaint` captures has to stay valid until the flash
// ends or this state is destroyed.
void MessageBubbleState::flash(std::function<void()> repaint) {
    if (!m_flash) {
        m_flash = new QVariantAnimation;
        m_flash->setStartValue(0.0);
        m_flash->setEndValue(1.0);
        m_flash->setDuration(kFlashMs);
    }
    m_flash->stop();
    // Without this, a second flash would add a connection and the callbacks of earlier flashes
    // would run along with the new one.
    QObject::disconnect(m_flash, &QVariantAnimation::valueChanged, nullptr, nullptr);
    QObject::connect(m_flash, &QVariantAnimation::valueChanged, m_flash, [repaint] { repaint(); });
    m_flash->start();
}

// Falls in a straight line from 0.4: halfway through it is 0.4 × (1 − 0.5) = 0.2. At the end value
// it is 0, so the last animated frame already shows the plain bubble colour.
double MessageBubbleState::flashAlpha() const {
    if (!m_flash || m_flash->state() != QAbstractAnimation::Running) return 0;
    return 0.4 * (1.0 - m_flash->currentValue().toDouble());
}

// The content is built from m_message, since the parameter has been moved from by then. Members
// are initialised in the order they are declared, so m_content has to stay declared after
// m_message in the class.
MessageBubble::MessageBubble(Message message, bool isMine, std::optional<Message> replied, const BubbleContext &context)
    : m_message(std::move(message)), m_isMine(isMine), m_replied(std::move(replied)), m_context(context),
      m_content(BubbleContent::of(m_message, context.isGroup, context.isCached)) {}

// Defined here because the header only forward-declares QTextLayout, and the unique_ptr needs the
// complete type to delete it.
MessageBubble::~MessageBubble() = default;

// Applies the chat's text scale. layout() measures with fonts made here and the paint methods make
// them again, so a size, weight or slant changed in one place has to change in the other or the
// text no longer fits its rectangle.
QFont MessageBubble::font(double px, int weight, bool italic) const {
    QFont f;
    f.setPixelSize(Typography::pixelSizeAt(px, m_context.textScale));
    f.setWeight(QFont::Weight(weight));
    f.setItalic(italic);
    return f;
}

QFont MessageBubble::reactionFont() const {
    constexpr double kReactionPx = 12;
    return emoji_text::colorFont(font(kReactionPx), Typography::pixelSizeAt(kReactionPx, m_context.textScale));
}

QColor MessageBubble::bubbleColor() const {
    return m_isMine ? m_context.myColor : m_context.otherColor;
}

QColor MessageBubble::textColor() const {
    return readableTextColorFor(bubbleColor());
}

// layout() takes the width of the metadata line from this string, while paintMetadata() draws its
// parts one by one in the same order: mark, edited label, time. A part added here needs its
// counterpart there.
QString MessageBubble::metadataText() const {
    QString text = MessageBubbleMetadata::unsealedMark(m_message, m_context.strings);
    if (MessageBubbleMetadata::showsEdited(m_message)) text += chat_texts::kEdited.in(m_context.strings);
    return text + formatTimestamp(m_message.timestamp);
}

// Gives the text for slots drawn as plain words or as a placeholder. layout() stores it in the
// item, so that what is measured and what is painted are the same string.
QString MessageBubble::slotLabel(BubbleContent::Slot slot) const {
    using S = BubbleContent::Slot;
    const auto &strings = m_context.strings;
    const auto placeholder = [&](const QString &fixed) {
        // Tries the message's own text first, then the fixed placeholder in the chat's language,
        // and falls back to the fixed text as it stands.
        return WireText::localize(m_message.text, strings).value_or(WireText::localize(fixed, strings).value_or(fixed));
    };
    switch (slot) {
    case S::file:
        return WireText::localize(WireText::file(), strings).value_or(WireText::file());
    case S::carousel:
        if (m_message.gifUrl) return placeholder(WireText::gif());
        // The order decides for messages with several media: a GIF wins over the rest, and a video
        // that comes with an image is labelled as a photo.
        if (m_message.videoUrl && !m_message.imageUrl) return placeholder(WireText::video());
        return placeholder(WireText::photo());
    case S::audio:
        return placeholder(WireText::voiceMessage());
    case S::mediaRemoved:
        return chat_texts::kMediaRemoved.in(strings);
    case S::location:
        return WireText::localize(WireText::location(), strings).value_or(WireText::location());
    case S::callSummary:
    case S::poll:
    case S::event:
        return WireText::localize(m_message.text, strings).value_or(m_message.text.trimmed());
    case S::text:
    case S::linkPreview:
        return {};
    }
    return {};
}

// Breaks the shown text into lines and leaves m_text, m_links and m_textRect behind. The rectangle
// starts at the origin here; layout() moves it to its place in the row once the bubble's position
// is known.
void MessageBubble::layoutText(int maxWidth) {
    const BubbleText &shown = m_content.text;
    // Without links nothing in an emoji-only message is underlined, and linkAt() finds nothing in
    // it.
    m_links = m_content.emojiOnly ? QList<std::pair<int, int>>() : shown.links;
    // The layout breaks lines only at its own separator; one for one, so the
    // links' places in the text stay.
    QString laidOut = shown.text;
    laidOut.replace(QChar::LineFeed, QChar::LineSeparator);
    m_text = std::make_unique<QTextLayout>(laidOut, m_textFont);
    // The shaped text is kept for the repaints of the kept bubble: without
    // it every paint shapes the text again (and loads emoji glyphs anew).
    m_text->setCacheEnabled(true);
    QTextOption option(m_isMine ? Qt::AlignRight : Qt::AlignLeft);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_text->setTextOption(option);
    QList<QTextLayout::FormatRange> formats = emoji_text::formats(shown.text);
    for (const auto &[start, length] : m_links) {
        QTextCharFormat format;
        format.setForeground(m_isMine ? QColor(Qt::white) : QColor::fromRgba(kOthersLink));
        format.setFontUnderline(true);
        format.setFontWeight(QFont::DemiBold);
        formats.append({start, length, format});
    }
    m_text->setFormats(formats);
    m_text->beginLayout();
    double y = 0;
    double widest = 0;
    // A line gets its width before its height is read, because the width decides which text, and
    // so which glyphs, end up in it. An invalid line means that the text is used up.
    while (true) {
        QTextLine line = m_text->createLine();
        if (!line.isValid()) break;
        line.setLineWidth(maxWidth);
        line.setPosition(QPointF(0, y));
        y += line.height();
        widest = std::max(widest, line.naturalTextWidth());
    }
    m_text->endLayout();
    // Rounded up so that the last fraction of a pixel isn't lost: a widest line of 87.3 gives a
    // rectangle 88 wide.
    m_textRect = QRect(0, 0, int(std::ceil(widest)), int(std::ceil(y)));
}

// Stacks the parts from top to bottom and answers the row's height. Only the width is compared
// with the last run, so a changed text scale, language or colour in the context isn't noticed here
// and takes a new bubble.
int MessageBubble::layout(int width) {
    if (width == m_width) return m_height;
    m_width = width;
    m_items.clear();
    // paint() and tap() use isValid() to tell whether a part exists, so a rectangle left over from
    // an earlier width would still be drawn and tapped. m_bubble isn't in the list because a
    // message that isn't deleted sets it anew below.
    m_name = m_quote = m_retry = m_reactions = m_meta = m_textRect = QRect();
    if (m_content.deleted) {
        const QFontMetrics metrics(font(12, QFont::Normal, true));
        m_height = kDeletedSpace * 2 + metrics.height();
        return m_height;
    }
    const auto &strings = m_context.strings;
    // The smaller of the window's share and the row without its margins: a window of 1000 and a
    // row of 600 give min(750, 584) = 584. The floor of 40 keeps the inner width positive in a
    // very narrow row, 40 − 24 = 16 for an own message.
    const int maxBubble = std::max(40, std::min(int(kMaxWidthShare * m_context.windowWidth), width - 2 * kOuterH));
    const bool bare = m_content.isBare();
    const int pad = bare ? 0 : padH(m_isMine);
    const int innerMax = maxBubble - 2 * pad;
    int y = kOuterV;

    if (m_context.isGroup && !m_isMine) {
        const QFontMetrics metrics(font(11, QFont::Bold));
        // Its left edge is still 0 here; the name and the quote are placed sideways once the
        // bubble's own position is known.
        m_name = QRect(0, y, innerMax, metrics.height());
        y += metrics.height() + 2;
    }
    if (m_message.replyToId) {
        const QFontMetrics heading(font(11, QFont::Bold));
        const QFontMetrics line(font(12));
        const QString text = chat_texts::kReplyTo.in(strings) + ReplyPreview::quoteLine(m_replied, strings);
        // The extra 20 is the 10 px that paintQuote() leaves free at either side.
        const int wanted = std::max(heading.horizontalAdvance(chat_texts::kOriginalMessage.in(strings)),
                                    line.horizontalAdvance(text)) + 20;
        // At least 120 wide, but the bubble's maximum wins. With a maximum of 300, a wanted width
        // of 80 becomes 120, and 920 becomes 300, where paintQuote() shortens the line with an
        // ellipsis.
        const int quoteWidth = std::min(maxBubble, std::max(wanted, 120));
        m_quote = QRect(0, y, quoteWidth, 6 + heading.height() + 2 + line.height() + kQuoteBottomSpace);
        // QRect::bottom() is the last row inside, so 1 is added to reach the real edge. A quote at
        // 4 with height 50 ends at 54, and the bubble starts at 44, over its last 10 px.
        y = m_quote.bottom() + 1 - kQuoteOverlap;
    }

    // The content, top to bottom, inside the bubble's inner box.
    int innerWidth = 0;
    // Items are first stacked in a box with its corner at 0, 0. Where that box stands depends on
    // its final width, so they are moved into the row afterwards.
    int innerY = 0;
    using S = BubbleContent::Slot;
    m_textFont = font(m_content.emojiOnly ? kEmojiOnlySize : 15);
    for (const S slot : m_content.slots) {
        Item item{slot, {}, slotLabel(slot), {}};
        // A slot that brings its own content object measures and paints itself and skips the
        // switch; a null result leads to the built-in measuring below.
        if (auto content = makeSlotContent(slot, m_message, m_isMine, textColor(), m_context.textScale, m_context.contents)) {
            item.rect = QRect(QPoint(0, innerY), content->layout(innerMax));
            item.content = std::move(content);
            innerY += item.rect.height();
            innerWidth = std::max(innerWidth, item.rect.width());
            m_items.append(item);
            continue;
        }
        switch (slot) {
        case S::file: {
            const bool card = MessageFileItem::showsCard(m_context.isGroup,
                                                         m_context.isCached && m_context.isCached(m_message.id));
            // Without media services the file is a painted placeholder of fixed height. With them
            // the room has to fit the view that is laid over the row, either the card or, when no
            // card is shown, a single line of text.
            const int height = m_context.media ? MessageFileItem::heightFor(card, m_context.textScale) : kFileHeight;
            int width = std::min(kSlotWidth, innerMax);
            if (m_context.media && !card) {
                const QFontMetrics metrics(font(13, QFont::Normal, true));
                width = std::min(innerMax, metrics.horizontalAdvance(
                                               MessageFileItem::deletedLine(m_message, m_context.strings)) + 1);
            }
            item.rect = QRect(0, innerY, width, height);
            break;
        }
        case S::carousel: {
            // A square page, 240 at most; 6 px below it unless it stands bare.
            const int side = std::min(MessageMediaCarousel::kSide, innerMax);
            item.rect = QRect(0, innerY, side, side);
            // Added after the rectangle is set, so the gap falls below the square; the square's
            // own height follows after the switch.
            if (!m_content.bareMedia) innerY += kCarouselGap;
            break;
        }
        case S::audio: {
            const bool player = AudioMessageItem::showsPlayer(m_context.isGroup,
                                                              m_context.isCached && m_context.isCached(m_message.id));
            if (!m_context.media) {
                item.rect = QRect(0, innerY, std::min(kSlotWidth, innerMax), kAudioHeight);
            } else if (player) {
                item.rect = QRect(0, innerY, std::min(AudioMessageItem::kWidth, innerMax),
                                  AudioMessageItem::heightFor(true, m_context.textScale));
            } else {
                const QFontMetrics metrics(font(12, QFont::Normal, true));
                item.rect = QRect(0, innerY,
                                  std::min(innerMax, metrics.horizontalAdvance(
                                                         AudioMessageItem::deletedLine(m_context.strings)) + 1),
                                  AudioMessageItem::heightFor(false, m_context.textScale));
            }
            break;
        }
        case S::mediaRemoved: {
            const QFontMetrics metrics(font(13, QFont::Normal, true));
            item.rect = QRect(0, innerY, std::min(innerMax, metrics.horizontalAdvance(item.label) + 1), metrics.height());
            break;
        }
        case S::callSummary:
        case S::poll:
        case S::event:
        case S::location: {
            const QFontMetrics metrics(font(15));
            // The height of 10000 just leaves the wrapped text room to grow; the width is what
            // limits it. paintItems() draws with the same wrap flag and font, so the lines break
            // as measured. The extra pixel in the width below gives room for rounding.
            const QRect bounds = metrics.boundingRect(QRect(0, 0, innerMax, 10000), Qt::TextWordWrap, item.label);
            item.rect = QRect(0, innerY, std::min(innerMax, bounds.width() + 1), bounds.height());
            break;
        }
        case S::text:
            layoutText(innerMax);
            item.rect = QRect(0, innerY, m_textRect.width(), m_textRect.height());
            break;
        // The empty item still stands in m_items, so slotRect() answers a rectangle without area
        // for this slot.
        case S::linkPreview:
            // The preview card comes with its own view; until then it takes no room.
            item.rect = QRect(0, innerY, 0, 0);
            break;
        }
        innerY += item.rect.height();
        innerWidth = std::max(innerWidth, item.rect.width());
        m_items.append(item);
    }
    if (m_content.hasGap()) innerY += 2;
    const QFontMetrics metaMetrics(font(10));
    int metaWidth = metaMetrics.horizontalAdvance(metadataText());
    // These additions mirror the steps of paintMetadata(): 10 px of icon and 4 px of gap for the
    // pin, then a gap and the status icon for own messages. A time 30 px wide on a pinned message
    // of someone else needs 44.
    if (m_message.isPinned) metaWidth += kPinIcon + 4;
    if (m_isMine) metaWidth += kStatusGap + StatusIcon::kSize;
    const int metaHeight = std::max(metaMetrics.height(), m_isMine ? StatusIcon::kSize : 0);
    // The box is at least as wide as the metadata line, unless that exceeds the maximum. A text 20
    // px wide above a 48 px metadata line gives a box of 48.
    innerWidth = std::min(innerMax, std::max(innerWidth, metaWidth));
    m_meta = QRect(0, innerY, metaWidth, metaHeight);
    innerY += metaHeight;

    const int bubbleWidth = innerWidth + 2 * pad;
    const int bubbleHeight = innerY + (bare ? 0 : 2 * kPadV);
    // Own bubbles keep their right edge 8 px from the row's: in a row of 400, a bubble of 200
    // starts at 192 and ends at 392.
    const int left = m_isMine ? width - kOuterH - bubbleWidth : kOuterH;
    m_bubble = QRect(left, y, bubbleWidth, bubbleHeight);
    const QPoint inner(left + pad, y + (bare ? 0 : kPadV));
    // Own items are pushed to the right edge of the box, others' stay at the left. In a box of 48
    // an own item 20 px wide moves right by 28.
    for (auto &item : m_items) {
        const int x = m_isMine ? innerWidth - item.rect.width() : 0;
        item.rect.translate(inner + QPoint(x, 0));
        // The text rectangle has to follow its item, because drawing the text and finding a tapped
        // link both start from m_textRect.
        if (item.slot == S::text) m_textRect.moveTopLeft(item.rect.topLeft());
    }
    m_meta.translate(inner + QPoint(m_isMine ? innerWidth - metaWidth : 0, 0));
    if (m_name.isValid()) m_name.moveLeft(m_bubble.left() + 12);
    if (m_quote.isValid()) m_quote.moveLeft(m_isMine ? m_bubble.right() + 1 - m_quote.width() : m_bubble.left());
    if (m_quote.isValid() && m_isMine && m_quote.width() > m_bubble.width())
        m_quote.moveLeft(width - kOuterH - m_quote.width());

    int bottom = m_bubble.bottom() + 1;
    if (!m_message.reactions.isEmpty()) {
        const ReactionsRow row = ReactionsRow::of(m_message.reactions);
        const QFontMetrics emoji(reactionFont());
        const QFontMetrics count(font(10, QFont::Bold));
        // 12 is 6 px at either end. Two emoji of 16 px and a count of 9 px give 12 + 18 + 18 + 4 +
        // 9 = 61. paintReactions() walks the same steps.
        int pillWidth = 12;
        for (const auto &e : row.emoji) pillWidth += emoji.horizontalAdvance(e) + 2;
        if (row.count) pillWidth += 4 + count.horizontalAdvance(QString::number(*row.count));
        const int pillHeight = emoji.height() + 6;
        // The pill ends 14 px below the bubble, and the rest of its height lies over it: a pill of
        // 22 covers the lowest 8 px. The row grows by those 14 px so that the next one doesn't
        // collide with it.
        const int pillBottom = m_bubble.bottom() + 1 + kReactionsBelow;
        const int pillLeft = m_isMine ? m_bubble.right() + 1 - kReactionsInset - pillWidth : m_bubble.left() + kReactionsInset;
        m_reactions = QRect(pillLeft, pillBottom - pillHeight, pillWidth, pillHeight);
        bottom = std::max(bottom, pillBottom);
    }
    if (m_message.status == MessageStatus::failed) {
        const int centre = m_bubble.center().y();
        // Both sides leave 4 px between the bubble and the 40 px button: 44 − 40 to the left of an
        // own bubble, and + 44 − 40 to the right of another's.
        const int x = m_isMine ? m_bubble.left() - kRetryOutside : m_bubble.right() + 1 + kRetryOutside - 40;
        m_retry = QRect(x, centre - 20, 40, 40);
    }
    m_height = bottom + kOuterV;
    return m_height;
}

// Works in the painter's own coordinates, since paint() calls it before moving the origin to the
// row. In a row 400 wide starting at 0, a text of 100 starts at 150, so the left rule runs from 16
// to 142 and the right one from 258 to 383.
void MessageBubble::paintDeleted(QPainter &painter, const QRect &rect) const {
    const QFont f = font(12, QFont::Normal, true);
    const QFontMetrics metrics(f);
    const QString text = chat_texts::kSomethingWasHere.in(m_context.strings);
    const int textWidth = metrics.horizontalAdvance(text);
    const int centreY = rect.top() + rect.height() / 2;
    const int textLeft = rect.left() + (rect.width() - textWidth) / 2;
    painter.setPen(QPen(withAlpha(Qt::gray, 0.3), 1));
    // The half pixel puts the 1 px pen in the middle of a pixel row, so that the rule isn't
    // smeared over two when antialiased.
    painter.drawLine(QPointF(rect.left() + 16, centreY + 0.5), QPointF(textLeft - 8, centreY + 0.5));
    painter.drawLine(QPointF(textLeft + textWidth + 8, centreY + 0.5), QPointF(rect.right() - 16, centreY + 0.5));
    painter.setFont(f);
    painter.setPen(Qt::gray);
    painter.drawText(QRect(textLeft, rect.top(), textWidth + 1, rect.height()), Qt::AlignCenter, text);
}

// Fills the whole rounded box although the bubble is painted over its lower strip later. The text
// stays clear of that strip because the inner box leaves out kQuoteBottomSpace.
void MessageBubble::paintQuote(QPainter &painter) const {
    const auto &strings = m_context.strings;
    QPainterPath path;
    path.addRoundedRect(QRectF(m_quote), kQuoteRadius, kQuoteRadius);
    painter.fillPath(path, ReplyPreview::background(m_isMine));
    const QFont heading = font(11, QFont::Bold);
    const QFont line = font(12);
    const QFontMetrics headingMetrics(heading);
    const QFontMetrics lineMetrics(line);
    const QRect inner = m_quote.adjusted(10, 6, -10, -kQuoteBottomSpace);
    painter.setFont(heading);
    painter.setPen(QColor::fromRgba(kQuoteHeading));
    painter.drawText(QRect(inner.left(), inner.top(), inner.width(), headingMetrics.height()), Qt::AlignLeft,
                     chat_texts::kOriginalMessage.in(strings));
    painter.setFont(line);
    painter.setPen(withAlpha(readableTextColorFor(bubbleColor()), 0.8));
    const QString text = chat_texts::kReplyTo.in(strings) + ReplyPreview::quoteLine(m_replied, strings);
    // The quote's width is capped in layout(), so a long line has to be cut to the inner width
    // here.
    emoji_text::drawLine(painter,
                         QRect(inner.left(), inner.top() + headingMetrics.height() + 2, inner.width(), lineMetrics.height()),
                         Qt::AlignLeft, emoji_text::elidedLine(text, line, inner.width()));
}

// Paints the items at the rectangles from layout(). An item with its own content object paints
// itself; the switch serves the others with the fonts they were measured in.
void MessageBubble::paintItems(QPainter &painter) const {
    using S = BubbleContent::Slot;
    const QColor text = textColor();
    for (const auto &item : m_items) {
        if (item.content) {
            item.content->paint(painter, item.rect);
            continue;
        }
        switch (item.slot) {
        case S::file:
        case S::carousel:
        case S::audio: {
            // The file card, the carousel and the voice player are views of
            // their own over the row; a bubble drawn without them shows the
            // message's placeholder in their place.
            if (m_context.media) break;
            QPainterPath path;
            path.addRoundedRect(QRectF(item.rect), m_content.bareMedia ? 16 : 10, m_content.bareMedia ? 16 : 10);
            painter.fillPath(path, QColor(255, 255, 255, 24));
            painter.setFont(font(14));
            painter.setPen(m_content.bareMedia ? QColor(Qt::white) : text);
            painter.drawText(item.rect.adjusted(8, 4, -8, -4), Qt::AlignCenter | Qt::TextWordWrap, item.label);
            break;
        }
        case S::mediaRemoved:
            painter.setFont(font(13, QFont::Normal, true));
            painter.setPen(Qt::gray);
            painter.drawText(item.rect, Qt::AlignLeft | Qt::AlignVCenter, item.label);
            break;
        case S::callSummary:
        case S::poll:
        case S::event:
        case S::location:
            painter.setFont(font(15));
            painter.setPen(text);
            painter.drawText(item.rect, Qt::AlignLeft | Qt::TextWordWrap, item.label);
            break;
        case S::text:
            if (m_text) {
                painter.setPen(m_content.emojiOnly ? QColor(Qt::white) : text);
                // Own lines are aligned to the right of the full width they were laid out in, not
                // of the narrower m_textRect. With a layout 300 wide and a widest line of 120, the
                // shift is 120 − 300 = −180, which brings the right edges together. The min keeps
                // the text from moving right.
                const double shift = m_isMine ? m_textRect.width() - m_text->boundingRect().width() : 0;
                m_text->draw(&painter, QPointF(m_textRect.left() + std::min(0.0, shift), m_textRect.top()));
            }
            break;
        case S::linkPreview:
            break;
        }
    }
}

// Moves x along the line from part to part, so a part that is drawn has to advance x by the width
// layout() counted for it, or the ones after it overlap or leave a hole.
void MessageBubble::paintMetadata(QPainter &painter) const {
    const bool overlay = m_content.isBare();
    const QColor color = MessageBubbleMetadata::color(overlay, textColor());
    const QFont f = font(10);
    const QFontMetrics metrics(f);
    int x = m_meta.left();
    const int centre = m_meta.center().y();
    if (m_message.isPinned) {
        paintChatIcon(painter, QStringLiteral("push_pin"), QRectF(x, centre - kPinIcon / 2.0, kPinIcon, kPinIcon), color);
        x += kPinIcon + 4;
    }
    if (const QString mark = MessageBubbleMetadata::unsealedMark(m_message, m_context.strings); !mark.isEmpty()) {
        painter.setFont(f);
        painter.setPen(color);
        // drawText() with a point takes the baseline, not the top. Half the ascent below the
        // centre, less 1, puts the digits about mid-line: a centre of 100 and an ascent of 10 give
        // 104.
        painter.drawText(QPoint(x, centre + metrics.ascent() / 2 - 1), mark);
        x += metrics.horizontalAdvance(mark);
    }
    if (MessageBubbleMetadata::showsEdited(m_message)) {
        QFont edited = f;
        edited.setItalic(true);
        painter.setFont(edited);
        painter.setPen(color);
        const QString label = chat_texts::kEdited.in(m_context.strings);
        painter.drawText(QPoint(x, centre + metrics.ascent() / 2 - 1), label);
        x += QFontMetrics(edited).horizontalAdvance(label);
    }
    painter.setFont(f);
    painter.setPen(color);
    const QString time = formatTimestamp(m_message.timestamp);
    painter.drawText(QPoint(x, centre + metrics.ascent() / 2 - 1), time);
    x += metrics.horizontalAdvance(time);
    if (m_isMine) StatusIcon::paint(painter, QPointF(x + kStatusGap, centre - StatusIcon::kSize / 2.0), m_message.status, bubbleColor());
}

void MessageBubble::paintReactions(QPainter &painter) const {
    const ReactionsRow row = ReactionsRow::of(m_message.reactions);
    QPainterPath pill;
    // A radius of half the height makes the ends full half circles.
    pill.addRoundedRect(QRectF(m_reactions), m_reactions.height() / 2.0, m_reactions.height() / 2.0);
    painter.fillPath(pill, QColor::fromRgba(kReactionsFill));
    painter.setPen(QPen(withAlpha(Qt::black, 0.5), 1));
    // drawPath() also fills with the painter's current brush, so content painted before this must
    // leave no brush set, or it would cover the pill's fill.
    painter.drawPath(pill);
    const QFont emoji = reactionFont();
    const QFontMetrics emojiMetrics(emoji);
    int x = m_reactions.left() + 6;
    painter.setFont(emoji);
    painter.setPen(Qt::white);
    for (const auto &e : row.emoji) {
        const int w = emojiMetrics.horizontalAdvance(e);
        // The advance of w + 2 matches the width counted in layout(); the box is 1 px wider than
        // the glyph to allow for rounding.
        painter.drawText(QRect(x, m_reactions.top(), w + 1, m_reactions.height()), Qt::AlignCenter, e);
        x += w + 2;
    }
    if (row.count) {
        painter.setFont(font(10, QFont::Bold));
        painter.drawText(QRect(x + 2, m_reactions.top(), m_reactions.right() - x, m_reactions.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, QString::number(*row.count));
    }
}

// Paints from back to front, so the order of the calls decides what covers what. The painter is
// moved to the row, and by the swipe, without being restored here: a caller that paints more rows
// with it has to save and restore it around the call.
void MessageBubble::paint(QPainter &painter, const QRect &rect, const MessageBubbleState *state, bool isSearchMatch) {
    layout(rect.width());
    // Filled before the origin moves, so the tint covers the whole row and stays put while the
    // bubble is swiped.
    if (isSearchMatch) painter.fillRect(rect, QColor::fromRgba(kSearchMatch));
    if (m_content.deleted) {
        paintDeleted(painter, rect);
        return;
    }
    painter.translate(rect.topLeft());
    // Shifts the drawing alone. The stored rectangles don't move, which is why tap() expects an
    // unshifted point.
    if (state) painter.translate(state->swipeOffset, 0);
    if (m_name.isValid()) {
        painter.setFont(font(11, QFont::Bold));
        painter.setPen(withAlpha(Qt::white, 0.7));
        const std::optional<QString> name = m_context.contactName ? m_context.contactName(m_message.sender) : std::nullopt;
        painter.drawText(m_name, Qt::AlignLeft | Qt::AlignVCenter, MessageBubbleSenderName::nameFor(m_message.sender, name));
    }
    // Has to come before the bubble, whose fill then covers the quote's lowest 10 px and makes it
    // look tucked behind.
    if (m_quote.isValid()) paintQuote(painter);
    if (!m_content.isBare()) {
        const QPainterPath path = bubblePath(QRectF(m_bubble), m_isMine);
        // The flash is mixed into the fill, so a bare message, which has no fill, shows none.
        // Without a state the plain colour is used.
        painter.fillPath(path, blendWhite(bubbleColor(), state ? state->flashAlpha() : 0));
        if (!m_isMine) {
            painter.setPen(QPen(withAlpha(Qt::gray, 0.6), 1));
            painter.drawPath(path);
        }
    }
    paintItems(painter);
    paintMetadata(painter);
    // Painted after the bubble and its content because the pill lies across the lower edge.
    if (m_reactions.isValid()) paintReactions(painter);
    if (m_retry.isValid()) {
        const QRectF icon(m_retry.center().x() - kRetryIcon / 2.0 + 0.5, m_retry.center().y() - kRetryIcon / 2.0 + 0.5,
                          kRetryIcon, kRetryIcon);
        paintChatIcon(painter, QStringLiteral("error_outline"), icon, QColor::fromRgba(kAlertRed));
    }
}

// Answers the first item of that kind, in row coordinates. Before the first layout(), and for a
// deleted message, there are no items and so no rectangle.
std::optional<QRect> MessageBubble::slotRect(BubbleContent::Slot slot) const {
    for (const auto &item : m_items)
        if (item.slot == slot) return item.rect;
    return std::nullopt;
}

// What goes past the limit is forgotten: an own bubble at −30 dragged by −10 stops at −32, and a
// drag back by 5 moves it to −27 at once.
double MessageBubble::swipeStep(double offset, double dx, bool isMine) {
    const double next = offset + dx;
    return isMine ? std::clamp(next, -kSwipeLimit, 0.0) : std::clamp(next, 0.0, kSwipeLimit);
}

// The callbacks hold copies of the message and the actions, so they still work when the sheet
// outlives this bubble. They test the wrapped action when they run, so an empty one does nothing.
// Entries that don't apply to the message keep their options unset.
MessageActionSheetOptions MessageBubble::sheetOptions(const BubbleActions &actions) const {
    MessageActionSheetOptions options;
    options.canEdit = m_isMine;
    options.isPinned = m_message.isPinned;
    const Message message = m_message;
    options.onReact = [actions, message](const QString &emoji) {
        if (actions.onReact) actions.onReact(message, emoji);
    };
    options.onReply = [actions, message] {
        if (actions.onReply) actions.onReply(message);
    };
    options.onEdit = [actions, message] {
        if (actions.onEdit) actions.onEdit(message);
    };
    if (m_isMine)
        options.onDeleteForEveryone = [actions, message] {
            if (actions.onDelete) actions.onDelete(message);
        };
    // An imageUrl with a comma in it, as in "a,b", leaves the option unset.
    if (m_message.imageUrl && !m_message.imageUrl->contains(QLatin1Char(',')))
        options.onSavePhoto = [actions, message] {
            if (actions.onSavePhoto) actions.onSavePhoto(message);
        };
    if (m_context.isGroup && CalendarHelper::containsDate(m_message.text))
        options.onAddToCalendar = [actions, message] {
            if (actions.onAddToCalendar) actions.onAddToCalendar(message);
        };
    if (m_context.isGroup)
        options.onTogglePin = [actions, id = m_message.id, pinned = m_message.isPinned] {
            // Passes the state to change to, not the present one. It comes from the moment the
            // options were made: a message pinned by then asks for false, even if it was unpinned
            // meanwhile.
            if (actions.onTogglePin) actions.onTogglePin(id, !pinned);
        };
    return options;
}

std::optional<QString> MessageBubble::linkAt(QPoint at) const {
    // m_text is null until a text slot has been laid out, and the rectangle test keeps taps beside
    // the text away from the lines.
    if (!m_text || m_links.isEmpty() || !m_textRect.contains(at)) return std::nullopt;
    const QPointF local = at - m_textRect.topLeft();
    for (int i = 0; i < m_text->lineCount(); ++i) {
        const QTextLine line = m_text->lineAt(i);
        // A line owns its top edge but not its bottom one, so with lines of 18 px a point at y =
        // 18 belongs to the second line alone.
        if (local.y() < line.y() || local.y() >= line.y() + line.height()) continue;
        if (local.x() > line.x() + line.naturalTextWidth() + (m_isMine ? line.width() : 0)) return std::nullopt;
        const int position = line.xToCursor(local.x(), QTextLine::CursorOnCharacter);
        for (const auto &[start, length] : m_links)
            if (position >= start && position < start + length) return m_message.text.mid(start, length);
    }
    return std::nullopt;
}

// The first part that claims the point ends the search, even when its callback is empty: retry,
// quote, content, then text. Without that a tap on a failed message's button could also reach what
// comes after it.
void MessageBubble::tap(QPoint at, const BubbleActions &actions) const {
    if (m_content.deleted) return;
    if (m_retry.isValid() && m_retry.contains(at)) {
        if (actions.onRetry) actions.onRetry(m_message);
        return;
    }
    // The strip where the two overlap belongs to the bubble, which is painted on top. With a quote
    // ending at 54 and a bubble starting at 44, a point inside both at y = 46 goes on to the
    // content.
    if (m_quote.isValid() && m_quote.contains(at) && !m_bubble.contains(at)) {
        if (actions.onJumpToMessage && m_message.replyToId) actions.onJumpToMessage(*m_message.replyToId);
        return;
    }
    for (const auto &item : m_items) {
        if (item.content && item.rect.contains(at)) {
            // Slot content works from its own top left corner, so the point is made relative to
            // the item.
            item.content->tap(at - item.rect.topLeft(), actions);
            return;
        }
        if (item.slot == BubbleContent::Slot::carousel && item.rect.contains(at)) {
            if (actions.onOpenPhoto && m_message.imageUrl) actions.onOpenPhoto(m_message, 0);
            return;
        }
    }
    if (!m_content.slots.contains(BubbleContent::Slot::text) || m_content.emojiOnly || !m_textRect.contains(at)) return;
    // A link goes before copying; a tap elsewhere in the text copies the whole message. Emoji-only
    // messages have left already, so they aren't copied.
    if (const auto link = linkAt(at)) {
        if (actions.openLink) actions.openLink(*link);
        return;
    }
    if (actions.copyText) actions.copyText(m_message.text);
}

} // namespace velorin
