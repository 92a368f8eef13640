/*
 * Builds a group chat's dialogs on GroupDialogServices, a bundle of functions that of() fills from
 * the app's providers, so the dialogs reach the repositories and the server only through it. Each
 * dialog coroutine first makes sure there is an overlay host, then shows its content and waits
 * until the overlay is closed, so its task ends with the dialog. Work that may outlast the dialog,
 * such as looking up members or sending new ones, is detached and runs on its own.
 */
#include "ui/chat/header/chat_header_helper.h"

#include "composition/providers/providers.h"
#include "core/utils/async.h"
#include "data/local/media_cache.h"
#include "data/repository/default_contact_repository.h"
#include "data/repository/default_message_repository.h"
#include "core/config/api_auth.h"
#include "data/services/media_uploader.h"
#include "data/services/profile_fetcher.h"
#include "l10n/chat_header_texts.h"
#include "l10n/contact_texts.h"
#include "state/session_notifier.h"
#include "ui/chat/header/group_profile_dialog.h"
#include "ui/components/elided_label.h"
#include "ui/components/overlay.h"
#include "ui/components/overlay_closed.h"
#include "ui/components/overlay_host.h"
#include "ui/components/profile_avatar.h"
#include "ui/main/contacts/contact_dialog_parts.h"
#include "ui/main/contacts/new_contact.h"
#include "ui/main/settings/profile_photo_files.h"
#include "ui/theme/material_icons.h"
#include "ui/theme/theme_constants.h"
#include "ui/theme/typography.h"
#include "velorin_app.h"

#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>

