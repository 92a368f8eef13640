#pragma once

#include "models/contact.h"
#include "state/session_state.h"
#include "ui/main/contacts/contact_ui_context.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace velorin {

class MediaCache;
class VelorinApp;
struct ProfileInfo;

// What the group dialogs reach. Requests go out through the pending
// actions: sent while connected, else kept until the connection is back
// (then the user is told so).
struct GroupDialogServices {
    ContactUiContext ui;
    std::shared_ptr<MediaCache> mediaCache;
    std::function<SessionState()> session;
    // The chat list's contacts as first delivered.
    std::function<QCoro::Task<QList<Contact>>()> contacts;
    std::function<QCoro::Task<std::optional<Contact>>(QString id)> getContact;
    std::function<QCoro::Task<void>(QString id, QString name, std::optional<QString> photoUrl)> upsertProfileInfo;
    // A member's profile at the server, through a client of its own with a
    // 15 s connect limit.
    std::function<QCoro::Task<std::optional<ProfileInfo>>(QString id)> fetchProfile;
    // True when the request went out now.
    std::function<QCoro::Task<bool>(QString groupId, QStringList phones)> addMembers;
    std::function<QCoro::Task<bool>(QString groupId, QString name, std::optional<QString> photoUrl)> updateGroup;
    std::function<QCoro::Task<std::optional<QString>>()> pickImage;
    // The uploaded picture's URL; raises `MediaUploadException`.
    std::function<QCoro::Task<QString>(QString filePath, QMap<QString, QString> fields)> uploadImage;
    // Where a picked photo is shrunk before its upload.
    QString cacheDir;

    static GroupDialogServices of(Providers &providers, VelorinApp &root);
};

// The dialogs a group chat's menu opens: adding members, the member list,
// and the group's name and photo. They change no group data here; the
// server's group frames do.
class ChatHeaderHelper {
public:
    ChatHeaderHelper() = delete;

    static constexpr int kAddListHeight = 400;
    static constexpr int kMemberAvatar = 32;

    // Contacts that may join: persons, not the own phone, not members, in
    // the list's order.
    static QList<Contact> addCandidates(const QList<Contact> &contacts, const QString &myPhone,
                                        const QStringList &memberIds);

    static QCoro::Task<void> showAddGroupMemberDialog(GroupDialogServices services, QStringList memberIds,
                                                      QString groupId);
    static QCoro::Task<void> showGroupMembersDialog(GroupDialogServices services, QStringList memberIds);
    static QCoro::Task<void> editGroupProfile(GroupDialogServices services, QString name,
                                              std::optional<QString> photoUrl, QString groupId);
};

} // namespace velorin
