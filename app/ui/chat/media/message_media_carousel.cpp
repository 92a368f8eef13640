/*
 * Shows a message's media as a horizontal strip of which one page fills the view. Two numbers
 * drive it: `m_page`, the page chosen, and `m_position`, where the strip stands right now. Drags
 * and slides move the position and then call `layoutPages()`, which alone decides which page
 * widgets exist and where they sit. Releases, wheel turns and outside callers choose a page
 * through `setPage()`, which brings the position after it. Changes in the media cache rebuild just
 * the video pages whose source differs from the one recorded when they were built.
 */
#include "ui/chat/media/message_media_carousel.h"

#include "data/local/media_cache.h"
#include "data/local/media_cache_keys.h"
#include "data/services/url_image_loader.h"
#include "l10n/chat_media_texts.h"
#include "ui/chat/media/carousel_picture_page.h"
#include "ui/chat/media/media_loading_placeholder.h"
#include "ui/chat/media/video_thumbnail.h"
#include "ui/chat/message_media.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <cmath>

namespace velorin {

namespace {
constexpr int kCounterPx = 11;
constexpr double kCounterRadius = 12;
constexpr int kCounterPadH = 8;
constexpr int kCounterPadV = 2;
// A drag past this share of the page turns it.
constexpr double kTurnShare = 0.2;

// The dots or the counter, over the pages and letting every press through.
class PageIndicator : public QWidget {
public:
    // Presses pass through to the carousel below, so a tap or drag can start on the dots too.
    explicit PageIndicator(MessageMediaCarousel *carousel) : QWidget(carousel), m_carousel(carousel) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        MessageMediaCarousel::paintIndicator(painter, rect(), m_carousel->page(), int(m_carousel->items().size()));
    }

private:
    const MessageMediaCarousel *m_carousel;
};
} // namespace

MessageMediaCarousel::MessageMediaCarousel(Message message, bool bareMedia,
                                           std::shared_ptr<const MessageMediaServices> services, QWidget *parent)
    : QWidget(parent), m_message(std::move(message)), m_bare(bareMedia), m_services(std::move(services)),
      m_items(itemsOf(m_message)), m_gifCount(int(message_media::urlList(m_message.gifUrl).size())),
      m_slide(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("messageMediaCarousel"));
    setAttribute(Qt::WA_TranslucentBackground);
    m_slide->setDuration(kSlideMs);
    m_slide->setEasingCurve(QEasingCurve::OutCubic);
    // Each step of a slide moves the strip and lays it out again, so pages are built and dropped
    // along the way.
    connect(m_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_position = value.toDouble();
        layoutPages();
    });
    if (m_services->mediaCache)
        connect(m_services->mediaCache.get(), &MediaCache::changed, this, &MessageMediaCarousel::cacheChanged);
    if (m_items.size() > 1) m_indicator = new PageIndicator(this);
    // Builds the first page at once, before any resize arrives.
    layoutPages();
}

// `index` restarts at 0 for each kind, as the cache keys and the photo pager count within a kind:
// two photos and a video get 0, 1 and 0, though the video is page 2 of the strip.
QList<CarouselItem> MessageMediaCarousel::itemsOf(const QStringList &photos, const QStringList &videos,
                                                  const std::optional<QString> &gifText) {
    QList<CarouselItem> items;
    for (int i = 0; i < photos.size(); ++i) items.append({i, false, false, photos[i]});
    for (int i = 0; i < videos.size(); ++i) items.append({i, false, true, videos[i]});
    const QStringList gifs = message_media::urlList(gifText);
    for (int i = 0; i < gifs.size(); ++i) items.append({i, true, false, gifs[i]});
    return items;
}

QList<CarouselItem> MessageMediaCarousel::itemsOf(const Message &message) {
    return itemsOf(message_media::urlList(message.imageUrl), message_media::urlList(message.videoUrl), message.gifUrl);
}

QString MessageMediaCarousel::cacheKeyOf(const QString &messageId, const CarouselItem &item, int gifCount) {
    if (item.isGif) return MediaCacheKeys::gif(messageId, item.index, gifCount);
    if (item.isVideo) return MediaCacheKeys::video(messageId, item.index);
    return MediaCacheKeys::image(messageId, item.index);
}

std::optional<QString> MessageMediaCarousel::pageCounter(int page, int count) {
    // Eight pages still use dots; with nine, page 1 gives "2 / 9", since pages count from 0 inside
    // and from 1 on screen.
    if (count <= kDotsUpTo) return std::nullopt;
    return QString::number(page + 1) + QStringLiteral(" / ") + QString::number(count);
}

double MessageMediaCarousel::cornerRadius() const {
    return m_bare ? kBareRadius : kRadius;
}

