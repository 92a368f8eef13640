#pragma once

#include "l10n/app_localizations.h"
#include "models/message.h"
#include "ui/chat/input/message_banner.h"

namespace velorin {

// "Reply to:" and the message the next send answers.
class ReplyBanner : public MessageBanner {
    Q_OBJECT
public:
    static constexpr QRgb kAccent = 0xFF0D47A1;

    ReplyBanner(AppLocalizations strings, Typography &typography, std::function<void()> onCancelReply,
                QWidget *parent = nullptr);

    void setMessage(const Message &message);
    // The line shown for `message`.
    static QString previewText(const Message &message, const AppLocalizations &strings);

private:
    AppLocalizations m_strings;
};

} // namespace velorin
