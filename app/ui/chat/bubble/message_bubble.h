#pragma once

#include "l10n/app_localizations.h"
#include "models/message.h"
#include "ui/chat/bubble/bubble_content.h"
#include "ui/chat/list/message_row_delegate.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QPainter;
class QTextLayout;
class QVariantAnimation;

namespace velorin {

class MessageBubble;
class SlotContent;
struct MessageActionSheetOptions;
struct MessageContentServices;
struct MessageMediaServices;

// What every bubble of one chat shares.
struct BubbleContext {
    AppLocalizations strings = AppLocalizationsEn();
    double textScale = 1.0;
    // The whole window's width: a bubble is at most 75 % of it.
    int windowWidth = 0;
    QColor myColor;
    QColor otherColor;
    bool isGroup = false;
    // The name of a contact by phone, when the contact list has one.
    std::function<std::optional<QString>(const QString &phone)> contactName;
    std::function<bool(const QString &cacheKey)> isCached;
    // The views of a bubble's media; none: their placeholders are painted.
    std::shared_ptr<const MessageMediaServices> media;
    // What polls, events, locations and link previews reach; none: they
    // show without photos, maps or previews and their taps do nothing.
    std::shared_ptr<const MessageContentServices> contents;
};

// What a bubble calls back; it never changes a message itself.
struct BubbleActions {
    std::function<void(const Message &, const QString &emoji)> onReact;
    std::function<void(const Message &)> onReply;
    std::function<void(const Message &)> onEdit;
    std::function<void(const Message &)> onDelete;
    std::function<void(const Message &, int photoIndex)> onOpenPhoto;
    std::function<void(const QString &messageId)> onJumpToMessage;
    std::function<void(const QString &messageId, bool pinned)> onTogglePin;
    std::function<void(const QString &messageId, const QString &optionId)> onVote;
    std::function<void(const Message &)> onRetry;
    std::function<void(const Message &)> onSavePhoto;
    std::function<void(const Message &)> onAddToCalendar;
    // Opens the action sheet with these entries.
    std::function<void(MessageActionSheetOptions options)> showActionSheet;
    // Copies the text and shows "Message copied".
    std::function<void(const QString &text)> copyText;
    // Asks before opening the link (the text as matched).
    std::function<void(const QString &link)> openLink;
};

// The state of a bubble on screen: the swipe offset and the flash.
class MessageBubbleState : public MessageRowState {
public:
    static constexpr int kFlashMs = 600;

    ~MessageBubbleState() override;

    double swipeOffset = 0;
    // Plays the flash (white 0.4 → 0 over the bubble); `repaint` after each frame.
    void flash(std::function<void()> repaint);
    double flashAlpha() const;
    // Whether the row was highlighted when last shown, to flash on the rising edge.
    bool highlighted = false;
    // The row's file card while it is on screen or near it.
    QPointer<QWidget> fileView;
    // The row's photos, videos and GIFs, likewise.
    QPointer<QWidget> carouselView;
    // The row's voice player, likewise.
    QPointer<QWidget> audioView;
    // The bubble painted last and the painter's generation it was built in:
    // the moving background repaints the list many times a second, and a
    // bubble is built and laid out again only when its message, its quoted
    // message or what the painter builds with has changed.
    std::shared_ptr<MessageBubble> bubble;
    quint64 bubbleGeneration = 0;

private:
    QVariantAnimation *m_flash = nullptr;
};

// One message of the list as a painted row: the sender's name in groups,
// the quote, the bubble with its content in order, the metadata line, the
// retry button beside a failed message and the reactions across the
// bubble's lower edge; a deleted message is a thin placeholder instead. It
// lays itself out for a width, paints, and turns taps, drags and long
// presses into the callbacks.
class MessageBubble {
public:
    static constexpr double kSwipeLimit = 32;
    static constexpr double kSwipeThreshold = 22.4;
    static constexpr double kMaxWidthShare = 0.75;
    static constexpr int kEmojiOnlySize = 32;

    // The bubble reads the context it is given for as long as it lives:
    // a temporary would be gone before the first layout.
    MessageBubble(Message message, bool isMine, std::optional<Message> replied, const BubbleContext &context);
    MessageBubble(Message message, bool isMine, std::optional<Message> replied, BubbleContext &&context) = delete;
    ~MessageBubble();

    const Message &message() const { return m_message; }
    const std::optional<Message> &replied() const { return m_replied; }
    const BubbleContent &content() const { return m_content; }
    bool isMine() const { return m_isMine; }

    // Lays out for a row `width` wide and answers the row's height.
    int layout(int width);
    // Paints into `rect` (as laid out for its width).
    void paint(QPainter &painter, const QRect &rect, const MessageBubbleState *state, bool isSearchMatch);

    // The swipe after a drag by `dx`: clamped to −32…0 for own messages and
    // 0…32 for others'.
    static double swipeStep(double offset, double dx, bool isMine);
    // The drag ended at `offset`: a reply when it reached the threshold.
    static bool swipeReplies(double offset) { return std::abs(offset) >= kSwipeThreshold; }
    // Whether the row answers gestures at all (a deleted one does not).
    bool takesGestures() const { return !m_content.deleted; }

    // The entries of the long-press sheet, bound to `actions`.
    MessageActionSheetOptions sheetOptions(const BubbleActions &actions) const;
    // A tap at a point of the row (laid out, unshifted).
    void tap(QPoint at, const BubbleActions &actions) const;

    // Where the parts stand, for tests and the tap.
    QRect bubbleRect() const { return m_bubble; }
    QRect quoteRect() const { return m_quote; }
    QRect retryRect() const { return m_retry; }
    QRect reactionsRect() const { return m_reactions; }
    QRect textRect() const { return m_textRect; }
    // Where a content slot stands; none when the bubble has no such slot.
    std::optional<QRect> slotRect(BubbleContent::Slot slot) const;
    QFont textFont() const { return m_textFont; }
    QColor bubbleColor() const;
    QColor textColor() const;
    // The metadata line as text: "edited · " and the time.
    QString metadataText() const;

private:
    struct Item {
        BubbleContent::Slot slot;
        QRect rect;
        QString label;
        std::shared_ptr<SlotContent> content;
    };

    QFont font(double px, int weight = QFont::Normal, bool italic = false) const;
    // The reactions under the bubble, in colour.
    QFont reactionFont() const;
    QString slotLabel(BubbleContent::Slot slot) const;
    std::optional<QString> linkAt(QPoint at) const;
    void layoutText(int maxWidth);
    void paintDeleted(QPainter &painter, const QRect &rect) const;
    void paintQuote(QPainter &painter) const;
    void paintItems(QPainter &painter) const;
    void paintMetadata(QPainter &painter) const;
    void paintReactions(QPainter &painter) const;

    Message m_message;
    bool m_isMine;
    std::optional<Message> m_replied;
    const BubbleContext &m_context;
    BubbleContent m_content;
    QFont m_textFont;

    int m_width = -1;
    int m_height = 0;
    QRect m_name;
    QRect m_quote;
    QRect m_bubble;
    QRect m_textRect;
    QRect m_meta;
    QRect m_retry;
    QRect m_reactions;
    QList<Item> m_items;
    std::unique_ptr<QTextLayout> m_text;
    QList<std::pair<int, int>> m_links;
};

} // namespace velorin
