#pragma once

#include "core/avatar/avatar_config.h"
#include "core/avatar/avatar_tables.h"

#include <QWidget>

#include <functional>

namespace velorin {

// What one editor row reads and writes of the working configuration.
struct AvatarFieldAccess {
    std::function<QString(const AvatarConfig &)> read;
    std::function<AvatarConfig(const AvatarConfig &, const QString &)> write;
};

// Round colour swatches of 36 px, 8 px apart, wrapping onto further lines;
// the current one wears a white ring, each shows its label as a tooltip.
class AvatarColorSwatches : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSwatch = 36;
    static constexpr int kGap = 8;

    AvatarColorSwatches(const AvatarColors &colors, AvatarFieldAccess access, QWidget *parent = nullptr);

    void setConfig(const AvatarConfig &config);
    // The swatch centre of row `index` at the current width.
    QPoint centreOf(int index) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

Q_SIGNALS:
    void changed(const velorin::AvatarConfig &config);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool event(QEvent *event) override;

private:
    int perLine(int width) const;
    int indexAt(QPoint point) const;

    const AvatarColors &m_colors;
    AvatarFieldAccess m_access;
    AvatarConfig m_config;
};

// A sideways strip of 62 px tiles, one per option of a part table: the
// whole avatar with that option in a 52 px badge inside a ring, its label
// under it. Only the tiles in view are painted, from the shared pixmap cache.
class AvatarShapeStrip : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTileWidth = 62;
    static constexpr int kBadge = 52;
    static constexpr int kHeight = 84;

    AvatarShapeStrip(const AvatarParts &parts, AvatarFieldAccess access, double textScale, QWidget *parent = nullptr);

    void setConfig(const AvatarConfig &config);
    // The badge's centre of option `index`.
    QPoint centreOf(int index) const;

Q_SIGNALS:
    void changed(const velorin::AvatarConfig &config);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    const AvatarParts &m_parts;
    AvatarFieldAccess m_access;
    AvatarConfig m_config;
    double m_textScale;
};

} // namespace velorin
