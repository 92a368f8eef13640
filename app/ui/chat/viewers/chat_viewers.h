#pragma once

#include "models/message.h"
#include "ui/chat/viewers/media_viewer_services.h"

#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace velorin {

class DefaultMessageRepository;

// The viewers one chat opens: it reads the chat's media messages by query
// when a viewer opens (the media gallery its first page, the photo pager
// the photos around the tapped one, the rest behind them; the chat is never
// held whole) and hands the viewers the services they share. A query that
// ends after the chat closed opens nothing.
class ChatViewers {
public:
    // Opens a received file through the program's one safe opener.
    using FileOpening = std::function<void(QString localPath, QString shownName, QPointer<QWidget> asker)>;

    // `chat` is the chat's screen; `isGroup` decides which messages its list shows.
    ChatViewers(std::shared_ptr<DefaultMessageRepository> messages, QString roomId, bool isGroup,
                QPointer<QObject> chat, MediaViewerServices services, FileOpening openFile);

    const MediaViewerServices &services() const { return m_services; }

    // The photo pager over every photo of the messages the chat's list shows,
    // oldest first, at the message's photo at `photoIndex` (the first page
    // when it is not found). It opens once the photos near that one are
    // read; the task goes on adding the rest, a read at a time, and ends
    // when all are in or the pager closed.
    QCoro::Task<void> openPhoto(Message message, int photoIndex);
    // The video viewer over the whole window.
    void openVideo(const QString &url, const QString &cacheKey, const std::optional<QString> &localPath);
    // The galleries over the whole window, from one query each (the media
    // gallery from its first page).
    QCoro::Task<void> openMediaGallery();
    QCoro::Task<void> openDocuments();
    // The PDF viewer as a page of its own.
    void openPdf(const QString &localPath, const QString &shownName);
    // Saves the only photo of a message (its action sheet).
    void saveOnlyPhoto(const Message &message);

private:
    std::shared_ptr<DefaultMessageRepository> m_messages;
    QString m_roomId;
    bool m_isGroup;
    QPointer<QObject> m_chat;
    MediaViewerServices m_services;
    FileOpening m_openFile;
};

} // namespace velorin
