#pragma once

#include "models/message.h"

#include <QList>
#include <QString>

#include <functional>

namespace velorin {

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

    // No background, border or inner spacing: bare media or emoji alone.
    bool isBare() const { return bareMedia || emojiOnly; }
    // The 2-px gap above the metadata, left out when the content stands bare.
    bool hasGap() const { return !isBare(); }

    static BubbleContent of(const Message &message, bool isGroup,
                            const std::function<bool(const QString &cacheKey)> &isCached);
};

} // namespace velorin
