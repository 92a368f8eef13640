/*
 * Sorts one delivery into the last text, the readable files and the names of what is left out. The
 * notice about left-out files comes first, then the share notifier gets the text and files, and
 * the main screen is called up last, only when something was taken in.
 */
#include "ui/root/shared_items_handler.h"

#include "core/utils/log.h"
#include "l10n/app_strings.h"
#include "l10n/start_screen_texts.h"
#include "state/share_notifier.h"

#include <QFileInfo>

#include <optional>

namespace velorin {

namespace {
constexpr const char *kTag = "[Velorin Share]";

// `file` leaves the switch, so any kind without a case of its own is also logged as "file".
QString kindName(SharedItem::Kind kind) {
    switch (kind) {
    case SharedItem::Kind::text:
        return QStringLiteral("text");
    case SharedItem::Kind::url:
        return QStringLiteral("url");
    case SharedItem::Kind::image:
        return QStringLiteral("image");
    case SharedItem::Kind::video:
        return QStringLiteral("video");
    case SharedItem::Kind::file:
        break;
    }
    return QStringLiteral("file");
}

bool isReadableFile(const QString &path) {
    const QFileInfo info(path);
    return info.isFile() && info.isReadable();
}
} // namespace

SharedItemsHandler::SharedItemsHandler(std::shared_ptr<ShareNotifier> share, Hooks hooks,
                                       std::shared_ptr<const LocaleSource> locale)
    : m_share(std::move(share)), m_hooks(std::move(hooks)), m_locale(std::move(locale)) {}

void SharedItemsHandler::handle(const QList<SharedItem> &items) {
    std::optional<QString> text;
    QStringList files;
    QStringList leftOut;
    for (const auto &item : items) {
        logTagged(kTag) << QStringLiteral("Handling item type=%1, path=%2").arg(kindName(item.kind), item.path);
        if (item.kind == SharedItem::Kind::text || item.kind == SharedItem::Kind::url) {
            // For text and links `path` holds the content itself, not a place on disk.
            text = item.path;
        } else if (isReadableFile(item.path)) {
            files.append(item.path);
        } else {
            // A path ending in a slash has an empty file name, so the whole path is named in the
            // notice.
            leftOut.append(QFileInfo(item.path).fileName().isEmpty() ? item.path : QFileInfo(item.path).fileName());
        }
    }
    if (!leftOut.isEmpty()) {
        logTagged(kTag) << "left out what cannot be read as a file:" << leftOut.size();
        // Both hooks may be empty; calling an empty std::function would throw.
        if (m_hooks.notify)
            m_hooks.notify(start_texts::kSharedFilesLeftOut.in(m_locale->strings()).arg(leftOut.join(QStringLiteral(", "))));
    }
    if (text) m_share->setText(*text);
    if (!files.isEmpty()) m_share->setFiles(files);
    if ((text || !files.isEmpty()) && m_hooks.showMainScreen) m_hooks.showMainScreen();
}

} // namespace velorin
