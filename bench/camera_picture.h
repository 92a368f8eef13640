#pragma once

#include <QColor>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPen>
#include <QSize>

namespace velorin::bench {

// A camera-like picture: a gradient with some detail, so an encoder has real
// work and a decoder a real file. `seed` gives each picture its own colours.
inline QImage cameraPicture(QSize size, int seed) {
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, size.width(), size.height());
    sky.setColorAt(0, QColor::fromHsv((seed * 37) % 360, 160, 220));
    sky.setColorAt(1, QColor::fromHsv((seed * 37 + 120) % 360, 200, 90));
    painter.fillRect(image.rect(), sky);
    painter.setPen(QPen(Qt::white, 3));
    for (int i = 0; i < 60; ++i)
        painter.drawEllipse(QPoint((i * 997 + seed * 131) % size.width(), (i * 577 + seed * 71) % size.height()), 40 + i,
                            30 + i);
    return image;
}

} // namespace velorin::bench
