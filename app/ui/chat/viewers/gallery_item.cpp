#include "ui/chat/viewers/gallery_item.h"

#include "core/utils/async.h"
#include "core/utils/image_at_width.h"
#include "data/local/media_cache.h"
#include "data/services/url_image_loader.h"
#include "ui/components/busy_spinner.h"
#include "ui/theme/material_icons.h"
#include "ui/theme/theme_constants.h"

#include <QEasingCurve>
#include <QHash>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTimer>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace velorin {

namespace {

constexpr const char *kTag = "[Velorin gallery]";
constexpr qreal kRadius = 4;
constexpr qreal kSelectedBorder = 2;
constexpr int kBadgeSize = 20;
constexpr int kBadgeInset = 4;
constexpr int kPlaySize = 36;
constexpr int kBrokenSize = 32;
constexpr int kSpinnerSize = 24;
constexpr QRgb kSelectionBlue = 0xFF2196F3;
constexpr QRgb kPlayTint = 0xB3FFFFFF;
// The opacity is full after this share of the entrance.
constexpr double kFadeShare = 0.7;

// The tile's face of `pixels` at `ratio`: near black, `picture` (if any)
// covering it, the corners cut round. Plain fills and copies, then only the
// corners cleared: a rounded clip over the whole tile would hand every row
// to the painting threads. Paints no text, so any thread may make it.
void drawFace(QImage &face, QSize pixels, qreal ratio, const QImage &picture) {
    if (face.size() != pixels) face = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    face.setDevicePixelRatio(ratio);
    face.fill(QColor::fromRgba(kNearBlack));
    QPainter painter(&face);
    const QRectF box(QPointF(), QSizeF(pixels) / ratio);
    if (!picture.isNull()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QSizeF shown = QSizeF(picture.size()) / picture.devicePixelRatio();
        const QSizeF covered = shown.scaled(box.size(), Qt::KeepAspectRatioByExpanding);
        painter.drawImage(QRectF(QPointF((box.width() - covered.width()) / 2, (box.height() - covered.height()) / 2),
                                 covered),
                          picture);
    }
    painter.setRenderHint(QPainter::Antialiasing);
    // The tile and its rounded shape together fill only the corners.
    QPainterPath corners;
    corners.addRect(box);
    corners.addRoundedRect(box, kRadius, kRadius);
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.fillPath(corners, Qt::black);
}

// A photo file made into the face of a tile of `pixels`, read no larger than
// it needs; null when the file cannot be read.
QImage photoFace(const QString &file, QSize pixels, qreal ratio) {
    const QImage picture = readImageCovering(file, pixels);
    if (picture.isNull()) return {};
    QImage face;
    drawFace(face, pixels, ratio, picture);
    return face;
}

} // namespace

GalleryItem::GalleryItem(MediaEntry entry, MediaViewerServices services, QWidget *parent)
    : QWidget(parent), m_entry(std::move(entry)), m_services(std::move(services)),
      m_fromLeft(startsOnTheLeft(m_entry.cacheKey())), m_animation(new QVariantAnimation(this)),
      m_longPress(new QTimer(this)) {
    setObjectName(QStringLiteral("galleryItem"));
    setCursor(Qt::PointingHandCursor);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    m_animation->setDuration(int(kEntrance.count()));
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_entrance = value.toDouble();
        update();
    });
    m_animation->start();
    m_longPress->setSingleShot(true);
    m_longPress->setInterval(500);
    connect(m_longPress, &QTimer::timeout, this, [this] {
        if (!m_pressed) return;
        m_longPressed = true;
        if (onLongPress) onLongPress();
    });
}

GalleryItem::~GalleryItem() = default;

bool GalleryItem::startsOnTheLeft(const QString &cacheKey) {
    QRandomGenerator generator(qHash(cacheKey));
    return generator.bounded(2) == 1;
}

void GalleryItem::setSelected(bool selected) {
    if (m_selected == selected) return;
    m_selected = selected;
    update();
}

void GalleryItem::setLongPressDelay(std::chrono::milliseconds delay) {
    m_longPress->setInterval(int(delay.count()));
}

void GalleryItem::setEntranceDuration(std::chrono::milliseconds duration) {
    m_animation->setDuration(int(duration.count()));
}

void GalleryItem::setPictureWanted(bool wanted) {
    if (wanted == m_pictureWanted) return;
    m_pictureWanted = wanted;
    reload();
}

void GalleryItem::reload() {
    m_picture = QImage();
    m_broken = false;
    if (m_spinner) m_spinner->hide();
    // A load still running for the last request ends unheard.
    const quint64 generation = ++*m_latestLoad;
    m_loadedFor = QSize();
    m_decoding = false;
    showChanged();
    if (!m_pictureWanted || m_entry.url.isEmpty()) return;
    detach(load(generation), kTag);
}

