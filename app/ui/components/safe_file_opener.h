#pragma once

#include "l10n/app_localizations.h"

#include <QPointer>
#include <QString>

#include <memory>

class QWidget;

namespace velorin {

class Overlay;
class OverlayHost;
class Typography;

namespace platform {
class FileOpener;
}

// The program's one way to open a file that came from someone else. Only
// kinds on the safe list (documents, pictures, sound, video, text, archives)
// go to their associated program; anything else (a program, a script, a
// shortcut, a desktop entry) is never started: a warning offers to show its
// folder instead.
class SafeFileOpener {
public:
    enum class Outcome { opened, failed, warned };

    SafeFileOpener(std::shared_ptr<platform::FileOpener> opener, QPointer<OverlayHost> overlays,
                   Typography &typography, AppLocalizations strings);

    // Whether a file of that name and that local path may be opened: both
    // must be of a safe kind, since the desktop may go by either.
    static bool isSafeToOpen(const QString &localPath, const QString &shownName);

    // Opens `localPath` (shown to the user as `shownName`) or warns; a file
    // that could not be opened is told while `asker` is shown.
    Outcome open(const QString &localPath, const QString &shownName, QPointer<QWidget> asker) const;

private:
    void tell(const QPointer<QWidget> &asker, const QString &text) const;

    std::shared_ptr<platform::FileOpener> m_opener;
    QPointer<OverlayHost> m_overlays;
    Typography &m_typography;
    AppLocalizations m_strings;
};

} // namespace velorin
