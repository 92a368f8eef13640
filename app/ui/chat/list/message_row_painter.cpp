/*
 * Draws the rows of a chat's message list, both message bubbles and the row with the typing dots,
 * and answers pointer input on them. A row is measured, given a state by makeState, then painted,
 * filled with widgets and dragged through that state. Painting and widget placement share the
 * bubble kept in the state, while measuring, presses, taps and long presses build a fresh one.
 * Measuring a message raises m_generation, which makes bubbles kept earlier be rebuilt at their
 * next use. States are cast unchecked, so a row must get back a state made for its own kind.
 */
#include "ui/chat/list/message_row_painter.h"

#include "core/phone_utils.h"
#include "data/services/url_image_loader.h"
#include "ui/chat/bubble/bubble_parts.h"
#include "ui/chat/content/content_images.h"
#include "ui/chat/list/message_list_model.h"
#include "ui/chat/media/audio_message_item.h"
#include "ui/chat/media/message_file_item.h"
#include "ui/chat/media/message_media_carousel.h"
#include "ui/chat/media/message_media_services.h"
#include "ui/components/message_action_sheet.h"
#include "ui/theme/typography.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <cmath>

namespace velorin {

namespace {

constexpr int kAvatar = 32;
constexpr int kDot = 7;
constexpr int kDotGap = 5;
constexpr int kTypingRadius = 18;
constexpr int kTypingPadH = 14;
constexpr int kTypingPadV = 12;
constexpr int kTypingNameInset = 40;
constexpr QRgb kTypingName = 0xFFBDBDBD;
// The photo is read at most this wide: the avatar on a 3× screen.
constexpr int kAvatarPhotoPx = 3 * kAvatar;

// The dots' animation: 0 → 1 in 900 ms and back, for as long as the row lives.
class TypingRowState : public MessageRowState {
public:
    // The end value equals the start value, so the endless loop has no jump: the value climbs to 1
    // at half the duration and falls back. The animation is a member, so dropping the row's state
    // also ends its repaints.
    explicit TypingRowState(std::function<void()> repaint) {
        m_animation.setStartValue(0.0);
        m_animation.setKeyValueAt(0.5, 1.0);
        m_animation.setEndValue(0.0);
        m_animation.setDuration(2 * TypingBubble::kCycleMs);
        m_animation.setLoopCount(-1);
        QObject::connect(&m_animation, &QVariantAnimation::valueChanged, &m_animation, [repaint] { repaint(); });
        m_animation.start();
    }
    double value() const { return m_animation.currentValue().toDouble(); }

private:
    QVariantAnimation m_animation;
};

QFont fontAt(double px, double scale, int weight = QFont::Normal) {
    QFont font;
    font.setPixelSize(Typography::pixelSizeAt(px, scale));
    font.setWeight(QFont::Weight(weight));
    return font;
}

} // namespace

MessageRowPainter::MessageRowPainter(MessageListModel &model, BubbleContext context, BubbleActions actions,
                                     QString myDigits)
    : m_model(model), m_context(std::move(context)), m_actions(std::move(actions)), m_myDigits(std::move(myDigits)) {
    // Without an image loader m_photos stays null and the typing row keeps to the silhouette.
    if (!m_context.media || !m_context.media->images) return;
    auto images = m_context.media->images;
    m_photos = std::make_unique<ContentImages>(
        [images](QString url) { return images->load(std::move(url), kAvatarPhotoPx); });
    // Only the typing row draws from m_photos, so its key is the one to repaint. repaintRow is
    // read when the signal comes, so the view may set it after construction; the connection ends
    // with m_photos.
    QObject::connect(m_photos.get(), &ContentImages::changed, m_photos.get(), [this] {
        if (repaintRow) repaintRow(MessageListModel::kTypingKey);
    });
}

// Defined here because the header only forward-declares ContentImages, and unique_ptr needs the
// full type to delete it.
MessageRowPainter::~MessageRowPainter() = default;

// Only the sender is reduced here, so m_myDigits must already be in the form digitsOnly gives.
bool MessageRowPainter::isMine(const Message &message) const {
    return digitsOnly(message.sender) == m_myDigits;
}

// The row must hold a message, since the pointer is used unchecked; the callers here test for one
// first. The quoted message is copied into the bubble. The bubble comes back without a layout, so
// a caller that needs positions must call layout first, as release does.
MessageBubble MessageRowPainter::bubbleFor(int row) const {
    const Message *message = m_model.messageAt(row);
    std::optional<Message> replied;
    if (const Message *quoted = m_model.quotedBy(*message)) replied = *quoted;
    return MessageBubble(*message, isMine(*message), std::move(replied), m_context);
}

QString MessageRowPainter::keyOf(int row) const {
    if (m_model.isTypingRow(row)) return MessageListModel::kTypingKey;
    const Message *message = m_model.messageAt(row);
    return message ? MessageListModel::keyOf(*message) : QString();
}

// Without a name this is 4 + max(32, 7 + 2 × 12) + 4 = 40; a name adds its text height and a gap
// of 2. paintTyping steps down by the same amounts, so change both together.
int MessageRowPainter::typingHeight() const {
    int height = 4 + std::max(kAvatar, kDot + 2 * kTypingPadV) + 4;
    if (m_typing.name) height += QFontMetrics(fontAt(11, m_context.textScale, QFont::Medium)).height() + 2;
    return height;
}

int MessageRowPainter::measure(int row, int width) {
    if (m_model.isTypingRow(row)) return typingHeight();
    // There is nothing to lay out, so the estimate is the answer, and the kept bubbles stay valid.
    if (!m_model.messageAt(row)) return kEstimatedHeight;
    // A row is measured again when something its bubble shows changed
    // beside its message (a link's preview came, its file was fetched).
    ++m_generation;
    return bubbleFor(row).layout(width);
}

// Like bubbleFor, this needs a row that holds a message. With a null state the bubble is built for
// this one call and kept nowhere.
std::shared_ptr<MessageBubble> MessageRowPainter::keptBubble(int row, MessageBubbleState *state, int width) {
    const Message *message = m_model.messageAt(row);
    std::optional<Message> replied;
    if (const Message *quoted = m_model.quotedBy(*message)) replied = *quoted;
    // The comparisons catch a changed message or quote; the generation catches what lies outside
    // both, such as a fetched file or a new text scale. All must hold, or the row would go on
    // showing old content.
    if (state && state->bubble && state->bubbleGeneration == m_generation && state->bubble->message() == *message &&
        state->bubble->replied() == replied) {
        // The width may differ from the last call's, so a reused bubble is laid out again too.
        state->bubble->layout(width);
        return state->bubble;
    }
    auto bubble = std::make_shared<MessageBubble>(*message, isMine(*message), std::move(replied), m_context);
    bubble->layout(width);
    if (state) {
        // The bubble and its generation are stored together; with an old generation the bubble
        // would be rebuilt at each call.
        state->bubble = bubble;
        state->bubbleGeneration = m_generation;
    }
    return bubble;
}

std::unique_ptr<MessageRowState> MessageRowPainter::makeState(int row) {
    if (m_model.isTypingRow(row)) {
        // The callback is copied into the state, so repaintRow must be set before states are made;
        // one set later does not reach this row's animation.
        auto repaint = repaintRow;
        return std::make_unique<TypingRowState>([repaint] {
            if (repaint) repaint(MessageListModel::kTypingKey);
        });
    }
    auto state = std::make_unique<MessageBubbleState>();
    const Message *message = m_model.messageAt(row);
    if (message && m_highlighted == message->id) {
        // Marked here so that the first paint does not see a new highlight and start the flash a
        // second time. An unset m_highlighted equals no id.
        state->highlighted = true;
        auto repaint = repaintRow;
        const QString key = MessageListModel::keyOf(*message);
        state->flash([repaint, key] {
            if (repaint) repaint(key);
        });
    }
    return state;
}

// Null without an address, without a loader or while the photo is not ready; paintTyping then
// draws the silhouette.
QImage MessageRowPainter::typingPhoto() const {
    const QString url = m_typing.photoUrl.value_or(QString());
    if (url.isEmpty() || !m_photos || m_photos->state(url) != ContentImages::State::ready) return {};
    return m_photos->image(url);
}

bool MessageRowPainter::typingShowsPhoto() const {
    return !typingPhoto().isNull();
}

void MessageRowPainter::paintTyping(QPainter &painter, const QRect &rect, MessageRowState *state) const {
    // A null state draws the dots as they are at the start of the cycle.
    const double value = state ? static_cast<TypingRowState *>(state)->value() : 0;
    int y = rect.top() + 4;
    if (m_typing.name) {
        const QFont font = fontAt(11, m_context.textScale, QFont::Medium);
        painter.setFont(font);
        painter.setPen(QColor::fromRgba(kTypingName));
        const int h = QFontMetrics(font).height();
        painter.drawText(QRect(rect.left() + kTypingNameInset, y, rect.width() - kTypingNameInset, h),
                         Qt::AlignLeft | Qt::AlignVCenter, *m_typing.name);
        y += h + 2;
    }
    // The bubble is 7 + 2 × 12 = 31 high beside an avatar of 32, so the avatar sets the row's
    // height and the bubble is centred half a pixel lower.
    const int bubbleHeight = kDot + 2 * kTypingPadV;
    const int rowHeight = std::max(kAvatar, bubbleHeight);
    const QRectF avatar(rect.left() + 8, y + (rowHeight - kAvatar) / 2.0, kAvatar, kAvatar);
    painter.setPen(Qt::NoPen);
    if (const QImage photo = typingPhoto(); !photo.isNull()) {
        // Cover the circle with the photo's centred square.
        const int side = std::min(photo.width(), photo.height());
        // A photo of 400 × 300 gives a side of 300 and a square from (50, 0), so it fills the
        // circle without being stretched.
        const QRect square((photo.width() - side) / 2, (photo.height() - side) / 2, side, side);
        QPainterPath circle;
        circle.addEllipse(avatar);
        painter.save();
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setClipPath(circle);
        painter.drawImage(avatar, photo, square);
        painter.restore();
    } else {
        painter.setBrush(QColor(255, 255, 255, 30));
        painter.drawEllipse(avatar);
        painter.setBrush(Qt::gray);
        painter.drawEllipse(QRectF(avatar.center().x() - 5, avatar.top() + 8, 10, 10));
        // Angles are in sixteenths of a degree, so this is the upper half of an ellipse: the
        // shoulders below the head.
        painter.drawPie(QRectF(avatar.center().x() - 10, avatar.top() + 19, 20, 18), 0, 180 * 16);
    }
    // Three dots, two gaps and the padding make 21 + 10 + 28 = 59. The last dot ends 45 from the
    // left edge, which leaves the same 14 on the right.
    const int bubbleWidth = 3 * kDot + 2 * kDotGap + 2 * kTypingPadH;
    const QRectF bubble(avatar.right() + 8, y + (rowHeight - bubbleHeight) / 2.0, bubbleWidth, bubbleHeight);
    QPainterPath path;
    path.addRoundedRect(bubble, kTypingRadius, kTypingRadius);
    // The shadow lies 2 pixels lower and must come before the body, which covers all but its lower
    // edge.
    painter.fillPath(path.translated(0, 2), QColor(0, 0, 0, 60));
    painter.fillPath(path, Qt::black);
    painter.setPen(QPen(QColor(255, 255, 255, int(0.12 * 255)), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    painter.setPen(Qt::NoPen);
    for (int dot = 0; dot < 3; ++dot) {
        painter.setBrush(QColor(255, 255, 255, int(std::lround(TypingBubble::dotAlpha(value, dot) * 255))));
        painter.drawEllipse(QRectF(bubble.left() + kTypingPadH + dot * (kDot + kDotGap), bubble.top() + kTypingPadV, kDot, kDot));
    }
}

// Rows without a media address leave early, before a bubble is built. The others need a state, as
// the views and the swipe offset live in it.
void MessageRowPainter::placeWidgets(int row, MessageRowState *state, const QRect &rect, QWidget *viewport) {
    if (!m_context.media || m_model.isTypingRow(row)) return;
    const Message *message = m_model.messageAt(row);
    if (!message || !(message->fileUrl || message->audioUrl || message->imageUrl || message->videoUrl || message->gifUrl))
        return;
    auto *bubbleState = static_cast<MessageBubbleState *>(state);
    const auto kept = keptBubble(row, bubbleState, rect.width());
    const MessageBubble &bubble = *kept;
    // The views are children of the viewport and not part of the painting, so they must be moved
    // by the swipe offset to stay on their bubble.
    const QPoint shift = rect.topLeft() + QPoint(int(bubbleState->swipeOffset), 0);
    if (const auto slot = bubble.slotRect(BubbleContent::Slot::file)) {
        // The view is made once and later only moved, so a playing or scrolled view is not reset
        // when the row moves. The same holds for the two below.
        if (!bubbleState->fileView)
            bubbleState->fileView = new MessageFileItem(*message, m_context.media, bubble.bubbleColor(), viewport);
        bubbleState->fileView->setGeometry(slot->translated(shift));
        bubbleState->fileView->show();
    }
    if (const auto slot = bubble.slotRect(BubbleContent::Slot::carousel)) {
        if (!bubbleState->carouselView)
            bubbleState->carouselView =
                new MessageMediaCarousel(*message, bubble.content().bareMedia, m_context.media, viewport);
        bubbleState->carouselView->setGeometry(slot->translated(shift));
        bubbleState->carouselView->show();
    }
    if (const auto slot = bubble.slotRect(BubbleContent::Slot::audio)) {
        if (!bubbleState->audioView)
            bubbleState->audioView = new AudioMessageItem(*message, m_context.media, bubble.bubbleColor(), viewport);
        bubbleState->audioView->setGeometry(slot->translated(shift));
        bubbleState->audioView->show();
    }
}

void MessageRowPainter::paint(QPainter &painter, int row, const QRect &rect, MessageRowState *state) {
    if (m_model.isTypingRow(row)) {
        paintTyping(painter, rect, state);
        return;
    }
    const Message *message = m_model.messageAt(row);
    if (!message) return;
    auto *bubbleState = static_cast<MessageBubbleState *>(state);
    if (bubbleState) {
        const bool highlighted = m_highlighted == message->id;
        // The flash starts only when the highlight arrives. Storing the flag below, also when it
        // is false, lets the same row flash again if the highlight leaves and returns.
        if (highlighted && !bubbleState->highlighted) {
            auto repaint = repaintRow;
            const QString key = MessageListModel::keyOf(*message);
            bubbleState->flash([repaint, key] {
                if (repaint) repaint(key);
            });
        }
        bubbleState->highlighted = highlighted;
    }
    keptBubble(row, bubbleState, rect.width())->paint(painter, rect, bubbleState, m_searchMatch == message->id);
}

bool MessageRowPainter::press(int row, MessageRowState *, QPoint) {
    const Message *message = m_model.messageAt(row);
    return message && bubbleFor(row).takesGestures();
}

// Changes the offset alone and asks for no repaint; the sender's side goes into swipeStep.
void MessageRowPainter::drag(int row, MessageRowState *state, double dx) {
    const Message *message = m_model.messageAt(row);
    auto *bubbleState = static_cast<MessageBubbleState *>(state);
    if (!message || !bubbleState) return;
    bubbleState->swipeOffset = MessageBubble::swipeStep(bubbleState->swipeOffset, dx, isMine(*message));
}

void MessageRowPainter::release(int row, MessageRowState *state, QPoint at, int width, bool dragged) {
    const Message *message = m_model.messageAt(row);
    if (!message) return;
    auto *bubbleState = static_cast<MessageBubbleState *>(state);
    if (dragged) {
        if (!bubbleState) return;
        // The answer is taken from the offset before it is cleared, and the row is back at rest
        // before the reply callback runs.
        const bool replies = MessageBubble::swipeReplies(bubbleState->swipeOffset);
        bubbleState->swipeOffset = 0;
        if (replies && m_actions.onReply) m_actions.onReply(*message);
        return;
    }
    // A tap is tested against the bubble's parts, so the fresh bubble is laid out at the row's
    // width first.
    MessageBubble bubble = bubbleFor(row);
    bubble.layout(width);
    bubble.tap(at, m_actions);
}

// Needs both a bubble that takes gestures and a sheet callback; without either, nothing happens.
void MessageRowPainter::longPress(int row, MessageRowState *, QPoint) {
    const Message *message = m_model.messageAt(row);
    if (!message) return;
    MessageBubble bubble = bubbleFor(row);
    if (!bubble.takesGestures() || !m_actions.showActionSheet) return;
    m_actions.showActionSheet(bubble.sheetOptions(m_actions));
}

} // namespace velorin
