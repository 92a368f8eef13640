#pragma once

#include "ui/chat/viewers/media_entry.h"
#include "ui/chat/viewers/media_viewer_services.h"

#include <QImage>
#include <QWidget>

#include <chrono>
#include <functional>

class QTimer;
class QVariantAnimation;

namespace velorin {

class BusySpinner;

// One square tile of the media gallery: near black with 4 px corners, the
// photo cropped to fill it (its cached file, else its URL through the image
// loader) or a video's still from the chat's one frame extractor under a
// play symbol. No tile holds a player of its own. Selected, it has a blue
// border and a blue check badge. It slides in from 80 px beside its place
// over 500 ms, from the side its cache key picks.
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
    // Looks for the picture again (after its file was evicted).
    void reload();
    bool hasPicture() const { return !m_picture.isNull(); }
    bool isBroken() const { return m_broken; }
    // How long a still press takes to count as a long press, and how long
    // the entrance runs (tests shorten them).
    void setLongPressDelay(std::chrono::milliseconds delay);
    void setEntranceDuration(std::chrono::milliseconds duration);

    std::function<void()> onTap;
    std::function<void()> onLongPress;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QCoro::Task<void> load(quint64 generation);

    MediaEntry m_entry;
    MediaViewerServices m_services;
    QImage m_picture;
    bool m_broken = false;
    bool m_selected = false;
    quint64 m_generation = 0;
    double m_entrance = 0;
    BusySpinner *m_spinner;
    QVariantAnimation *m_animation;
    QTimer *m_longPress;
    bool m_pressed = false;
    bool m_longPressed = false;
};

} // namespace velorin
