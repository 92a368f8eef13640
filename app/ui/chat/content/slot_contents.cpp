/*
 * Turns a bubble's slot and its message into the view that draws it. A call summary and a link
 * come out of the message text, while a poll, an event and a location come from payloads the
 * message may lack. When the needed part is missing the result is null, so a caller has to be
 * ready for a slot without a view.
 */
#include "ui/chat/content/slot_contents.h"

#include "models/wire_text.h"
#include "ui/chat/content/call_summary.h"
#include "ui/chat/content/event_content.h"
#include "ui/chat/content/link_preview_content.h"
#include "ui/chat/content/location_content.h"
#include "ui/chat/content/message_content_services.h"
#include "ui/chat/content/poll_content.h"

namespace velorin {

std::unique_ptr<SlotContent> makeSlotContent(BubbleContent::Slot slot, const Message &message, bool isMine,
                                             const QColor &textColor, double textScale,
                                             const std::shared_ptr<const MessageContentServices> &services) {
    using S = BubbleContent::Slot;
    // Without services the texts fall back to English, and the event view gets a default-made
    // export.
    const AppLocalizations strings = services ? services->strings : AppLocalizationsEn();
    switch (slot) {
    case S::callSummary:
        if (const auto summary = WireText::parseCallSummary(message.text))
            return std::make_unique<CallSummary>(*summary, message.timestamp, isMine, textColor, textScale, strings);
        return nullptr;
    case S::poll:
        if (!message.pollData) return nullptr;
        return std::make_unique<PollContent>(*message.pollData, message.id, textColor, textScale, services);
    case S::event:
        if (!message.eventData) return nullptr;
        return std::make_unique<EventContent>(*message.eventData, textColor, textScale, strings,
                                              services ? services->exportEvent : EventContent::Export());
    case S::location:
        if (!message.locationData) return nullptr;
        return std::make_unique<LocationContent>(*message.locationData, textColor, textScale, services);
    case S::linkPreview: {
        // The link's position is applied to the text BubbleText produced, not to message.text.
        // Only the first link gets a preview.
        const BubbleText shown = BubbleText::of(message.text);
        if (shown.links.isEmpty()) return nullptr;
        const auto [start, length] = shown.links.constFirst();
        return std::make_unique<LinkPreviewContent>(shown.text.mid(start, length), isMine, textScale, services);
    }
    case S::file:
    case S::carousel:
    case S::audio:
    case S::mediaRemoved:
    case S::text:
        return nullptr;
    }
    // Reached only by a value outside the cases above.
    return nullptr;
}

} // namespace velorin
