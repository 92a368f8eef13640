#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace velorin {

class MediaCache;

// The chat's 44 px round picture in the header: its profile photo, or a grey
// person or group symbol without one, with a green dot at the bottom right
// while a person is online (never for a group). A tap asks to show the photo
// large; without a photo it does nothing.
class ChatHeaderAvatar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSize = 44;
    static constexpr QRgb kOnlineDot = 0xFF4CAF50;
    static constexpr int kDotSize = 10;

    ChatHeaderAvatar(std::shared_ptr<MediaCache> cache, QString ownerId, std::optional<QString> photoUrl,
                     bool isGroup, QWidget *parent = nullptr);

    void setOnline(bool isOnline);
    bool showsOnlineDot() const;
    bool hasPhoto() const { return !m_photoUrl.isEmpty(); }

    // Called with the photo's address when a tap should show it large.
    std::function<void(const QString &photoUrl)> showZoomedPhoto;

    QSize sizeHint() const override { return {kSize, kSize}; }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QWidget *fallbackIcon();

    QString m_photoUrl;
    bool m_isGroup;
    bool m_isOnline = false;
    QWidget *m_dot;
};

} // namespace velorin
