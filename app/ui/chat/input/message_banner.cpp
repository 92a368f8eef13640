/*
 * Builds the strip that derived banners fill: a mark, a title over a preview line, and a close
 * button. The title, colour and close callback are fixed at construction, while the preview starts
 * empty and changes through setPreview(). The banner does not hide itself on close; it only runs
 * the callback.
 */
#include "ui/chat/input/message_banner.h"

#include "ui/theme/material_icons.h"
#include "ui/components/elided_label.h"
#include "ui/theme/theme_constants.h"
#include "ui/theme/typography.h"
#include "ui/theme/widget_colors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace velorin {

namespace {
constexpr int kCloseSize = 20;
}

MessageBanner::MessageBanner(QWidget *mark, const QString &title, QColor color, bool boldTitle,
                             Typography &typography, std::function<void()> onClose, QWidget *parent)
    : QWidget(parent), m_title(new QLabel(title, this)), m_preview(new ElidedLabel(QString(), this)),
      m_close(new QPushButton(this)) {
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 4, 4);
    row->setSpacing(8);
    // The layout makes the banner the parent of `mark`, so callers can pass a widget without a
    // parent and need not delete it.
    row->addWidget(mark, 0, Qt::AlignVCenter);

    auto *column = new QVBoxLayout;
    column->setSpacing(2);
    typography.apply(m_title, Typography::kBodySmall);
    setTextColor(m_title, color);
    if (boldTitle) {
        // font() gives a read-only reference, so a copy is changed and set back. This comes after
        // typography.apply() so that bold is added to the style already in place.
        QFont font = m_title->font();
        font.setBold(true);
        m_title->setFont(font);
    }
    typography.apply(m_preview, Typography::kBodyMedium);
    setTextColor(m_preview, QColor::fromRgba(kMutedText));
    column->addWidget(m_title);
    column->addWidget(m_preview);
    // The stretch gives the texts the spare width and keeps the close button at the far edge.
    row->addLayout(column, 1);

    m_close->setFlat(true);
    m_close->setCursor(Qt::PointingHandCursor);
    m_close->setIcon(MaterialIcons::icon("close", kCloseSize, QColor::fromRgba(kMidGrey)));
    m_close->setIconSize(QSize(kCloseSize, kCloseSize));
    m_close->setFixedSize(36, 36);
    connect(m_close, &QPushButton::clicked, this, [onClose = std::move(onClose)] {
        if (onClose) onClose();
    });
    row->addWidget(m_close, 0, Qt::AlignVCenter);
}

void MessageBanner::setPreview(const QString &text) {
    m_preview->setFullText(text);
}

} // namespace velorin
