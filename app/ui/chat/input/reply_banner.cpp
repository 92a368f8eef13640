/*
 * Fills the shared banner for a reply: an accent bar, the title and a one-line summary of the
 * message. setMessage() replaces only the summary, which previewText() works out.
 */
#include "ui/chat/input/reply_banner.h"

#include "l10n/chat_input_texts.h"
#include "ui/chat/input/banner_preview.h"
#include "ui/theme/widget_colors.h"

namespace velorin {

namespace {

// Created without a parent; MessageBanner's layout takes it over.
QWidget *accentBar() {
    auto *bar = new QWidget;
    bar->setFixedSize(4, 24);
    fillBackground(bar, QColor::fromRgba(ReplyBanner::kAccent));
    return bar;
}

} // namespace

// The base is built before m_strings, so the title has to come from the parameter.
ReplyBanner::ReplyBanner(AppLocalizations strings, Typography &typography, std::function<void()> onCancelReply,
                         QWidget *parent)
    : MessageBanner(accentBar(), chat_input_texts::kReplyTo.in(strings), QColor::fromRgba(kAccent), false,
                    typography, std::move(onCancelReply), parent),
      m_strings(strings) {}

void ReplyBanner::setMessage(const Message &message) {
    setPreview(previewText(message, m_strings));
}

// The first match wins: a photo with the text "hi" shows the photo label, and the text appears
// only when no URL is set.
QString ReplyBanner::previewText(const Message &message, const AppLocalizations &strings) {
    // A URL counts when it is there at all, empty or not.
    if (message.imageUrl) return chat_input_texts::kPhoto.in(strings);
    if (message.videoUrl) return chat_input_texts::kVideo.in(strings);
    if (message.audioUrl) return chat_input_texts::kVoiceMessage.in(strings);
    return banner_preview::cutText(message.text);
}

} // namespace velorin
