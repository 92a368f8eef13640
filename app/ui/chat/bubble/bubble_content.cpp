/*
 * Decides from a message's fields what its bubble shows, without building any widget.
 * `BubbleContent::of` sets the flags first, then appends the slots in display order: files,
 * visuals, audio, the removed-media notice, and last one kind of body. `BubbleText::of` prepares
 * the text slot, and the link preview depends on the links it finds.
 */
#include "ui/chat/bubble/bubble_content.h"

#include "core/utils/link_utils.h"
#include "data/local/tables/message_table.h"
#include "models/wire_text.h"
#include "ui/chat/bubble/bubble_parts.h"
#include "ui/chat/message_media.h"
#include "ui/theme/shown_text.h"

#include <QRegularExpression>

namespace velorin {

BubbleText BubbleText::of(const QString &messageText) {
    // The mark is taken to be one UTF-16 unit at the very end, so its index is also the end of the
    // kept text; -1 matches no link's end.
    BubbleText shown{shown_text::cut(messageText, shown_text::kBubbleTextLength), {}};
    // The cut's mark stands after the last shown unit of the message's text.
    const qsizetype cutAt = shown.text == messageText ? -1 : shown.text.size() - 1;
    auto matches = LinkUtils::linkRegex().globalMatch(shown.text);
    while (matches.hasNext()) {
        const auto match = matches.next();
        // With ten units kept, the mark is at index 10, and a link ending at 10 may have gone on
        // in the full text. Matches come from left to right, so stopping here loses none before
        // it.
        if (match.capturedEnd() == cutAt) break;
        shown.links.append({int(match.capturedStart()), int(match.capturedLength())});
    }
    return shown;
}

BubbleContent BubbleContent::of(const Message &message, bool isGroup,
                                const std::function<bool(const QString &cacheKey)> &isCached) {
    BubbleContent content;
    // A deleted message returns with no slots and both bare flags false, whatever else it still
    // carries.
    if (message.text == deletedMessageMarker) {
        content.deleted = true;
        return content;
    }
    const bool carriesMedia = message_media::carriesMedia(message);
    const bool realText = message_media::hasRealText(message);
    const qsizetype visuals = message_media::urlList(message.imageUrl).size() +
                              message_media::urlList(message.videoUrl).size() +
                              message_media::urlList(message.gifUrl).size();
    // Two photos, or a photo with a reply quote, already need the bubble's background, so the
    // visuals of all three kinds are added up.
    content.bareMedia = !realText && visuals == 1 && !message.audioUrl && !message.fileUrl && !message.replyToId &&
                        !message.pollData && !message.eventData && !message.locationData;
    content.emojiOnly = !carriesMedia && !message.pollData && isOnlyEmojis(message.text);

    using S = Slot;
    if (message.fileUrl) content.slots.append(S::file);
    if (message.imageUrl || message.videoUrl || message.gifUrl) content.slots.append(S::carousel);
    if (message.audioUrl) content.slots.append(S::audio);
    if (carriesMedia && !isGroup) {
        const QStringList keys = message_media::cacheKeys(message);
        // One cached key is enough to leave the notice out. The notice joins the media slots above
        // and does not replace them.
        const bool anyCached = std::any_of(keys.begin(), keys.end(), [&](const QString &key) { return isCached(key); });
        if (!anyCached) content.slots.append(S::mediaRemoved);
    }
    // The first match wins, so a call summary hides a poll in the same message. Text beside media
    // gets no text slot here.
    if (WireText::parseCallSummary(message.text)) {
        content.slots.append(S::callSummary);
    } else if (message.pollData) {
        content.slots.append(S::poll);
    } else if (message.eventData) {
        content.slots.append(S::event);
    } else if (message.locationData) {
        content.slots.append(S::location);
    } else if (!message.text.isEmpty() && !carriesMedia) {
        content.slots.append(S::text);
        content.text = BubbleText::of(message.text);
        // Links come from the cut text, so one beyond the cut brings no preview.
        if (!content.emojiOnly && !content.text.links.isEmpty()) content.slots.append(S::linkPreview);
    }
    return content;
}

} // namespace velorin
