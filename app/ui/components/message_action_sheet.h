#pragma once

#include "l10n/app_localizations.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace velorin {

class OverlayHost;
class Preferences;

// What the conversation hands the message sheet: which rows apply and what
// each does. An absent optional callback leaves its row out.
struct MessageActionSheetOptions {
    bool canEdit = false;
    bool isPinned = false;
    std::function<void()> onAddToCalendar;
    std::function<void()> onDeleteForEveryone;
    std::function<void()> onEdit;
    std::function<void(const QString &emoji)> onReact;
    std::function<void()> onReply;
    std::function<void()> onSavePhoto;
    std::function<void()> onTogglePin;
};

// Opens the sheet of a long-pressed message in `overlays`: the reactions bar,
// then reply, delete for everyone, edit, save photo, add to calendar and the
// pin row as they apply. A row closes the sheet, then runs its callback; a
// sent reaction runs `onReact`, then closes it. Completes when the sheet is
// closed by any means.
QCoro::Task<> showMessageActionSheet(OverlayHost *overlays, MessageActionSheetOptions options,
                                     std::shared_ptr<Preferences> preferences, AppLocalizations strings);

} // namespace velorin
