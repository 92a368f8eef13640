/*
 * Asks for consent to a deletion, evicts cache keys one by one and words the resulting notice. The
 * functions share no state and do not call one another: confirm() only returns the answer and
 * deletes nothing, so the caller has to act on it. Both coroutines take their arguments by value,
 * which keeps them alive across each suspension.
 */
#include "ui/chat/viewers/gallery_deletion.h"

#include "data/local/media_cache.h"
#include "l10n/viewer_texts.h"
#include "ui/components/dialogs/alert_dialog.h"
#include "ui/components/overlay.h"
#include "ui/components/overlay_closed.h"
#include "ui/components/overlay_host.h"
#include "ui/theme/theme_constants.h"
#include "ui/theme/typography.h"

#include <QDebug>
#include <QPushButton>

namespace velorin::gallery_deletion {

namespace {
constexpr const char *kTag = "[Velorin gallery]";
} // namespace

QCoro::Task<bool> confirm(QPointer<OverlayHost> overlays, Typography *typography, AppLocalizations strings, int count,
                          TextPair explanation) {
    // Without a host or typography no dialog can be shown, and that counts as a refusal.
    if (!overlays || !typography) co_return false;
    const QString title = viewer_texts::kDeleteQuestionStart.in(strings) + QString::number(count) +
                          viewer_texts::kDeleteQuestionEnd.in(strings);
    auto *dialog = new AlertDialog(title, *typography);
    dialog->setObjectName(QStringLiteral("galleryDeleteDialog"));
    dialog->addText(explanation.in(strings), Typography::kBodyMedium, 0.7);
    // The flag is shared between this coroutine and the button's closure, so it can still be read
    // after the dialog is gone. It starts false, so every way of closing except Delete means no.
    auto answer = std::make_shared<bool>(false);
    QObject::connect(dialog->addTextButton(viewer_texts::kCancel.in(strings)), &QPushButton::clicked, dialog,
                     &AlertDialog::dismiss);
    QPushButton *remove = dialog->addTextButton(viewer_texts::kDelete.in(strings));
    remove->setStyleSheet(QStringLiteral("QPushButton { color: %1; }").arg(QColor::fromRgba(kErrorColor).name()));
    // The answer is set before dismiss(), because closing the overlay is what resumes the
    // coroutine that reads it.
    QObject::connect(remove, &QPushButton::clicked, dialog, [dialog, answer] {
        *answer = true;
        dialog->dismiss();
    });
    QPointer<Overlay> overlay = dialog->showIn(*overlays);
    co_await overlayClosed(overlay);
    co_return *answer;
}

// Nothing is rolled back: with keys a, b, c and a failure at b, a is already evicted, c is never
// tried and the result is false. An empty list gives true.
QCoro::Task<bool> evictInOrder(std::shared_ptr<MediaCache> cache, QStringList keys) {
    for (const QString &key : keys) {
        try {
            co_await cache->evict(key);
        } catch (const std::exception &error) {
            qDebug().noquote() << kTag << "eviction stopped at" << key << ":" << error.what();
            co_return false;
        }
    }
    co_return true;
}

// The number stands between two fixed text parts, so the wording is the same for 1 as for 5.
QString deletedNotice(const AppLocalizations &strings, int count) {
    return viewer_texts::kDeletedStart.in(strings) + QString::number(count) + viewer_texts::kDeletedEnd.in(strings);
}

} // namespace velorin::gallery_deletion
