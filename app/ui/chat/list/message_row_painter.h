#pragma once

#include "ui/chat/bubble/message_bubble.h"
#include "ui/chat/list/message_row_delegate.h"

#include <QImage>
#include <QString>

#include <optional>

namespace velorin {

class ContentImages;
class MessageListModel;

// Who the typing row shows: a photo and a name above.
struct TypingRowInfo {
    std::optional<QString> photoUrl;
    std::optional<QString> name;
};

// The rows of the message list: one `MessageBubble` per message row, built
// when the row is measured, and the typing row. A row on screen keeps its
// bubble for the repaints that follow until its message or its quoted
// message changes, a row is measured again, or `forgetBubbles` is called.
class MessageRowPainter : public MessageRowDelegate {
public:
    static constexpr int kEstimatedHeight = 64;

    // `model` outlives the painter. `myDigits`: the own phone's digits.
    MessageRowPainter(MessageListModel &model, BubbleContext context, BubbleActions actions, QString myDigits);
    ~MessageRowPainter() override;

    BubbleContext &context() { return m_context; }
    // What every bubble is built with changed (colours, text scale, the
    // window's width): the bubbles kept in the rows are built anew.
    void forgetBubbles() { ++m_generation; }
    void setHighlightedMessageId(std::optional<QString> id) { m_highlighted = std::move(id); }
    void setSearchMatchId(std::optional<QString> id) { m_searchMatch = std::move(id); }
    const std::optional<QString> &searchMatchId() const { return m_searchMatch; }
    void setTypingRow(TypingRowInfo info) { m_typing = std::move(info); }

    // The bubble of a message row, built for the row as it is now.
    MessageBubble bubbleFor(int row) const;
    bool isMine(const Message &message) const;

    int measure(int row, int width) override;
    int estimatedHeight() const override { return kEstimatedHeight; }
    double textScale() const override { return m_context.textScale; }
    QString keyOf(int row) const override;
    std::unique_ptr<MessageRowState> makeState(int row) override;
    void paint(QPainter &painter, int row, const QRect &rect, MessageRowState *state) override;
    bool press(int row, MessageRowState *state, QPoint at) override;
    void drag(int row, MessageRowState *state, double dx) override;
    void release(int row, MessageRowState *state, QPoint at, int width, bool dragged) override;
    void longPress(int row, MessageRowState *state, QPoint at) override;
    void placeWidgets(int row, MessageRowState *state, const QRect &rect, QWidget *viewport) override;

    // The typing row at a width.
    int typingHeight() const;
    // Whether the typing row shows a photo now (else the silhouette).
    bool typingShowsPhoto() const;

private:
    void paintTyping(QPainter &painter, const QRect &rect, MessageRowState *state) const;
    // The bubble kept in `state` while it is still the row's, or one built
    // anew (and kept there); laid out for `width`.
    std::shared_ptr<MessageBubble> keptBubble(int row, MessageBubbleState *state, int width);
    // The typing row's photo once loaded; null until then or without one.
    QImage typingPhoto() const;

    MessageListModel &m_model;
    BubbleContext m_context;
    BubbleActions m_actions;
    QString m_myDigits;
    std::optional<QString> m_highlighted;
    std::optional<QString> m_searchMatch;
    TypingRowInfo m_typing;
    // The typing row's photos, loaded off the UI thread through the chat's
    // image loader; none without one.
    std::unique_ptr<ContentImages> m_photos;
    // Rises whenever a kept bubble may no longer be what a new one would be.
    quint64 m_generation = 1;
};

} // namespace velorin