namespace velorin {

namespace {

constexpr const char *kTag = "[Velorin group]";

// The client and the fetcher are locals of this coroutine, so the profile is awaited here rather
// than the inner task being returned: they have to live until the request has ended. The
// parameters are taken by value for the same reason, as references could dangle across the wait.
QCoro::Task<std::optional<ProfileInfo>> fetchWithOwnClient(ServerEndpoint endpoint, std::shared_ptr<ApiAuth> auth,
                                                          QString id) {
    auto http = std::make_shared<HttpClient>(ProfileFetcher::defaultLimits());
    ProfileFetcher fetcher(http, std::move(endpoint), std::move(auth), Clock::system());
    auto profile = co_await fetcher.fetchProfile(std::move(id));
    co_return profile;
}

// One member's row of the list: the avatar and the name, the id until
// the member is known.
struct MemberRow {
    // Guarded pointers, because the dialog and its rows can be destroyed while the lookup is still
    // waiting; they then read as null.
    QPointer<ProfileAvatar> avatar;
    QPointer<ElidedLabel> name;
};

QWidget *personSymbol() {
    auto *icon = new QLabel;
    icon->setAlignment(Qt::AlignCenter);
    MaterialIcons::showIn(*icon, "person", 20, QColor::fromRgba(kMidGrey));
    return icon;
}

// Finds who a member is: the contact here, else the server's profile, which
// is then stored as a contact. Each row is asked for once per opening.
QCoro::Task<void> resolveMember(GroupDialogServices services, QString id, MemberRow row) {
    auto contact = co_await services.getContact(id);
    // A contact stored without a name counts as unknown and is looked up at the server too.
    if (!contact || contact->name.isEmpty()) {
        auto profile = co_await services.fetchProfile(id);
        // Without a profile nothing is stored, and the row keeps the id it was created with.
        if (!profile) co_return;
        Contact made;
        made.phone = id;
        // A missing or empty name is replaced by the id, so the contact handed to the repository
        // has a name and, once stored that way, passes the check above at the next opening.
        made.name = profile->name && !profile->name->isEmpty() ? *profile->name : id;
        made.photoUrl = profile->photoUrl;
        // Storing comes before the row is touched and does not depend on it, so the result is kept
        // even if the dialog has been closed meanwhile.
        co_await services.upsertProfileInfo(id, made.name, made.photoUrl);
        contact = made;
    }
    if (row.name) row.name->setFullText(contact->name.isEmpty() ? id : contact->name);
    if (row.avatar) row.avatar->setPhoto(id, contact->photoUrl);
}

} // namespace

// The lambdas capture what they need by value, never `providers` or `root`, so copies of the
// bundle can be carried into coroutines and click handlers that run after this call.
GroupDialogServices GroupDialogServices::of(Providers &providers, VelorinApp &root) {
    GroupDialogServices services;
    services.ui = ContactUiContext::of(providers, root);
    services.mediaCache = providers.mediaCache();
    auto session = providers.session();
    // The state is read at each call, so a dialog sees the session as it is when it opens, not as
    // it was when the bundle was made.
    services.session = [session] { return session->state().get(); };
    auto contacts = providers.contactRepository();
    services.contacts = [contacts] { return readContactsOnce(contacts); };
    services.getContact = [contacts](QString id) { return contacts->getContact(std::move(id)); };
    services.upsertProfileInfo = [contacts](QString id, QString name, std::optional<QString> photoUrl) {
        return contacts->upsertProfileInfo(std::move(id), std::move(name), std::move(photoUrl));
    };
    const ServerEndpoint endpoint = providers.platform().endpoint;
    auto auth = providers.apiAuth();
    services.fetchProfile = [endpoint, auth](QString id) { return fetchWithOwnClient(endpoint, auth, std::move(id)); };
    auto messages = providers.messageRepository();
    services.addMembers = [messages](QString groupId, QStringList phones) {
        return messages->addGroupMembers(std::move(groupId), std::move(phones));
    };
    services.updateGroup = [messages](QString groupId, QString name, std::optional<QString> photoUrl) {
        return messages->updateGroup(std::move(groupId), std::move(name), std::move(photoUrl));
    };
    // The picker may be called long after this; if the window has been destroyed by then, it gets
    // null instead of a dangling pointer.
    QPointer<QWidget> window(root.window());
    services.pickImage = [window] { return ProfilePhotoFiles::pickPicture(window); };
    // One uploader is shared by all copies of the function and lives as long as the last of them.
    auto uploader = std::make_shared<MediaUploader>(endpoint, auth, providers.platform().locale);
    services.uploadImage = [uploader](QString filePath, QMap<QString, QString> fields) {
        return uploader->uploadImage(std::move(filePath), std::move(fields));
    };
    services.cacheDir = providers.platform().paths.cacheDir();
    return services;
}

// With own phone 1, members 1 and 2, and contacts 1, 2, 3 and a group 4, only 3 remains. The
// result may be empty, which the add dialog shows as a note. Each contact is searched for in the
// member list, so the cost grows with contacts times members.
QList<Contact> ChatHeaderHelper::addCandidates(const QList<Contact> &contacts, const QString &myPhone,
                                               const QStringList &memberIds) {
    QList<Contact> candidates;
    for (const Contact &contact : contacts)
        if (!contact.isGroup && contact.phone != myPhone && !memberIds.contains(contact.phone))
            candidates.append(contact);
    return candidates;
}

QCoro::Task<void> ChatHeaderHelper::showAddGroupMemberDialog(GroupDialogServices services, QStringList memberIds,
                                                             QString groupId) {
    auto contacts = co_await services.contacts();
    // Checked after the wait for the contacts, since the host could have gone in the meantime.
    if (!services.ui.overlays) co_return;
    const QList<Contact> candidates = addCandidates(contacts, services.session().phone, memberIds);
    const AppLocalizations strings = services.ui.strings;
    // Shared by the tick list, which fills it, and by the callbacks that enable the button and
    // send the request, so they all see the same selection.
    auto selected = std::make_shared<QStringList>();

    auto parts = contact_ui::build(chat_header_texts::kAddMember.in(strings), Typography::kTitleLarge,
                                   *services.ui.typography, true);
    QWidget *content = parts.content;
    content->setObjectName(QStringLiteral("addMemberDialog"));
    auto *area = new QWidget(content);
    area->setFixedHeight(kAddListHeight);
    auto *column = new QVBoxLayout(area);
    column->setContentsMargins(0, 0, 0, 0);
    // The button is made before the list because the list's callback enables and disables it. It
    // starts disabled and, with no candidates, stays so.
    auto *add = contact_ui::filledButton(contact_texts::kAdd.in(strings), content);
    add->setObjectName(QStringLiteral("addButton"));
    add->setEnabled(false);
    if (candidates.isEmpty()) {
        auto *empty = contact_ui::greyText(chat_header_texts::kAllContactsInGroup.in(strings), area);
        empty->setObjectName(QStringLiteral("noCandidates"));
        empty->setAlignment(Qt::AlignCenter);
        empty->setWordWrap(true);
        column->addWidget(empty, 1);
    } else {
        // The phones go to the server in the order they were ticked.
        auto *list = contact_ui::tickList(candidates, selected, [selected, add] { add->setEnabled(!selected->isEmpty()); },
                                          area);
        column->addWidget(list, 1);
    }
    parts.body->addWidget(area);

    auto *cancel = contact_ui::textButton(contact_texts::kCancel.in(strings), kMidGrey, content);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    parts.actions->addWidget(cancel);
    parts.actions->addWidget(add);
    QPointer<Overlay> dialog = services.ui.overlays->showDialog(content);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &Overlay::dismiss);
    // The overlay is the context object, so the connection ends with it and the handler cannot run
    // for a destroyed dialog.
    QObject::connect(add, &QPushButton::clicked, dialog, [dialog, selected, services, groupId, strings] {
        if (selected->isEmpty()) return;
        auto request = services.addMembers(groupId, *selected);
        // The dialog closes without waiting for the answer; the detached task goes on and reports
        // through the overlay host, not through this dialog.
        detach(contact_ui::tellWhenQueued(std::move(request), services.ui.overlays, strings), kTag);
        if (dialog) dialog->dismiss();
    });
    co_await overlayClosed(dialog);
}

