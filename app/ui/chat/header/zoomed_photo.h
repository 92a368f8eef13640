#pragma once

#include <QImage>
#include <QWidget>

#include <memory>

namespace velorin {

class UrlImageLoader;

// A profile photo shown large over the whole window: a black barrier at 90 %,
// the photo fitted inside 90 % of the width and of the height with rounded
// corners, and a close symbol at the top right. A press on the barrier, the
// close symbol or Esc closes it. The photo comes through the image loader.
class ZoomedPhoto : public QWidget {
    Q_OBJECT
public:
    // Covers `root` and starts loading the photo.
    static ZoomedPhoto *show(QWidget *root, std::shared_ptr<UrlImageLoader> loader, const QString &photoUrl);

    bool hasImage() const { return !m_image.isNull(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit ZoomedPhoto(QWidget *root);
    QRectF photoRect() const;
    QRectF closeRect() const;

    QImage m_image;
};

} // namespace velorin