void MessageMediaCarousel::setPage(int page, bool animated) {
    if (m_items.isEmpty()) return;
    page = std::clamp(page, 0, int(m_items.size()) - 1);
    const bool changed = page != m_page;
    // The page changes at once and the strip follows, so a tap or `page()` during a slide already
    // means the page being slid to.
    m_page = page;
    m_slide->stop();
    // A strip that already stands at the page is placed directly; the small tolerance absorbs
    // rounding left by drags.
    if (animated && std::abs(m_position - page) > 1e-6) {
        m_slide->setStartValue(m_position);
        // Given as a double like the start value, because the animation interpolates between two
        // values of one type.
        m_slide->setEndValue(double(page));
        m_slide->start();
    } else {
        m_position = page;
        layoutPages();
    }
    update();
    // Sent when the page is chosen, not when the slide ends, and not when a short drag falls back
    // to the same page.
    if (changed) Q_EMIT pageChanged(m_page);
}

QWidget *MessageMediaCarousel::buildPage(int index) {
    const CarouselItem &item = m_items[index];
    const QString key = cacheKeyOf(m_message.id, item, m_gifCount);
    if (!item.isVideo)
        return new CarouselPicturePage(key, item.url, item.isGif, cornerRadius(), m_services, this);
    const auto source = videoSourceOf(index);
    // Recorded even when there is none, so `cacheChanged()` can see the change once the file
    // arrives.
    m_videoSources.insert(index, source);
    if (!source)
        return new MediaLoadingPlaceholder(chat_media_texts::kDecryptingVideo.in(m_services->strings), cornerRadius(),
                                           this);
    auto *thumbnail = new VideoThumbnail(*source, m_services->frames, this);
    thumbnail->setCornerRadius(cornerRadius());
    return thumbnail;
}

// The local file comes first in any chat. None and an empty text are different answers: none makes
// `buildPage()` show the placeholder, an empty text still makes a thumbnail.
std::optional<QString> MessageMediaCarousel::videoSourceOf(int index) const {
    const CarouselItem &item = m_items[index];
    const QString key = cacheKeyOf(m_message.id, item, m_gifCount);
    const auto local = m_services->mediaCache ? m_services->mediaCache->localPathFor(key) : std::nullopt;
    if (local) return local;
    // A one-to-one chat's video arrives only through the phone's link, once
    // decrypted; a group's may be opened from the server, and only from
    // there: a peer's URL on any other host gives the dark page.
    if (!m_services->isGroup) return std::nullopt;
    if (m_services->images && m_services->images->isAllowed(item.url)) return item.url;
    return QString();
}

void MessageMediaCarousel::cacheChanged() {
    // Photo and GIF pages follow the cache themselves; a video page is built
    // again when its file came or went.
    for (auto it = m_pages.begin(); it != m_pages.end(); ++it) {
        const int index = it.key();
        // Compared with the recorded source, so a change to some other file leaves this page and
        // its player alone.
        if (!m_items[index].isVideo || videoSourceOf(index) == m_videoSources.value(index)) continue;
        if (it.value()) {
            // Hidden now because `deleteLater()` waits for the event loop, and the old page would
            // show until then.
            it.value()->hide();
            it.value()->deleteLater();
        }
        // Replaces the value under an existing key, which keeps the iterator valid; `buildPage()`
        // does not touch `m_pages`. The new page gets its place in `layoutPages()` below.
        it.value() = buildPage(index);
    }
    layoutPages();
}

// Makes the built pages match `m_position`: drops those out of view, builds those missing, then
// places them. At position 1.3 and a width of 240, pages 1 and 2 exist, at x = -72 and x = 168; at
// exactly 1 only page 1 remains.
void MessageMediaCarousel::layoutPages() {
    const int side = width();
    // The pages that overlap the view now; a settled strip shows one.
    const int first = int(std::floor(m_position));
    const int last = int(std::ceil(m_position));
    for (auto it = m_pages.begin(); it != m_pages.end();) {
        if (it.key() < first || it.key() > last || !it.value()) {
            if (it.value()) {
                it.value()->hide();
                it.value()->deleteLater();
            }
            // The recorded source goes with its page, so the two maps stay in step.
            m_videoSources.remove(it.key());
            it = m_pages.erase(it);
        } else {
            ++it;
        }
    }
    // The bounds keep the loop inside the items; with no items it does not run.
    for (int i = std::max(0, first); i <= std::min(last, int(m_items.size()) - 1); ++i) {
        if (!m_pages.contains(i)) m_pages.insert(i, buildPage(i));
        QWidget *page = m_pages.value(i);
        page->setGeometry(int(std::lround((i - m_position) * side)), 0, side, height());
        page->show();
        // New children appear on top of older ones, so pages are pushed down and the indicator is
        // raised again below.
        page->lower();
    }
    if (m_indicator) {
        m_indicator->setGeometry(rect());
        m_indicator->raise();
        m_indicator->update();
    }
}

