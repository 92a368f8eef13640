#pragma once

#include "ui/chat/viewers/media_entry.h"
#include "ui/chat/viewers/media_viewer_services.h"

#include <QImage>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

class QTimer;
class QVariantAnimation;

namespace velorin {

class BusySpinner;

// One square tile of the media gallery: near black with 4 px corners, the
// photo cropped to fill it (its cached file, else its URL through the image
// loader) or a video's still from the chat's one frame extractor under a
// play symbol. No tile holds a player of its own. Selected, it has a blue
// border and a blue check badge. It slides in from 80 px beside its place
// over 500 ms, from the side its cache key picks. It loads nothing until its
// picture is wanted, and draws near black until the picture comes. A photo
// is decoded and drawn into its rounded face off the UI thread, so its
// arrival costs a frame no drawing.
class GalleryItem : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kEntrance{500};
    static constexpr int kSlide = 80;

    GalleryItem(MediaEntry entry, MediaViewerServices services, QWidget *parent = nullptr);
    ~GalleryItem() override;

    // True: the tile starts on the left. It depends only on the key.
    static bool startsOnTheLeft(const QString &cacheKey);

    const MediaEntry &entry() const { return m_entry; }
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    // Whether the tile holds its picture: only tiles near the view do, so a
    // gallery of thousands of photos keeps a few screens of them decoded. A
    // tile wanted again decodes anew, at its size then.
    void setPictureWanted(bool wanted);
    bool isPictureWanted() const { return m_pictureWanted; }
    // Looks for the picture again (after its file was evicted).
    void reload();
    bool hasPicture() const { return !m_picture.isNull(); }
    const QImage &picture() const { return m_picture; }
    bool isBroken() const { return m_broken; }
    // Whether its photo is being decoded.
    bool isDecoding() const { return m_decoding; }
    // How long a still press takes to count as a long press, and how long
    // the entrance runs (tests shorten them).
    void setLongPressDelay(std::chrono::milliseconds delay);
    void setEntranceDuration(std::chrono::milliseconds duration);

    std::function<void()> onTap;
    std::function<void()> onLongPress;
    // After a load ended, with or without a picture.
    std::function<void()> onLoaded;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QCoro::Task<void> load(quint64 generation);
    // What the tile shows when still and unselected; the face is drawn
    // again only when that changes, so the frames of the entrance and of
    // scrolling copy it whole instead of filling and clipping anew.
    void showChanged();
    const QImage &face();

    MediaEntry m_entry;
    MediaViewerServices m_services;
    const bool m_fromLeft;
    QImage m_picture;
    // The face's buffer is kept and drawn over when the tile changes.
    QImage m_face;
    bool m_faceDrawn = false;
    bool m_pictureWanted = false;
    bool m_broken = false;
    bool m_decoding = false;
    bool m_selected = false;
    // The number of the latest load, shared with the decoding job so that a
    // tile scrolled away before its turn on the pool decodes nothing.
    std::shared_ptr<std::atomic<quint64>> m_latestLoad = std::make_shared<std::atomic<quint64>>(0);
    // The size in pixels the latest load was made for.
    QSize m_loadedFor;
    double m_entrance = 0;
    // Made only for a picture loaded from its URL.
    BusySpinner *m_spinner = nullptr;
    QVariantAnimation *m_animation;
    QTimer *m_longPress;
    bool m_pressed = false;
    bool m_longPressed = false;
};

} // namespace velorin
