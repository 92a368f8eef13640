/*
 * Builds and runs one clickable row. The constructor lays out a fixed-width icon and a label that
 * takes the remaining width. Enter and leave events keep a hover flag that the paint handler
 * reads, and a completed left click reaches the stored action through tap().
 */
#include "ui/main/settings/settings_item.h"

#include "ui/theme/material_icons.h"
#include "ui/theme/theme_constants.h"
#include "ui/theme/typography.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

namespace velorin {

namespace {
constexpr int kIconWidth = 28;
constexpr int kIconPx = 24;
constexpr double kLabelPx = 15;
} // namespace

SettingsItem::SettingsItem(const QString &label, std::string_view icon, std::function<void()> onTap,
                           Typography &typography, QWidget *parent)
    : QWidget(parent), m_onTap(std::move(onTap)) {
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(20, 12, 16, 12);
    row->setSpacing(18);
    m_icon = new QLabel(this);
    m_icon->setObjectName(QStringLiteral("settingsIcon"));
    m_icon->setFixedWidth(kIconWidth);
    MaterialIcons::showIn(*m_icon, icon, kIconPx, QColor::fromRgba(kPrimaryColor));
    row->addWidget(m_icon);
    m_label = new QLabel(label, this);
    m_label->setStyleSheet(QStringLiteral("color: white"));
    typography.apply(m_label, kLabelPx);
    row->addWidget(m_label, 1);
}

QString SettingsItem::label() const {
    return m_label->text();
}

// An empty action is allowed: the row still highlights, but a tap does nothing.
void SettingsItem::tap() {
    if (m_onTap) m_onTap();
}

// The action runs on release, not on press, and only inside the row, so dragging off the row
// before letting go cancels the click. Other mouse buttons are ignored.
void SettingsItem::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) tap();
}

void SettingsItem::enterEvent(QEnterEvent *) {
    m_hovered = true;
    update();
}

void SettingsItem::leaveEvent(QEvent *) {
    m_hovered = false;
    update();
}

void SettingsItem::paintEvent(QPaintEvent *) {
    if (!m_hovered) return;
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgba(kHoverFill));
}

} // namespace velorin