// Measures from the page where the drag began, as moving does not change `m_page`. From page 1,
// position 1.25 turns to page 2 and 1.15 slides back; a longer drag still turns one page. At
// either end `setPage()` clamps the target.
void MessageMediaCarousel::settle() {
    const double moved = m_position - m_page;
    int target = m_page;
    if (moved > kTurnShare) target = m_page + 1;
    if (moved < -kTurnShare) target = m_page - 1;
    setPage(target, true);
}

void MessageMediaCarousel::activate() {
    if (m_items.isEmpty()) return;
    const CarouselItem &item = m_items[m_page];
    if (item.isGif) return;
    if (!item.isVideo) {
        if (m_services->openPhoto) m_services->openPhoto(m_message, item.index);
        return;
    }
    const QString key = cacheKeyOf(m_message.id, item, m_gifCount);
    const auto local = m_services->mediaCache ? m_services->mediaCache->localPathFor(key) : std::nullopt;
    // The viewer gets the URL, the cache key and the local path, which is empty when the file is
    // not cached.
    if (m_services->openVideo) m_services->openVideo(item.url, key, local);
}

void MessageMediaCarousel::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    layoutPages();
}

void MessageMediaCarousel::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    // A press during a slide takes the strip where the slide was going.
    if (m_slide->state() == QAbstractAnimation::Running) {
        m_slide->stop();
        m_position = m_page;
        layoutPages();
    }
    m_pressAt = event->position();
    // Drags are measured from here, not from the last move, so rounding does not add up.
    m_pressPosition = m_position;
    m_dragging = false;
    event->accept();
}

void MessageMediaCarousel::mouseMoveEvent(QMouseEvent *event) {
    if (!m_pressAt) return;
    const double dx = event->position().x() - m_pressAt->x();
    // Once past the start distance it stays a drag, even if the pointer comes back, so the release
    // is not taken as a tap. This holds for a single page too, though its strip does not move.
    if (!m_dragging && std::abs(dx) >= QApplication::startDragDistance()) m_dragging = true;
    if (!m_dragging || m_items.size() < 2 || width() <= 0) return;
    // Dragging left moves forward: 60 pixels left on a 240 pixel page add 0.25. The clamp stops
    // the strip at its first and last page.
    m_position = std::clamp(m_pressPosition - dx / width(), 0.0, double(m_items.size() - 1));
    layoutPages();
}

void MessageMediaCarousel::mouseReleaseEvent(QMouseEvent *event) {
    if (!m_pressAt || event->button() != Qt::LeftButton) return;
    m_pressAt.reset();
    if (m_dragging) {
        m_dragging = false;
        settle();
        return;
    }
    if (rect().contains(event->position().toPoint())) activate();
}

void MessageMediaCarousel::wheelEvent(QWheelEvent *event) {
    const QPoint delta = event->angleDelta();
    // Only a sideways turn pages; an upright one scrolls the chat.
    if (m_items.size() < 2 || std::abs(delta.x()) <= std::abs(delta.y())) {
        event->ignore();
        return;
    }
    // Turns that arrive during a slide are swallowed, so one long swipe, which sends many events,
    // does not race through the pages.
    if (m_slide->state() != QAbstractAnimation::Running) setPage(m_page + (delta.x() < 0 ? 1 : -1), true);
    event->accept();
}

void MessageMediaCarousel::paintIndicator(QPainter &painter, const QRect &area, int page, int count) {
    if (count < 2) return;
    // `QRect::bottom()` is the last row inside, hence the + 1: an area 240 high from 0 gives 234,
    // where the dots and the counter end.
    const int bottom = area.bottom() + 1 - kIndicatorBottom;
    if (const auto counter = pageCounter(page, count)) {
        QFont font;
        font.setPixelSize(kCounterPx);
        font.setWeight(QFont::DemiBold);
        const QFontMetrics metrics(font);
        const QSizeF box(metrics.horizontalAdvance(*counter) + 2 * kCounterPadH, metrics.height() + 2 * kCounterPadV);
        const QRectF pill(area.center().x() + 1 - box.width() / 2, bottom - box.height(), box.width(), box.height());
        QPainterPath path;
        path.addRoundedRect(pill, kCounterRadius, kCounterRadius);
        painter.fillPath(path, QColor(0, 0, 0, int(255 * 0.54)));
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(pill, Qt::AlignCenter, *counter);
        return;
    }
    // Each dot has 2 pixels on either side.
    const int step = kDotSize + 2 * kDotSpacing;
    // Starts half the row left of the middle, then skips the first dot's own margin. Three dots in
    // a width of 240 take 30 pixels, so they start at 120 - 15 + 2 = 107, then 117 and 127.
    double x = area.center().x() + 1 - count * step / 2.0 + kDotSpacing;
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < count; ++i, x += step) {
        painter.setBrush(i == page ? QColor(Qt::white) : QColor(255, 255, 255, int(255 * 0.38)));
        painter.drawEllipse(QRectF(x, bottom - kDotSize, kDotSize, kDotSize));
    }
}

} // namespace velorin
