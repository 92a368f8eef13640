#pragma once

#include "data/local/daos/message_cursor.h"
#include "ui/chat/viewers/media_entry.h"
#include "ui/chat/viewers/media_viewer_services.h"

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

class QLabel;
class QScrollArea;
class QToolButton;

namespace velorin {

class BusySpinner;
class FlyingNetwork;
class FullScreenVideoViewer;
class GalleryItem;
class ImageBubblePager;

// Every photo and video of one chat as square tiles in three columns,
// grouped under the long date of their day in the UI language, newest
// first. Tiles come 21 at a time as the list nears its end. A photo opens
// the gallery's pager (among the photos only), a video the video viewer,
// both as layers of this screen. A long press selects; the selected files
// are deleted from this device's media cache only, the tiles staying and
// loading from their URLs. The entries are built once per opening, from the
// media messages given: it opens on the newest page of them, and the older
// pages are read behind it, their entries added as each comes. Only the
// tiles near the view hold their pictures.
class MediaGalleryDialog : public QWidget {
    Q_OBJECT
public:
    static constexpr int kStep = 21;
    static constexpr int kLoadMoreWithin = 200;
    static constexpr int kColumns = 3;
    static constexpr int kSpacing = 4;

    // The chat's messages with photos or videos a page at a time: the
    // `limit` newest before `before` (from the newest when none), newest
    // first.
    using MediaPages = std::function<QCoro::Task<QList<Message>>(std::optional<MessageCursor> before, int limit)>;
    // The first page holds the first screen and the first tiles; the older
    // pages are larger, each still a short turn of the UI thread.
    static constexpr int kFirstPage = 30;
    static constexpr int kOlderPage = 500;

    // `messages`: the chat's messages with photos or videos, newest first.
    MediaGalleryDialog(const QList<Message> &messages, MediaViewerServices services, QWidget *parent = nullptr);
    ~MediaGalleryDialog() override;

    // Over the whole window; back closes it. When `firstPage` is a full page
    // of `kFirstPage`, the messages older than it are read from `olderPages`.
    static MediaGalleryDialog *open(const QList<Message> &firstPage, MediaViewerServices services,
                                    MediaPages olderPages = {});

    // The close button outside selection mode.
    std::function<void()> onClose;

    const QList<MediaEntry> &entries() const { return m_entries; }
    int displayCount() const { return m_displayCount; }
    QList<GalleryItem *> tiles() const { return m_tiles; }
    QStringList dayHeadings() const;
    QString title() const;
    bool isSelecting() const { return !m_selected.isEmpty(); }
    const QStringList &selectedKeys() const { return m_selected; }
    bool showsMoreIndicator() const;
    // Whether older pages are still being read.
    bool isReadingOlder() const { return m_readingOlder; }
    ImageBubblePager *photoPager() const;
    FullScreenVideoViewer *videoViewer() const;
    QScrollArea *scrollArea() const { return m_scroll; }
    // How long a still press selects a tile, and how long a tile's entrance
    // runs (tests shorten them).
    void setLongPressDelay(std::chrono::milliseconds delay);
    void setEntranceDuration(std::chrono::milliseconds duration);

    void toggleSelection(const QString &cacheKey);
    void closeOrClearSelection();
    QCoro::Task<void> deleteSelected();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildHeader();
    QCoro::Task<void> readOlderPages(MediaPages pages, MessageCursor before);
    void addOlder(const QList<Message> &messages);
    void scrolled();
    void keepPicturesNearView();
    void addTiles();
    // Places the tiles from `first` on, after those already placed; a
    // new width places them all again.
    void layoutGrid(int first = 0);
    // The wallpaper at this size, drawn once: a gradient filled anew under
    // every repainted tile would cost each scrolling frame the whole fill.
    const QImage &wallpaper();
    void refreshHeader();
    void openPhoto(const MediaEntry &entry);
    void openVideo(const MediaEntry &entry);
    void tapped(GalleryItem *tile);

    MediaViewerServices m_services;
    QList<MediaEntry> m_entries;
    QList<int> m_photoPositions;
    int m_displayCount = kStep;
    bool m_readingOlder = false;
    QStringList m_selected;
    std::chrono::milliseconds m_longPressDelay{500};
    std::chrono::milliseconds m_entranceDuration{500};

    FlyingNetwork *m_network = nullptr;
    QToolButton *m_close = nullptr;
    QLabel *m_title = nullptr;
    QToolButton *m_delete = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_grid = nullptr;
    QLabel *m_empty = nullptr;
    BusySpinner *m_more = nullptr;
    QList<GalleryItem *> m_tiles;
    QList<QLabel *> m_headings;
    QImage m_wallpaper;
    // The tiles that may hold their pictures: every one outside is let go.
    std::pair<int, int> m_mayHold{0, 0};
    // Where the placing of tiles stopped, so that a batch of tiles follows
    // the last one placed without placing all those before it again.
    struct GridEnd {
        int width = -1;
        int placed = 0;
        int y = 0;
        int column = 0;
        QString day;
    } m_gridEnd;
    QPointer<ImageBubblePager> m_pager;
    QPointer<FullScreenVideoViewer> m_video;
};

} // namespace velorin
