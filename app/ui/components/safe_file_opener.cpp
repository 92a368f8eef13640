/*
 * Hands a file to the desktop's opener or answers with a warning dialog. open() asks
 * isSafeToOpen() first, and openFile() is reached only when that agrees. The dialog and the
 * failure notice both need the overlay host, which is held weakly and may be gone by then; the
 * returned Outcome still tells the caller what happened.
 */
#include "ui/components/safe_file_opener.h"

#include "l10n/chat_media_texts.h"
#include "ui/components/dialogs/alert_dialog.h"
#include "ui/components/overlay_host.h"
#include "ui/theme/shown_text.h"

#include <velorin/platform/file_opener.h>
#include <velorin/platform/openable_files.h>

#include <QDebug>
#include <QFileInfo>

namespace velorin {

namespace {
constexpr const char *kTag = "[Velorin file]";
}

SafeFileOpener::SafeFileOpener(std::shared_ptr<platform::FileOpener> opener, QPointer<OverlayHost> overlays,
                               Typography &typography, AppLocalizations strings)
    : m_opener(std::move(opener)), m_overlays(std::move(overlays)), m_typography(typography),
      m_strings(std::move(strings)) {}

bool SafeFileOpener::isSafeToOpen(const QString &localPath, const QString &shownName) {
    // Only the last part of the path is judged, not its folders. Either name alone is enough to
    // refuse the file.
    return platform::isOpenableFileName(QFileInfo(localPath).fileName().toStdString()) &&
           platform::isOpenableFileName(shownName.toStdString());
}

SafeFileOpener::Outcome SafeFileOpener::open(const QString &localPath, const QString &shownName,
                                             QPointer<QWidget> asker) const {
    if (!isSafeToOpen(localPath, shownName)) {
        // Logging just the suffix keeps the file's name and folder out of the log.
        qDebug().noquote() << kTag << "not opening a file of a kind that could run:" << QFileInfo(localPath).suffix();
        // With no host there is nowhere to show the dialog, but the file stays unopened and the
        // caller still gets `warned`.
        if (!m_overlays) return Outcome::warned;
        AlertDialog::Button cancel{chat_media_texts::kCancel.in(m_strings), false, {}};
        AlertDialog::Button showFolder{chat_media_texts::kShowInFolder.in(m_strings), true,
                                       [opener = m_opener, localPath] {
                                           if (opener) opener->showInFolder(localPath);
                                       }};
        // The warning's text wraps.
        const QString name = shown_text::fileName(shownName, shown_text::kWrappedLength);
        AlertDialog::show(*m_overlays, m_typography, chat_media_texts::kUnsafeFileTitle.in(m_strings),
                          chat_media_texts::kUnsafeFileBody.in(m_strings).arg(name), {cancel, showFolder});
        return Outcome::warned;
    }
    // A null opener and a failed openFile() end the same way, with the notice and `failed`.
    if (m_opener && m_opener->openFile(localPath)) return Outcome::opened;
    tell(asker, chat_media_texts::kCannotOpenFile.in(m_strings));
    return Outcome::failed;
}

void SafeFileOpener::tell(const QPointer<QWidget> &asker, const QString &text) const {
    // A QPointer turns null when its widget is deleted, so `asker` is tested before it is asked
    // for its visibility.
    if (!m_overlays || !asker || !asker->isVisible()) return;
    Snackbar notice;
    notice.text = text;
    m_overlays->showSnackbar(notice);
}

} // namespace velorin
