#pragma once

#include "core/utils/text_editing_controller.h"
#include "ui/components/custom_keyboard_text_field.h"

namespace velorin {

class AppLocalizations;
class Typography;

// The full-width search field over the chat, on the wallpaper's first colour
// at 95 %: white text, a grey hint, no automatic capitals; the on-screen
// keyboard can type into it. It takes the focus when it is shown.
class ChatSearchBar : public CustomKeyboardTextField {
    Q_OBJECT
public:
    ChatSearchBar(TextEditingController *controller, UiSettings &settings, CustomKeyboardTarget &target,
                  Typography &typography, const AppLocalizations &strings, QWidget *parent = nullptr);

    void setBackgroundColor(const QColor &color);

protected:
    void showEvent(QShowEvent *event) override;
};

} // namespace velorin
