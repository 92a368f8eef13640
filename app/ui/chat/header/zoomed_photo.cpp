/*
 * Lays a view over a root widget at once and fills in the photo when its load ends. show() builds
 * the view and hands loadInto() a callback that sets m_image; until then only the barrier and the
 * close symbol are painted. photoRect() and closeRect() are worked out from the current size at
 * each call, so painting and the hit test in mousePressEvent() still agree after a resize.
 */
#include "ui/chat/header/zoomed_photo.h"

#include "core/utils/async.h"
#include "data/services/url_image_loader.h"
#include "ui/theme/material_icons.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

namespace velorin {

namespace {

constexpr const char *kTag = "[Velorin zoomed photo]";
constexpr QRgb kBarrier = 0xE6000000;
constexpr double kShare = 0.9;
constexpr qreal kRadius = 16;
constexpr int kCloseSize = 32;
constexpr int kCloseInset = 16;

QCoro::Task<void> loadInto(QPointer<ZoomedPhoto> view, std::shared_ptr<UrlImageLoader> loader, QString url,
                           std::function<void(QImage)> done) {
    auto image = co_await loader->load(std::move(url));
    // The view deletes itself on close, so a load that ends later finds a null pointer and drops
    // its image.
    if (view && image) done(std::move(*image));
}

} // namespace

ZoomedPhoto::ZoomedPhoto(QWidget *root) : QWidget(root) {
    setObjectName(QStringLiteral("zoomedPhoto"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::StrongFocus);
    setGeometry(root->rect());
    // A child widget does not follow its parent's size by itself; eventFilter() sees to that.
    root->installEventFilter(this);
}

ZoomedPhoto *ZoomedPhoto::show(QWidget *root, std::shared_ptr<UrlImageLoader> loader, const QString &photoUrl) {
    auto *view = new ZoomedPhoto(root);
    view->QWidget::show();
    view->raise();
    view->setFocus();
    QPointer<ZoomedPhoto> guard(view);
    // Uses guard unchecked, because loadInto() calls this right after its own check, with no wait
    // in between.
    auto showImage = [guard](QImage image) {
        guard->m_image = std::move(image);
        guard->update();
    };
    detach(loadInto(guard, std::move(loader), photoUrl, std::move(showImage)), kTag);
    return view;
}

QRectF ZoomedPhoto::photoRect() const {
    if (m_image.isNull()) return {};
    const QSizeF room(width() * kShare, height() * kShare);
    // A 2000 x 1000 photo in a 1000 x 800 view has 900 x 720 of room, so it becomes 900 x 450 at
    // (50, 175).
    const QSizeF fitted = QSizeF(m_image.size()).scaled(room, Qt::KeepAspectRatio);
    return QRectF(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
}

QRectF ZoomedPhoto::closeRect() const {
    return QRectF(width() - kCloseInset - kCloseSize, kCloseInset, kCloseSize, kCloseSize);
}

void ZoomedPhoto::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    painter.fillRect(rect(), QColor::fromRgba(kBarrier));
    if (!m_image.isNull()) {
        const QRectF target = photoRect();
        QPainterPath clip;
        clip.addRoundedRect(target, kRadius, kRadius);
        painter.setClipPath(clip);
        painter.drawImage(target, m_image);
        painter.setClipping(false);
    }
    MaterialIcons::paint(painter, closeRect(), "close", kCloseSize, Qt::white);
}

void ZoomedPhoto::mousePressEvent(QMouseEvent *event) {
    // The photo itself keeps the view open; the barrier and the close symbol close it.
    if (photoRect().contains(event->position()) && !closeRect().contains(event->position())) return;
    close();
}

void ZoomedPhoto::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool ZoomedPhoto::eventFilter(QObject *watched, QEvent *event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

} // namespace velorin
