#pragma once

#include <QColor>
#include <QSize>
#include <QString>

namespace velorin::test {

// Writes a short WebM video (VP8) of `frames` frames at 10 per second, each
// one flat `color`, made by GStreamer's test source; answers whether the
// file was finished.
bool writeVideoClip(const QString &path, QColor color, QSize size = QSize(64, 48), int frames = 5);

} // namespace velorin::test
