#pragma once

#include "models/message.h"
#include "ui/chat/list/message_row_delegate.h"
#include "ui/chat/media/message_media_services.h"

#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <optional>

class QPainter;
class QVariantAnimation;

namespace velorin {

// One page of a carousel: the photo, video or GIF at `index` among the
// message's media of its kind.
struct CarouselItem {
    int index = 0;
    bool isGif = false;
    bool isVideo = false;
    QString url;

    bool operator==(const CarouselItem &) const = default;
};

// The photos, videos and GIFs of one message, one square page each, that
// the user pages through by dragging (or the wheel); the dots below show
// where they are, or "n / m" past eight pages. Pages are built when they
// come into view and dropped when they leave it, so a video's player lives
// only while its page is near. A tap on a photo opens the photo pager at
// it, on a video the video viewer; a GIF page takes no tap. A single page
// leaves sideways drags to the message's row.
class MessageMediaCarousel : public QWidget, public HorizontalDragOwner {
    Q_OBJECT
public:
    static constexpr int kSide = 240;
    static constexpr int kDotsUpTo = 8;
    static constexpr int kDotSize = 6;
    static constexpr int kDotSpacing = 2;
    static constexpr int kIndicatorBottom = 6;
    static constexpr int kSlideMs = 250;
    static constexpr double kBareRadius = 18;
    static constexpr double kRadius = 10;

    MessageMediaCarousel(Message message, bool bareMedia, std::shared_ptr<const MessageMediaServices> services,
                         QWidget *parent = nullptr);

    // The pages of a message, in order: its photos, its videos, then its
    // GIFs (the stored text split at commas, trimmed, empties dropped).
    static QList<CarouselItem> itemsOf(const QStringList &photos, const QStringList &videos,
                                       const std::optional<QString> &gifText);
    static QList<CarouselItem> itemsOf(const Message &message);
    // The media cache key of a page; `gifCount`: the message's GIFs.
    static QString cacheKeyOf(const QString &messageId, const CarouselItem &item, int gifCount);
    // The indicator past eight pages ("2 / 9"); none while dots serve (or
    // with a single page, which shows no indicator).
    static std::optional<QString> pageCounter(int page, int count);

    const QList<CarouselItem> &items() const { return m_items; }
    int page() const { return m_page; }
    // Pages to `page` (clamped), sliding there when `animated`.
    void setPage(int page, bool animated = false);
    // The built page widgets by index: only those in view or coming into it.
    QList<int> builtPages() const { return m_pages.keys(); }
    QWidget *pageWidget(int page) const { return m_pages.value(page); }
    // What a tap on the current page does.
    void activate();
    // Paints the dots or the counter for `page` of `count` at the bottom of `area`.
    static void paintIndicator(QPainter &painter, const QRect &area, int page, int count);
    bool ownsHorizontalDrag() const override { return m_items.size() > 1; }

Q_SIGNALS:
    void pageChanged(int page);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    double cornerRadius() const;
    QWidget *buildPage(int index);
    // What a video page shows: its local file, a URL of the server, an
    // empty text (the dark page), or none for the decrypting placeholder.
    std::optional<QString> videoSourceOf(int index) const;
    void cacheChanged();
    void layoutPages();
    void settle();

    Message m_message;
    bool m_bare;
    std::shared_ptr<const MessageMediaServices> m_services;
    QList<CarouselItem> m_items;
    int m_gifCount = 0;
    int m_page = 0;
    // Where the strip stands, in pages (fractions while dragging or sliding).
    double m_position = 0;
    QMap<int, QPointer<QWidget>> m_pages;
    // What each built video page was built for.
    QMap<int, std::optional<QString>> m_videoSources;
    QVariantAnimation *m_slide;
    // Over the pages: the dots or the counter.
    QWidget *m_indicator = nullptr;
    std::optional<QPointF> m_pressAt;
    double m_pressPosition = 0;
    bool m_dragging = false;
};

} // namespace velorin
