#pragma once

#include "models/message.h"
#include "ui/chat/bubble/bubble_content.h"
#include "ui/chat/content/slot_content.h"

#include <memory>

namespace velorin {

struct MessageContentServices;

// The content view of a bubble's slot: the poll, event, location, call
// summary or link preview of the message; none for the other slots.
std::unique_ptr<SlotContent> makeSlotContent(BubbleContent::Slot slot, const Message &message, bool isMine,
                                             const QColor &textColor, double textScale,
                                             const std::shared_ptr<const MessageContentServices> &services);

} // namespace velorin