QCoro::Task<void> ChatHeaderHelper::showGroupMembersDialog(GroupDialogServices services, QStringList memberIds) {
    if (!services.ui.overlays) co_return;
    const AppLocalizations strings = services.ui.strings;
    const SessionState me = services.session();
    auto parts = contact_ui::build(chat_header_texts::kGroupMembers.in(strings), Typography::kTitleLarge,
                                   *services.ui.typography, true);
    QWidget *content = parts.content;
    content->setObjectName(QStringLiteral("groupMembersDialog"));
    // Ids already handled. A repeated id still gets its row but starts no second lookup.
    QSet<QString> asked;
    for (const QString &id : memberIds) {
        auto *row = new QWidget(content);
        row->setObjectName(QStringLiteral("memberRow"));
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 4, 0, 4);
        auto *avatar = new ProfileAvatar(services.mediaCache, id, std::nullopt, kMemberAvatar, personSymbol, row);
        line->addWidget(avatar);
        line->addSpacing(12);
        // The name a member chose for themselves, as long as they like: cut to
        // the row's width.
        auto *name = new ElidedLabel(id, row);
        name->setObjectName(QStringLiteral("memberName"));
        name->setStyleSheet(QStringLiteral("color: white"));
        line->addWidget(name, 1);
        parts.body->addWidget(row);
        if (asked.contains(id)) continue;
        asked.insert(id);
        // An empty own phone must match nobody, or a member with an empty id would be shown as the
        // user.
        if (!me.phone.isEmpty() && id == me.phone) {
            // The user is known without asking anyone.
            name->setFullText(me.name.isEmpty() ? id : me.name);
            avatar->setPhoto(id, me.profilePhoto);
            continue;
        }
        const MemberRow shownRow{avatar, name};
        // Lookups are started without waiting for one another. The dialog opens at once with the
        // ids, and the rows change as answers arrive, in whatever order that is.
        detach(resolveMember(services, id, shownRow), kTag);
    }
    auto *close = contact_ui::textButton(chat_header_texts::kClose.in(strings), kMidGrey, content);
    close->setObjectName(QStringLiteral("closeButton"));
    parts.actions->addWidget(close);
    QPointer<Overlay> dialog = services.ui.overlays->showDialog(content);
    QObject::connect(close, &QPushButton::clicked, dialog, &Overlay::dismiss);
    co_await overlayClosed(dialog);
}

// The task ends when the overlay closes, after a save and after a cancel alike, so the caller does
// not learn from it whether anything was changed.
QCoro::Task<void> ChatHeaderHelper::editGroupProfile(GroupDialogServices services, QString name,
                                                     std::optional<QString> photoUrl, QString groupId) {
    if (!services.ui.overlays) co_return;
    auto *dialog = new GroupProfileDialog(services, std::move(name), std::move(photoUrl), std::move(groupId));
    QPointer<Overlay> shown = dialog->showIn(*services.ui.overlays);
    co_await overlayClosed(shown);
}

} // namespace velorin
