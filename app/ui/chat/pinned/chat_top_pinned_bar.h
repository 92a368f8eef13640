#pragma once

#include "l10n/app_localizations.h"
#include "models/message.h"

#include <QList>
#include <QWidget>

#include <functional>

class QLabel;
class QToolButton;

namespace velorin {

class ElidedLabel;
class Typography;

// The strip over the top of the message list with the chat's newest pinned
// message: a pin, "Pinned message: " and the start of its text, "+N" for the
// other pinned ones, and a close button that unpins it. A tap on the text
// jumps to the message. Without a pinned message it takes no space.
class ChatTopPinnedBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxUnits = 50;
    static constexpr int kCutUnits = 47;

    // The text as shown after the label: whole up to 50 UTF-16 units, else
    // its first 47, fewer where the 47th ends inside a character, and "...".
    static QString previewText(const QString &text);

    ChatTopPinnedBar(Typography &typography, AppLocalizations strings, QWidget *parent = nullptr);

    // The chat's pinned messages, oldest first.
    void setPinned(QList<Message> pinned);
    std::function<void(const QString &messageId)> onJumpToMessage;
    std::function<void(const QString &messageId)> onUnpin;

    // The shown line and the count of the others ("+2"), for checks.
    QString shownText() const;
    QString moreText() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    AppLocalizations m_strings;
    QList<Message> m_pinned;
    ElidedLabel *m_text;
    QLabel *m_more;
    QToolButton *m_close;
};

} // namespace velorin
