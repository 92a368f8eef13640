#pragma once

#include "core/avatar/avatar_config.h"

#include <QWidget>

namespace velorin {

struct AvatarPose;

// A square view of an avatar in its circular badge, optionally posed. It
// paints at its size, at most the given one, centred, from the shared pixmap
// cache, and repaints only when the configuration, pose or form changes.
class AvatarView : public QWidget {
    Q_OBJECT
public:
    AvatarView(AvatarConfig config, int size, const AvatarPose *pose = nullptr, QWidget *parent = nullptr);

    void setConfig(const AvatarConfig &config);
    const AvatarConfig &config() const { return m_config; }
    const AvatarPose *pose() const { return m_pose; }
    // True when it fills its whole size; false when a cell may shrink it.
    void setFixed(bool fixed);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    AvatarConfig m_config;
    QString m_encoded;
    int m_size;
    const AvatarPose *m_pose;
};

} // namespace velorin
