#pragma once

#include "l10n/app_localizations.h"
#include "ui/chat/editor/image_edit_model.h"

#include <QImage>
#include <QList>
#include <QWidget>

#include <functional>

namespace velorin {

// The row of the five filters under the canvas: each a 60 × 60 thumbnail of
// the picture through its matrix, rounded, with a 2 px accent border while it
// is the chosen one, and its name in white under it ("Original" for the
// first). It scrolls sideways when the window is narrow.
class FilterStrip : public QWidget {
    Q_OBJECT
public:
    static constexpr int kThumbSide = 60;
    static constexpr int kGap = 12;
    static constexpr int kHeight = 92;

    explicit FilterStrip(AppLocalizations strings, QWidget *parent = nullptr);

    // The thumbnails in the filters' order; empty slots stay dark until they come.
    void setThumbnails(QList<QImage> thumbnails);
    const QList<QImage> &thumbnails() const { return m_thumbnails; }
    void setSelected(const std::optional<ColorMatrix> &matrix);
    // The entry's rectangle (thumbnail and name), for taps.
    QRect entryRect(int index) const;

    std::function<void(int index)> onChosen;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    AppLocalizations m_strings;
    QList<QImage> m_thumbnails;
    std::optional<ColorMatrix> m_selected;
};

} // namespace velorin
