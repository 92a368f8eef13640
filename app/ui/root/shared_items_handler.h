#pragma once

#include "infra/desktop/share_intake.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace velorin {

class LocaleSource;
class ShareNotifier;

// Takes in one delivery of shared items: the text (the last one wins) and
// the files become the share the main screen sends, and the main screen is
// brought to the top in its share mode. A file that is missing, cannot be
// read or is a folder is left out and named in a notice.
class SharedItemsHandler {
public:
    struct Hooks {
        // Pops the pages above the main screen.
        std::function<void()> showMainScreen;
        std::function<void(const QString &)> notify;
    };

    SharedItemsHandler(std::shared_ptr<ShareNotifier> share, Hooks hooks, std::shared_ptr<const LocaleSource> locale);

    void handle(const QList<SharedItem> &items);

private:
    std::shared_ptr<ShareNotifier> m_share;
    Hooks m_hooks;
    std::shared_ptr<const LocaleSource> m_locale;
};

} // namespace velorin
