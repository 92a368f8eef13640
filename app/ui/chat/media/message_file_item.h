#pragma once

#include "models/message.h"
#include "ui/chat/media/message_media_services.h"

#include <QColor>
#include <QWidget>

namespace velorin {

// A file attached to a message, as a card in its bubble: an icon, the name,
// the size and, while the file is not here, what a tap does. A tap
// downloads it, then opens it: a PDF in the viewer, any other file through
// the program's safe opener. In a one-to-one chat a file gone from the cache
// is only a grey line. Repaints whenever the cache changes.
class MessageFileItem : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCardHeight = 56;
    static constexpr int kIconSize = 32;

    MessageFileItem(Message message, std::shared_ptr<const MessageMediaServices> services, QColor bubbleColor,
                    QWidget *parent = nullptr);

    // "1023 B", "1.5 KB", "1.0 MB": with a point in every language.
    static QString formatSize(qint64 bytes);
    // The name shown: the message's file name, else "File".
    static QString shownName(const Message &message, const AppLocalizations &strings);
    static bool isPdf(const QString &name);
    // The grey line of a one-to-one chat's file gone from the cache.
    static QString deletedLine(const Message &message, const AppLocalizations &strings);
    // Whether the item is the card (else the grey line) for a file that is
    // or is not cached.
    static bool showsCard(bool isGroup, bool isCached) { return isGroup || isCached; }
    // Its height laid out at a text scale.
    static int heightFor(bool card, double textScale);

    bool isDownloading() const { return m_downloading; }
    std::optional<QString> localPath() const;
    // What the second line of the card says now, empty when nothing.
    QString statusText() const;

    // What a tap does.
    void activate();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool isGroup() const;
    QCoro::Task<void> download();

    Message m_message;
    std::shared_ptr<const MessageMediaServices> m_services;
    QColor m_bubbleColor;
    bool m_downloading = false;
};

} // namespace velorin
