#pragma once

#include "models/message.h"

#include <QList>
#include <QString>

#include <functional>
#include <utility>

namespace velorin {

// What a bubble lays out of a message's text: its start, cut at a fixed
// length and marked as cut, and the links in that start. Laying a text out
// costs the UI thread time in its whole length, and a peer may send a
// megabyte; the stored text stays whole, and a tap copies all of it. A link
// the cut runs through is no link: it would open another address.
struct BubbleText {
    QString text;
    // Start and length in `text`, which are those in the message's text.
    QList<std::pair<int, int>> links;

    static BubbleText of(const QString &messageText);
};

// What a message bubble shows and how: the content views in their order,
// whether it stands bare (no background: one photo, video or GIF without
// real text, or emoji alone) and whether it is the deleted placeholder.
struct BubbleContent {
    enum class Slot {
        file,
        carousel,
        audio,
        mediaRemoved,
        callSummary,
        poll,
        event,
        location,
        text,
        linkPreview,
    };

    bool deleted = false;
    bool bareMedia = false;
    bool emojiOnly = false;
    QList<Slot> slots;
    // What the text slot lays out.
    BubbleText text;

    // No background, border or inner spacing: bare media or emoji alone.
    bool isBare() const { return bareMedia || emojiOnly; }
    // The 2-px gap above the metadata, left out when the content stands bare.
    bool hasGap() const { return !isBare(); }

    static BubbleContent of(const Message &message, bool isGroup,
                            const std::function<bool(const QString &cacheKey)> &isCached);
};

} // namespace velorin
