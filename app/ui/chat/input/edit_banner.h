#pragma once

#include "l10n/app_localizations.h"
#include "models/message.h"
#include "ui/chat/input/message_banner.h"

namespace velorin {

// "Edit message" and the text the message had before this edit.
class EditBanner : public MessageBanner {
    Q_OBJECT
public:
    // Green marks the edit, here and on the send button.
    static constexpr QRgb kEditGreen = 0xFF4CAF50;

    EditBanner(AppLocalizations strings, Typography &typography, std::function<void()> onCancelEdit,
               QWidget *parent = nullptr);

    void setMessage(const Message &message);
};

} // namespace velorin
