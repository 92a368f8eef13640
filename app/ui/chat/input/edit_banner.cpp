/*
 * Builds the banner for a message being edited: a green pencil, a title from the given strings and
 * the cancel callback go to MessageBanner, which does the rest. setMessage() can be called again
 * for another message and replaces only the preview.
 */
#include "ui/chat/input/edit_banner.h"

#include "l10n/chat_input_texts.h"
#include "ui/chat/input/banner_preview.h"
#include "ui/theme/material_icons.h"

#include <QLabel>

namespace velorin {

namespace {

constexpr int kPencilSize = 20;

QWidget *pencil() {
    auto *mark = new QLabel;
    mark->setFixedSize(kPencilSize, kPencilSize);
    mark->setPixmap(MaterialIcons::icon("edit", kPencilSize, QColor::fromRgba(EditBanner::kEditGreen))
                        .pixmap(kPencilSize, kPencilSize));
    return mark;
}

} // namespace

EditBanner::EditBanner(AppLocalizations strings, Typography &typography, std::function<void()> onCancelEdit,
                       QWidget *parent)
    : MessageBanner(pencil(), chat_input_texts::kEditMessage.in(strings), QColor::fromRgba(kEditGreen), true,
                    typography, std::move(onCancelEdit), parent) {}

void EditBanner::setMessage(const Message &message) {
    // With the default limit, a text of 41 plain letters shows its first 40 and "...".
    setPreview(banner_preview::cutText(message.text));
}

} // namespace velorin
