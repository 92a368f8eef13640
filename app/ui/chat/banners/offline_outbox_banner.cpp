/*
 * Shows a spinner beside a line of text that follows the number of waiting tasks. The constructor
 * and `setCount` both take their wording from `textFor`, so the first text and later ones cannot
 * differ in form. The strip keeps its own strings because it builds the text anew at each count.
 */
#include "ui/chat/banners/offline_outbox_banner.h"

#include "l10n/chat_texts.h"
#include "ui/components/busy_spinner.h"
#include "ui/theme/typography.h"
#include "ui/theme/widget_colors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace velorin {

namespace {
constexpr int kRing = 14;
constexpr double kTextPx = 12.5;
} // namespace

OfflineOutboxBanner::OfflineOutboxBanner(Typography &typography, AppLocalizations strings, QWidget *parent)
    : QWidget(parent), m_strings(std::move(strings)) {
    setObjectName(QStringLiteral("offlineOutboxBanner"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(10);
    row->addWidget(new BusySpinner(kRing, Qt::white, this), 0, Qt::AlignVCenter);
    // Reads `m_strings`, as the parameter has been moved from by now. Until `setCount` is called
    // the strip shows the line without a number.
    m_text = new QLabel(textFor(0, m_strings), this);
    m_text->setWordWrap(true);
    setTextColor(m_text, Qt::white);
    typography.apply(m_text, kTextPx);
    row->addWidget(m_text, 1);
}

QString OfflineOutboxBanner::textFor(qsizetype count, const AppLocalizations &strings) {
    // Counts of 0 and 1 share the plain line; a count of 3 puts "3" between the start and end
    // texts.
    if (count < 2) return chat_texts::kWaitingForConnection.in(strings);
    return chat_texts::kWaitingForConnectionCountStart.in(strings) + QString::number(count) +
           chat_texts::kWaitingForConnectionCountEnd.in(strings);
}

void OfflineOutboxBanner::setCount(qsizetype count) {
    m_text->setText(textFor(count, m_strings));
}

QString OfflineOutboxBanner::text() const {
    return m_text->text();
}

void OfflineOutboxBanner::paintEvent(QPaintEvent *) {
    QPainter(this).fillRect(rect(), QColor::fromRgba(kBackground));
}

} // namespace velorin
