#include "ui/chat/media/carousel_picture_page.h"

#include "core/utils/async.h"
#include "core/utils/image_at_width.h"
#include "data/local/media_cache.h"
#include "data/services/url_image_loader.h"
#include "ui/chat/media/decoded_photo_cache.h"
#include "ui/chat/media/media_loading_placeholder.h"
#include "ui/components/busy_spinner.h"
#include "ui/theme/material_icons.h"
#include "ui/theme/theme_constants.h"

#include <QMovie>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace velorin {

namespace {
constexpr const char *kTag = "[Velorin gallery]";

// The larger ratio makes the image reach all the edges, and the excess hangs over equally on both
// sides for the caller's clip to cut. A 480 by 320 image on a 240 by 240 page gets the scale 0.75,
// is drawn 360 by 240 and starts at x -60. The image must not be null, since its sides are
// divisors.
void drawCovering(QPainter &painter, const QRectF &page, const QImage &image) {
    const double scale = std::max(page.width() / image.width(), page.height() / image.height());
    const QSizeF drawn(image.width() * scale, image.height() * scale);
    painter.drawImage(QRectF(QPointF(page.center().x() - drawn.width() / 2, page.center().y() - drawn.height() / 2), drawn),
                      image);
}
} // namespace

CarouselPicturePage::CarouselPicturePage(QString cacheKey, QString url, bool isGif, double cornerRadius,
                                         std::shared_ptr<const MessageMediaServices> services, QWidget *parent)
    : QWidget(parent), m_cacheKey(std::move(cacheKey)), m_url(std::move(url)), m_isGif(isGif), m_radius(cornerRadius),
      m_services(std::move(services)) {
    setObjectName(QStringLiteral("carouselPicturePage"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The cache is optional: without one `start` finds no path, and `cacheChanged`, which uses the
    // pointer unchecked, is never connected.
    if (m_services->mediaCache)
        connect(m_services->mediaCache.get(), &MediaCache::changed, this, &CarouselPicturePage::cacheChanged);
    start();
}

// The movie and the overlay are child objects, so Qt deletes them with the page.
CarouselPicturePage::~CarouselPicturePage() = default;

int CarouselPicturePage::decodeWidth() const {
    return int(std::lround(kPageWidth * devicePixelRatioF()));
}

bool CarouselPicturePage::isPlaying() const {
    return m_movie && m_movie->state() == QMovie::Running;
}

QImage CarouselPicturePage::picture() const {
    if (m_movie) return m_movie->currentImage();
    return m_photo;
}

void CarouselPicturePage::start() {
    // Raised before anything is loaded, so loads still waiting become stale and the new one copies
    // the new number.
    ++m_load;
    const auto path = m_services->mediaCache ? m_services->mediaCache->localPathFor(m_cacheKey) : std::nullopt;
    if (path) {
        detach(showLocal(*path), kTag);
        return;
    }
    fallBack();
}

// During a first decode `m_fromLocal` is still false, so a change that finds the path starts over
// and the running decode is dropped. A missing path never equals `m_shownPath`, so a local picture
// whose file left the cache ends in `fallBack`.
void CarouselPicturePage::cacheChanged() {
    const auto path = m_services->mediaCache->localPathFor(m_cacheKey);
    // Still the same file, or still none: only a repaint.
    if ((m_fromLocal && path == m_shownPath) || (!m_fromLocal && !path)) {
        update();
        return;
    }
    start();
}

QCoro::Task<void> CarouselPicturePage::showLocal(QString path) {
    if (m_isGif) {
        if (showFile(path)) {
            m_fromLocal = true;
        } else {
            fallBack();
        }
        co_return;
    }
    const int side = decodeWidth();
    auto photos = m_services->photos;
    if (!photos) {
        fallBack();
        co_return;
    }
    // A page decoded earlier is shown without suspending, so this branch needs no check for a
    // stale load.
    if (auto page = photos->find(path, side)) {
        m_photo = *page;
        m_shownPath = path;
        m_fromLocal = true;
        setShows(Shows::picture);
        co_return;
    }
    QPointer self(this);
    const quint64 load = m_load;
    auto page = co_await DecodedPhotoCache::decode(photos, path, side);
    // `self` must be tested first, because reading `m_load` needs a living page.
    if (!self || load != m_load) co_return;
    if (page.isNull()) {
        fallBack();
        co_return;
    }
    m_photo = page;
    m_shownPath = path;
    m_fromLocal = true;
    setShows(Shows::picture);
}

bool CarouselPicturePage::showFile(const QString &path) {
    // A GIF plays on this thread, each frame decoded whole: one that states
    // more than a whole decode may hold is refused before it starts.
    if (!mayDecodeWhole(path)) return false;
    // The new movie is tested before the old one is deleted, so a failure here leaves the members
    // as they were.
    auto *movie = new QMovie(path, QByteArray(), this);
    if (!movie->isValid()) {
        delete movie;
        return false;
    }
    delete m_movie;
    m_movie = movie;
    connect(m_movie, &QMovie::frameChanged, this, qOverload<>(&QWidget::update));
    m_movie->start();
    m_shownPath = path;
    setShows(Shows::picture);
    return true;
}

void CarouselPicturePage::fallBack() {
    // Everything of the former picture is dropped, or `picture` would go on returning it under the
    // placeholder or spinner.
    delete m_movie;
    m_movie = nullptr;
    m_photo = QImage();
    m_shownPath.clear();
    m_fromLocal = false;
    if (!m_services->isGroup) {
        setShows(Shows::placeholder);
        return;
    }
    detach(fetchFromServer(), kTag);
}

QCoro::Task<void> CarouselPicturePage::fetchFromServer() {
    QPointer self(this);
    const quint64 load = m_load;
    auto images = m_services->images;
    auto photos = m_services->photos;
    // Only photos need the decoded cache; a GIF is decoded by its QMovie, so it can do without.
    if (!images || (!photos && !m_isGif) || m_url.isEmpty()) {
        setShows(Shows::broken);
        co_return;
    }
    setShows(Shows::fetching);
    // The loader fetches nothing that is not on the configured server: a
    // peer's address on another host, the loopback or the LAN stays unasked.
    auto path = co_await images->fetch(m_url);
    if (!self || load != m_load) co_return;
    if (!path) {
        setShows(Shows::broken);
        co_return;
    }
    // `m_fromLocal` stays false for a fetched picture, GIF or photo, so a file that later appears
    // in the cache still replaces it.
    if (m_isGif) {
        if (!showFile(*path)) setShows(Shows::broken);
        co_return;
    }
    const int side = decodeWidth();
    auto page = co_await DecodedPhotoCache::decode(photos, *path, side);
    if (!self || load != m_load) co_return;
    if (page.isNull()) {
        setShows(Shows::broken);
        co_return;
    }
    m_photo = page;
    m_shownPath = *path;
    setShows(Shows::picture);
}

void CarouselPicturePage::setShows(Shows shows) {
    const bool changed = shows != m_shows;
    m_shows = shows;
    // Deleting the overlay also nulls the QPointer, so `picture` and `broken` leave none behind.
    // Repeating a state rebuilds its overlay but sends no signal.
    delete m_overlay;
    if (shows == Shows::placeholder) m_overlay = new MediaLoadingPlaceholder(QString(), m_radius, this);
    if (shows == Shows::fetching) m_overlay = new BusySpinner(kSpinnerSize, QColor(Qt::white), this);
    placeChildren();
    // A child made after its parent became visible stays hidden until it is shown explicitly.
    if (m_overlay) m_overlay->show();
    update();
    if (changed) Q_EMIT showsChanged();
}

void CarouselPicturePage::placeChildren() {
    if (!m_overlay) return;
    if (m_shows == Shows::placeholder) {
        m_overlay->setGeometry(rect());
        return;
    }
    // The spinner stands in the middle of its area, itself centred on the page.
    const int areaTop = (height() - kSpinnerArea) / 2;
    // On a 240 by 240 page `areaTop` is 40 and the spinner goes to x 104, y 40 + 64 = 104.
    m_overlay->move((width() - kSpinnerSize) / 2, areaTop + (kSpinnerArea - kSpinnerSize) / 2);
}

void CarouselPicturePage::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // An overlay made in the constructor was placed before the page had its final size.
    placeChildren();
}

void CarouselPicturePage::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath page;
    page.addRoundedRect(QRectF(rect()), m_radius, m_radius);
    painter.setClipPath(page);
    if (m_shows == Shows::picture) {
        const QImage image = picture();
        // A movie without a decoded frame gives a null image, which `drawCovering` could not
        // divide by.
        if (!image.isNull()) drawCovering(painter, QRectF(rect()), image);
        return;
    }
    if (m_shows == Shows::broken) {
        const QRectF area(0, (height() - kBrokenArea) / 2.0, width(), kBrokenArea);
        MaterialIcons::paint(painter, area, "broken_image", kBrokenIconSize, QColor::fromRgba(kMidGrey));
    }
}

} // namespace velorin
