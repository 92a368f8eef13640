/*
 * Shows either a photo or a placeholder child in a fixed square. The constructor, `setPhoto` and
 * the `changed` signal all lead to `refresh`, which asks for the photo again and switches between
 * the two.
 */
#include "ui/components/profile_avatar.h"

#include "ui/components/avatar_photos.h"

#include <QPainter>

namespace velorin {

ProfileAvatar::ProfileAvatar(std::shared_ptr<MediaCache> cache, QString ownerId, std::optional<QString> photoUrl,
                             int size, FallbackBuilder fallbackBuilder, QWidget *parent)
    : QWidget(parent), m_photos(new AvatarPhotos(std::move(cache), this)), m_ownerId(std::move(ownerId)),
      m_photoUrl(photoUrl.value_or(QString())), m_size(size), m_fallback(fallbackBuilder()) {
    setFixedSize(size, size);
    // Reparenting hides a widget; `refresh` below shows it when there is no photo.
    m_fallback->setParent(this);
    m_fallback->setGeometry(rect());
    connect(m_photos, &AvatarPhotos::changed, this, &ProfileAvatar::refresh);
    refresh();
}

void ProfileAvatar::setPhoto(QString ownerId, std::optional<QString> photoUrl) {
    m_ownerId = std::move(ownerId);
    m_photoUrl = photoUrl.value_or(QString());
    refresh();
}

void ProfileAvatar::refresh() {
    const qreal ratio = devicePixelRatioF();
    // Asked for in device pixels: size 40 at ratio 1.5 requests 60, and the ratio set next makes
    // 60 pixels draw 40 wide.
    m_photo = m_photos->photo(m_ownerId, m_photoUrl, qRound(m_size * ratio));
    m_photo.setDevicePixelRatio(ratio);
    m_fallback->setVisible(m_photo.isNull());
    update();
}

void ProfileAvatar::paintEvent(QPaintEvent *) {
    if (m_photo.isNull()) return;
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_photo);
}

} // namespace velorin
