#pragma once

#include "l10n/app_localizations.h"
#include "models/message.h"
#include "models/reactions_map.h"

#include <QColor>
#include <QDateTime>
#include <QStringList>

#include <optional>

namespace velorin {

// "dd.MM.yyyy · HH:mm" of the time as stored (local time).
QString formatTimestamp(const QDateTime &time);

// Whether a text is shown as large emoji alone: not empty, no Latin or
// Czech letter or digit, nothing but the characters drawn in the colour
// emoji font and white space, and at most six code points.
bool isOnlyEmojis(const QString &text);

// The quote of the message replied to.
struct ReplyPreview {
    // The line after "Reply to: ": a text's first line, at most what one
    // line shows.
    static QString quoteLine(const std::optional<Message> &replied, const AppLocalizations &strings);
    static QColor background(bool isMine);
};

// The reactions pill: the distinct emoji in the map's order, at most three,
// and the number of reactions when there is more than one. A reaction that
// is a long text shows what one line shows of it.
struct ReactionsRow {
    QStringList emoji;
    std::optional<int> count;

    static ReactionsRow of(const ReactionsMap &reactions);
    bool operator==(const ReactionsRow &) const = default;
};

// The line under a bubble: pin, "edited · ", time, and for own messages
// the delivery mark; the "not end-to-end encrypted" mark when it arrived
// without sealing.
struct MessageBubbleMetadata {
    static bool showsEdited(const Message &message);
    // "not end-to-end encrypted · " for a message that arrived without
    // sealing, else empty.
    static QString unsealedMark(const Message &message, const AppLocalizations &strings);
    // White at 70 % over bare media and emoji, else the text colour at 60 %.
    static QColor color(bool overlay, const QColor &textColor);
};

// The name above others' messages in a group: the contact's name when it
// has one, else the sender id as stored, at most what one line shows.
struct MessageBubbleSenderName {
    static QString nameFor(const QString &senderId, const std::optional<QString> &contactName);
};

// The dots of the typing row: dot i at the animation value v.
struct TypingBubble {
    static constexpr int kCycleMs = 900;
    static double dotAlpha(double value, int dot);
};

} // namespace velorin
