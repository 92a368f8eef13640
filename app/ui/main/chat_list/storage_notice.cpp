/*
 * Keeps a snackbar on screen in step with the storage problem reported by StorageHealth. The
 * constructor and each problemChanged signal lead to show, which takes down the previous notice
 * and puts up a new one unless the problem is none.
 */
#include "ui/main/chat_list/storage_notice.h"

#include "l10n/app_strings.h"
#include "l10n/main_screen_texts.h"
#include "ui/components/overlay.h"
#include "ui/components/overlay_host.h"
#include "ui/main/chat_list/main_symbols.h"
#include "ui/theme/theme_constants.h"

#include <QColor>

namespace velorin {

namespace {
constexpr int kIconSize = 24;
} // namespace

StorageNotice::StorageNotice(std::shared_ptr<StorageHealth> health, OverlayHost &overlays,
                             std::shared_ptr<const LocaleSource> locale, QObject *parent)
    : QObject(parent), m_health(std::move(health)), m_overlays(overlays), m_locale(std::move(locale)) {
    connect(m_health.get(), &StorageHealth::problemChanged, this, &StorageNotice::show);
    // The signal tells only of later changes, so a problem that already exists at construction is
    // read and shown here.
    show(m_health->problem());
}

QString StorageNotice::textOf(StorageHealth::Problem problem, const AppLocalizations &strings) {
    switch (problem) {
    case StorageHealth::Problem::none: return {};
    case StorageHealth::Problem::diskFull: return main_texts::kMessagesNotSavedDiskFull.in(strings);
    case StorageHealth::Problem::writeFailed: return main_texts::kMessagesNotSaved.in(strings);
    }
    return {};
}

void StorageNotice::show(StorageHealth::Problem problem) {
    // Done first, so a change from diskFull to writeFailed leaves one notice, not two. The
    // QPointer turns null if the overlay has been destroyed elsewhere.
    if (m_shown) m_shown->dismiss();
    if (problem == StorageHealth::Problem::none) return;
    Snackbar notice;
    notice.text = textOf(problem, m_locale->strings());
    notice.icon = MainSymbols::icon(MainSymbols::Kind::error, kIconSize, QColor::fromRgba(kErrorColor));
    notice.persistent = true;
    m_shown = m_overlays.showSnackbar(notice);
}

} // namespace velorin
