#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace velorin {

class AvatarPhotos;
class MediaCache;

// The round profile picture of a person or a group, `size` logical px wide
// and high: the photo cached for the owner once the media cache has it
// (the avatar asks the cache to fetch it), else the caller's placeholder,
// which also stands when the photo cannot be read. It follows every change
// of the cache while it lives.
class ProfileAvatar : public QWidget {
    Q_OBJECT
public:
    using FallbackBuilder = std::function<QWidget *()>;

    // `ownerId`: a phone or a group id; `photoUrl`: the address the contact
    // or group data give, none or empty for no photo.
    ProfileAvatar(std::shared_ptr<MediaCache> cache, QString ownerId, std::optional<QString> photoUrl, int size,
                  FallbackBuilder fallbackBuilder, QWidget *parent = nullptr);

    // A new owner or address fetches again; the same ones change nothing.
    void setPhoto(QString ownerId, std::optional<QString> photoUrl);
    bool showsPhoto() const { return !m_photo.isNull(); }

    QSize sizeHint() const override { return {m_size, m_size}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    AvatarPhotos *m_photos;
    QString m_ownerId;
    QString m_photoUrl;
    int m_size;
    QWidget *m_fallback;
    QPixmap m_photo;
};

} // namespace velorin
