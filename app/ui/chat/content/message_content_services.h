#pragma once

#include "l10n/app_localizations.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace velorin {

class AvatarPhotos;
class ContentImages;
class LinkPreviewFetcher;

// What the structured contents of a chat's bubbles reach: who the user is,
// the contacts' names and photos, the pictures of maps and previews and the
// actions of a tap. Shared by every bubble of one chat.
struct MessageContentServices {
    struct Person {
        QString name;
        std::optional<QString> photoUrl;
    };

    AppLocalizations strings = AppLocalizationsEn();
    // The signed-in user's phone; empty until sign-in completes.
    std::function<QString()> myPhone;
    std::function<std::optional<QString>()> myPhotoUrl;
    // The contact list's entry of a phone (digits), none when it has none.
    std::function<std::optional<Person>(const QString &phone)> personByPhone;
    // Profile photos as far as the cache has them.
    std::shared_ptr<AvatarPhotos> avatarPhotos;
    // Maps and preview pictures, loaded off the UI thread.
    std::shared_ptr<ContentImages> images;
    std::shared_ptr<LinkPreviewFetcher> linkPreviews;
    // "https://" and the host of the static map pictures; the host of the
    // maps pages.
    QString staticMapBase;
    QString mapsHost;
    std::function<void(QString title, QList<QDateTime> datesAscending)> exportEvent;
    // Opens an address in the external browser.
    std::function<void(QUrl url)> openUrl;
    // Copies a link and tells so.
    std::function<void(QString link)> copyLink;
};

} // namespace velorin
