/*
 * Shows the mute sheet and suspends until it closes, passing the answer through a shared optional.
 * A click on a row stores a choice and dismisses the sheet, and the coroutine then returns what
 * was stored. The two layers of optional say different things: the outer one is empty when no row
 * was clicked, the inner one when the unmute row was.
 */
#include "ui/main/contacts/mute_picker.h"

#include "l10n/contact_texts.h"
#include "ui/components/divider_line.h"
#include "ui/components/overlay_closed.h"
#include "ui/components/overlay_host.h"
#include "ui/main/contacts/contact_dialog_parts.h"
#include "ui/main/contacts/contact_menu_entries.h"
#include "ui/main/contacts/mute_options.h"
#include "ui/theme/material_icons.h"
#include "ui/theme/theme_constants.h"

#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace velorin {

namespace {
constexpr double kTitlePx = 18;
constexpr int kBellPx = 24;
// The outlined bells: crossed out for each mute, ringing to unmute.
constexpr std::string_view kMutedBell = "notifications_off";
constexpr std::string_view kRingingBell = "notifications_active";
} // namespace

QCoro::Task<std::optional<MuteChoice>> showMutePicker(OverlayHost *overlays, Typography *typography,
                                                      AppLocalizations strings, QDateTime now, bool isMuted) {
    auto chosen = std::make_shared<std::optional<MuteChoice>>();
    // The rows are built before the overlay exists, so their handlers share this holder, which
    // `showBottomSheet` fills later. A plain copy of the pointer would stay null in them.
    auto sheet = std::make_shared<QPointer<Overlay>>();
    // Stores first and dismisses second, since the choice is read as soon as the closing has been
    // noticed.
    auto choose = [chosen, sheet](std::optional<QDateTime> until) {
        *chosen = MuteChoice{until};
        if (*sheet) (*sheet)->dismiss();
    };
    auto parts = contact_ui::build(contact_texts::kMuteNotifications.in(strings), kTitlePx, *typography, false);
    parts.content->setObjectName(QStringLiteral("mutePicker"));
    for (const MuteOption &option : muteOptions(now, strings)) {
        auto *row = contact_ui::sheetRow(kMutedBell, option.label, kMenuWhite, parts.content);
        row->setIcon(MaterialIcons::icon(kMutedBell, kBellPx, QColor::fromRgba(kMidGrey)));
        // The end time is copied into the handler, because the list of options is a temporary that
        // ends with the loop.
        QObject::connect(row, &QPushButton::clicked, parts.content, [choose, until = option.until] { choose(until); });
        parts.body->addWidget(row);
    }
    if (isMuted) {
        parts.body->addWidget(dividerLine(parts.content));
        auto *row = contact_ui::sheetRow(kRingingBell, contact_texts::kUnmute.in(strings), kLightBlue, parts.content);
        QObject::connect(row, &QPushButton::clicked, parts.content, [choose] { choose(std::nullopt); });
        parts.body->addWidget(row);
    }
    *sheet = overlays->showBottomSheet(parts.content);
    co_await overlayClosed(*sheet);
    auto result = *chosen;
    co_return result;
}

} // namespace velorin
