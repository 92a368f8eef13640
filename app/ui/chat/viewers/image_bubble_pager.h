#pragma once

#include "ui/chat/viewers/media_viewer_services.h"
#include "ui/chat/viewers/photo_entry.h"

#include <QList>
#include <QPointer>
#include <QSize>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>

class QLabel;
class QToolButton;
class QVariantAnimation;

namespace velorin {

class ZoomableImage;

// The photos of a chat full size, one page each, over black. A page shows the
// cached file of its photo, or else the photo from its URL through the image
// loader (the configured server only), decoded off the UI thread to fit the
// page in the screen's own pixels once the page is laid out, and again when
// it is resized; the pager downloads nothing into the media cache and opens
// nothing encrypted. Dragging and the left and right keys turn pages, Esc
// closes it. Pages are built when shown, so a page comes back unzoomed and
// a photo evicted meanwhile comes back from its URL.
//
// In the chat a tap on a photo and the download button open the save and
// share sheet, a double click zooms, and pages do not turn while zoomed. In
// the media gallery a tap closes the pager, a double click does nothing of
// its own, pages always turn and there are no buttons.
class ImageBubblePager : public QWidget {
    Q_OBJECT
public:
    enum class Mode { chat, gallery };

    // `photos` is not empty and `initialIndex` a place in it.
    ImageBubblePager(QList<PhotoEntry> photos, int initialIndex, MediaViewerServices services, Mode mode,
                     QWidget *parent = nullptr);
    ~ImageBubblePager() override;

    // The chat's pager over the whole window; back, Esc and the close button
    // close it. Nothing opens for an empty list.
    static ImageBubblePager *open(QList<PhotoEntry> photos, int initialIndex, MediaViewerServices services);

    // The close button and Esc.
    std::function<void()> onClose;

    int currentPage() const { return m_currentPage; }
    bool isZoomed() const { return m_zoomed; }
    ZoomableImage *page() const;
    QString counterText() const;
    const QList<PhotoEntry> &photos() const { return m_photos; }

    // Adds the photos before and after those it has, read after it opened;
    // the page on screen stays.
    void addPhotos(QList<PhotoEntry> before, QList<PhotoEntry> after);
    // Turns to that page unless the page on screen is zoomed (chat pager);
    // false when it did not turn.
    bool turnTo(int index);
    void openSaveShareSheet();
    // How long a click waits for a second one (tests shorten it).
    void setTapDelay(std::chrono::milliseconds delay);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void buildPage();
    // Show and resize come in one turn when the pager opens: the decode
    // waits for the turn's end and then reads the page's settled size.
    void queueDecode();
    void decodeForPageSize();
    QCoro::Task<void> showPhoto(quint64 pageNumber);
    void setZoomed(bool zoomed);
    void swipe(qreal dx, bool finished);
    void layoutChrome();

    QList<PhotoEntry> m_photos;
    MediaViewerServices m_services;
    Mode m_mode;
    int m_currentPage;
    bool m_zoomed = false;
    std::chrono::milliseconds m_tapDelay;
    QPointer<ZoomableImage> m_page;
    // Counts the pages built, so a decode for a page that is gone is dropped.
    quint64 m_pageNumber = 0;
    // The size in device pixels the page's photo was last decoded for; one
    // decode runs at a time, and it decodes again when the page's size
    // changed meanwhile.
    QSize m_decodedFor;
    bool m_decoding = false;
    bool m_decodeQueued = false;
    QLabel *m_counter;
    QToolButton *m_saveButton = nullptr;
    QToolButton *m_closeButton = nullptr;
    QVariantAnimation *m_settle;
};

} // namespace velorin
