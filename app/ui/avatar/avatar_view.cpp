/*
 * Paints one avatar as a centred circular badge, taking the image from the shared cache. The
 * encoded configuration is kept beside the configuration itself, serving both as cache key and as
 * the test for a real change.
 */
#include "ui/avatar/avatar_view.h"

#include "ui/avatar/avatar_pixmap_cache.h"

#include <QPainter>

#include <algorithm>

namespace velorin {

AvatarView::AvatarView(AvatarConfig config, int size, const AvatarPose *pose, QWidget *parent)
    : QWidget(parent), m_config(std::move(config)), m_encoded(m_config.encode()), m_size(size), m_pose(pose) {
    setFixed(true);
}

void AvatarView::setConfig(const AvatarConfig &config) {
    const QString encoded = config.encode();
    // Equal encodings mean the same picture, so no repaint is scheduled.
    if (encoded == m_encoded) return;
    m_config = config;
    m_encoded = encoded;
    update();
}

void AvatarView::setFixed(bool fixed) {
    if (fixed) {
        setFixedSize(m_size, m_size);
    } else {
        // Undoes the equal minimum and maximum that `setFixedSize` sets; otherwise the layout
        // could not resize the view.
        setMinimumSize(8, 8);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }
}

QSize AvatarView::sizeHint() const {
    return {m_size, m_size};
}

void AvatarView::paintEvent(QPaintEvent *) {
    // The smallest of the three keeps the badge square and inside the widget: 100 by 80 with a
    // size of 200 gives side 80, drawn 10 px from the left.
    const int side = std::min({width(), height(), m_size});
    if (side <= 0) return;
    const QImage image =
        AvatarPixmapCache::shared().pixmap(m_config, m_encoded, m_pose, true, side, devicePixelRatioF());
    QPainter painter(this);
    painter.drawImage(QPoint((width() - side) / 2, (height() - side) / 2), image);
}

} // namespace velorin
