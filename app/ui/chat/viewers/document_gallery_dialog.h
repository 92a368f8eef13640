#pragma once

#include "models/message.h"
#include "ui/chat/viewers/media_viewer_services.h"

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace velorin {

class FlyingNetwork;

// What the document gallery does beyond reading the cache.
struct DocumentGalleryActions {
    // Stores the file-pin flag of a message on this device only.
    std::function<QCoro::Task<void>(QString messageId, bool pinned)> toggleFilePin;
    // Opens a received file through the program's one safe opener.
    std::function<void(QString localPath, QString shownName, QPointer<QWidget> asker)> openFile;
};

// Every file sent in one chat: those pinned on this device first, each group
// newest first, with the name, the size and whether it is on this device. A
// downloaded file opens through the safe opener (a received program is
// never run); one not here says so. One selected file can be pinned; the
// selected files are deleted from this device's media cache only. The list
// is built once per opening.
class DocumentGalleryDialog : public QWidget {
    Q_OBJECT
public:
    enum class Badge { pdf, archive, generic };

    // `messages`: the chat's messages with a file.
    DocumentGalleryDialog(const QList<Message> &messages, MediaViewerServices services, DocumentGalleryActions actions,
                          QWidget *parent = nullptr);
    ~DocumentGalleryDialog() override;

    static DocumentGalleryDialog *open(const QList<Message> &messages, MediaViewerServices services,
                                       DocumentGalleryActions actions);

    // "0 B" when none, bytes below 1024, then KB and MB with one decimal and a point.
    static QString formatSize(std::optional<qint64> bytes);
    // By how the lower-cased name ends.
    static Badge badgeOf(const std::optional<QString> &fileName);
    // Pinned first, each group newest first.
    static QList<Message> buildDocList(const QList<Message> &messages);

    // The back arrow outside selection mode.
    std::function<void()> onClose;

    const QList<Message> &documents() const { return m_documents; }
    QString title() const;
    bool isSelecting() const { return !m_selected.isEmpty(); }
    const QStringList &selectedIds() const { return m_selected; }
    bool showsPinButton() const;
    bool showsDeleteButton() const;
    // The card of a document, in list order.
    QWidget *card(int position) const;
    // The size and "Downloaded" or "On the server".
    QString subtitleOf(const Message &message);
    // How long a still press selects a card (tests shorten it).
    void setLongPressDelay(std::chrono::milliseconds delay);

    void tap(const QString &messageId);
    void toggleSelection(const QString &messageId);
    void closeOrClearSelection();
    QCoro::Task<void> togglePin();
    QCoro::Task<void> deleteSelected();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *buildHeader();
    void rebuildList();
    void refreshCards();
    void refreshHeader();

    MediaViewerServices m_services;
    DocumentGalleryActions m_actions;
    QList<Message> m_documents;
    QStringList m_selected;
    std::chrono::milliseconds m_longPressDelay{500};

    FlyingNetwork *m_network = nullptr;
    QToolButton *m_leading = nullptr;
    QLabel *m_title = nullptr;
    QToolButton *m_pin = nullptr;
    QToolButton *m_delete = nullptr;
    QWidget *m_list = nullptr;
    QVBoxLayout *m_rows = nullptr;
    QLabel *m_empty = nullptr;
    QList<QWidget *> m_cards;
};

} // namespace velorin
