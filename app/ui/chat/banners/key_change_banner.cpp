/*
 * Lays out a tappable strip of warning icon, wrapped text and arrow on a fill it paints itself.
 * The constructor sets the text once from the strings it is given, so later changes to those
 * strings do not reach it. The owner sets `onTap`; the strip neither hides itself nor changes on a
 * tap.
 */
#include "ui/chat/banners/key_change_banner.h"

#include "l10n/chat_texts.h"
#include "ui/theme/material_icons.h"
#include "ui/theme/typography.h"
#include "ui/theme/widget_colors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

namespace velorin {

namespace {
constexpr int kIcon = 20;
constexpr double kTextPx = 13;
} // namespace

KeyChangeBanner::KeyChangeBanner(Typography &typography, const AppLocalizations &strings, QWidget *parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("keyChangeBanner"));
    setCursor(Qt::PointingHandCursor);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 8, 8);
    row->setSpacing(10);
    auto *warning = new QLabel(this);
    MaterialIcons::showIn(*warning, "warning_amber", kIcon, QColor::fromRgba(kWarning));
    row->addWidget(warning, 0, Qt::AlignVCenter);
    m_text = new QLabel(chat_texts::kSafetyNumberChanged.in(strings), this);
    m_text->setWordWrap(true);
    setTextColor(m_text, Qt::white);
    typography.apply(m_text, kTextPx);
    // The stretch of 1 gives the text all the spare width and keeps the icons at the two ends.
    row->addWidget(m_text, 1);
    auto *arrow = new QLabel(this);
    MaterialIcons::showIn(*arrow, "chevron_right", kIcon, Qt::white);
    row->addWidget(arrow, 0, Qt::AlignVCenter);
}

QString KeyChangeBanner::text() const {
    return m_text->text();
}

void KeyChangeBanner::paintEvent(QPaintEvent *) {
    QPainter(this).fillRect(rect(), QColor::fromRgba(kBackground));
}

void KeyChangeBanner::mouseReleaseEvent(QMouseEvent *event) {
    // Sliding off the strip before letting go cancels the tap, and an unset `onTap` must not be
    // called, as an empty std::function throws.
    if (rect().contains(event->position().toPoint()) && onTap) onTap();
}

} // namespace velorin