QCoro::Task<void> GalleryItem::load(quint64 generation) {
    QPointer self(this);
    const MediaViewerServices services = m_services;
    const MediaEntry entry = m_entry;
    const auto cached = services.mediaCache->localPathFor(entry.cacheKey());
    const qreal ratio = devicePixelRatioF();
    const QSize bound = (size().isEmpty() ? QSize(160, 160) : size()) * ratio;
    m_loadedFor = bound;
    const auto latest = m_latestLoad;
    const auto current = [latest, generation] { return latest->load() == generation; };
    // However the load ends, the gallery hears of it, unless a newer one
    // took its place.
    const auto ended = qScopeGuard([this, self, current] {
        if (!self || !current()) return;
        m_decoding = false;
        if (onLoaded) onLoaded();
    });
    std::optional<QImage> picture;
    bool isFace = false;
    if (entry.isVideo) {
        if (!services.videoStill) co_return;
        auto still = services.videoStill;
        picture = co_await still(cached.value_or(entry.url), entry.cacheKey());
        if (!self || !current()) co_return;
    } else if (cached) {
        std::function<QImage()> job = [file = *cached, bound, ratio, current] {
            return current() ? photoFace(file, bound, ratio) : QImage();
        };
        m_decoding = true;
        auto face = co_await decodePhoto(services.photoDecoder, std::move(job));
        if (!self || !current()) co_return;
        if (!face.isNull()) picture = std::move(face);
        isFace = true;
    } else if (services.images) {
        if (!m_spinner) {
            m_spinner = new BusySpinner(kSpinnerSize, QColor::fromRgba(kMidGrey), this);
            m_spinner->move((width() - m_spinner->width()) / 2, (height() - m_spinner->height()) / 2);
        }
        m_spinner->show();
        auto images = services.images;
        picture = co_await images->load(entry.url);
        if (!self || !current()) co_return;
        m_spinner->hide();
    }
    if (picture && !picture->isNull()) m_picture = std::move(*picture);
    else m_broken = !entry.isVideo;
    showChanged();
    // The face made with the picture is the one to show.
    if (isFace && !m_picture.isNull()) {
        m_face = m_picture;
        m_faceDrawn = true;
    }
}

void GalleryItem::showChanged() {
    m_faceDrawn = false;
    // A tile far from the view holds no pixels at all.
    if (!m_pictureWanted) m_face = QImage();
    update();
}

const QImage &GalleryItem::face() {
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (m_faceDrawn && m_face.size() == pixels) return m_face;
    m_faceDrawn = true;
    drawFace(m_face, pixels, ratio, m_picture);
    const bool broken = m_picture.isNull() && m_broken;
    if (!broken && !m_entry.isVideo) return m_face;
    QPainter painter(&m_face);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect();
    if (broken) MaterialIcons::paint(painter, box, "broken_image", kBrokenSize, QColor::fromRgba(kMidGrey));
    if (m_entry.isVideo) MaterialIcons::paint(painter, box, "play_circle_outline", kPlaySize, QColor::fromRgba(kPlayTint));
    return m_face;
}

void GalleryItem::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    const double slideLeft = QEasingCurve(QEasingCurve::OutCubic).valueForProgress(m_entrance);
    const double side = m_fromLeft ? -1 : 1;
    // Whole device pixels: at a fraction the face would be resampled, and
    // every frame of the slide would cost a filtered copy of it.
    const qreal ratio = devicePixelRatioF();
    painter.translate(std::round(side * kSlide * (1 - slideLeft) * ratio) / ratio, 0);
    painter.setOpacity(QEasingCurve(QEasingCurve::OutQuad).valueForProgress(std::min(1.0, m_entrance / kFadeShare)));
    painter.drawImage(QPointF(0, 0), face());
    const QRectF box = rect();
    if (m_selected) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor::fromRgba(kSelectionBlue), kSelectedBorder));
        painter.setBrush(Qt::NoBrush);
        const qreal half = kSelectedBorder / 2;
        painter.drawRoundedRect(box.adjusted(half, half, -half, -half), kRadius, kRadius);
        const QRectF badge(box.right() - kBadgeInset - kBadgeSize, box.top() + kBadgeInset, kBadgeSize, kBadgeSize);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgba(kSelectionBlue));
        painter.drawEllipse(badge);
        MaterialIcons::paint(painter, badge, "check", kBadgeSize - 6, Qt::white);
    }
}

void GalleryItem::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    if (m_spinner) m_spinner->move((width() - m_spinner->width()) / 2, (height() - m_spinner->height()) / 2);
    // A picture made for a smaller tile would show blurred: it is made again.
    const QSize needed = size() * devicePixelRatioF();
    if (m_pictureWanted && m_loadedFor.isValid() && !m_entry.isVideo &&
        (needed.width() > m_loadedFor.width() || needed.height() > m_loadedFor.height()))
        reload();
}

void GalleryItem::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    m_pressed = true;
    m_longPressed = false;
    m_longPress->start();
}

void GalleryItem::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton || !m_pressed) return QWidget::mouseReleaseEvent(event);
    m_pressed = false;
    m_longPress->stop();
    if (m_longPressed || !rect().contains(event->position().toPoint())) return;
    if (onTap) onTap();
}

} // namespace velorin
