/*
 * Puts the media question on the root's overlays and ties its two answers to the sync service.
 */
#include "ui/sync/media_sync_question.h"

#include "composition/providers/providers.h"
#include "l10n/app_strings.h"
#include "infra/sync/chat_sync_service.h"
#include "l10n/sync_texts.h"
#include "ui/components/dialogs/alert_dialog.h"
#include "ui/sync/sync_screen.h"
#include "velorin_app.h"

#include <QPointer>

namespace velorin {

Overlay *showMediaSyncConfirmationDialog(Providers &providers, VelorinApp &root) {
    const AppLocalizations strings = providers.platform().locale->strings();
    auto sync = providers.chatSyncService();
    // The dialog's callback runs later, when a button is clicked; the QPointer turns null if the
    // root is gone by then, and the sync screen is not opened.
    QPointer<VelorinApp> shownRoot(&root);
    AlertDialog::Button later{sync_texts::kLater.in(strings), false, [sync] { sync->skipMediaSync(); }};
    AlertDialog::Button media{sync_texts::kSyncMedia.in(strings), true, [sync, &providers, shownRoot] {
                                  // The pull is confirmed first, also when there is no root left
                                  // to show the screen on.
                                  sync->confirmMediaSync();
                                  if (shownRoot) SyncScreen::open(providers, *shownRoot);
                              }};
    const QString text = sync_texts::kMediaQuestion.in(strings) + QStringLiteral("\n\n") +
                         sync_texts::kMediaExplanation.in(strings);
    return AlertDialog::show(*root.overlays(), *root.typography(), sync_texts::kMediaTitle.in(strings), text,
                             {later, media}, false);
}

} // namespace velorin
