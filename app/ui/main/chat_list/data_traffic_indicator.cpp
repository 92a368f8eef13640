/*
 * Paints the latest traffic reading of the WebSocket connection as a small arrow or sync symbol
 * with a number below it. Each update from the event stream replaces m_shown and asks for a
 * repaint; paintEvent then picks symbol, colour and label from that one reading. Nothing is added
 * up or averaged between readings.
 */
#include "ui/main/chat_list/data_traffic_indicator.h"

#include "infra/websocket/websocket_event_streams.h"
#include "l10n/main_screen_texts.h"
#include "ui/main/chat_list/main_symbols.h"
#include "ui/theme/theme_constants.h"

#include <QPainter>

namespace velorin {

namespace {
constexpr int kIconSize = 14;
constexpr int kTextPx = 9;
constexpr int kWidth = 40;
} // namespace

DataTrafficIndicator::DataTrafficIndicator(WebSocketEventStreams &events, const AppLocalizations &strings,
                                           QWidget *parent)
    : QWidget(parent), m_strings(strings) {
    setObjectName(QStringLiteral("dataTrafficIndicator"));
    // `this` is the context object, so the connection ends with the widget and the lambda cannot
    // run on a destroyed one.
    connect(&events, &WebSocketEventStreams::trafficUpdates, this, [this](const TrafficUpdate &reading) {
        m_shown = reading;
        update();
    });
}

// Download is tested before upload, in the same order as in paintEvent, so the number and the
// arrow always tell of the same direction.
QString DataTrafficIndicator::text(const TrafficUpdate &update, const AppLocalizations &strings) {
    const QString unit = main_texts::kKbPerSecond.in(strings);
    if (update.isDownloading) return QString::number(update.downKb) + unit;
    if (update.isUploading) return QString::number(update.upKb) + unit;
    return {};
}

QString DataTrafficIndicator::text() const {
    return text(m_shown, m_strings);
}

QSize DataTrafficIndicator::sizeHint() const {
    // 14 for the symbol, 9 for the text and 4 spare: 40 × 27.
    return {kWidth, kIconSize + kTextPx + 4};
}

void DataTrafficIndicator::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    MainSymbols::Kind kind = MainSymbols::Kind::sync;
    QColor color = QColor::fromRgba(kMidGrey);
    if (m_shown.isDownloading) {
        kind = MainSymbols::Kind::arrowDown;
        color = QColor::fromRgba(kSuccessColor);
    } else if (m_shown.isUploading) {
        kind = MainSymbols::Kind::arrowUp;
        color = QColor::fromRgba(kErrorColor);
    } else {
        p.setOpacity(0.5);
    }
    const QString label = text();
    // Without a label the symbol is centred, at y = 6 in a height of 27; with one it moves to the
    // top and the text starts at y = 14.
    const int top = label.isEmpty() ? (height() - kIconSize) / 2 : 0;
    p.drawPixmap((width() - kIconSize) / 2, top, MainSymbols::pixmap(kind, kIconSize, color, devicePixelRatioF()));
    if (label.isEmpty()) return;
    QFont font = p.font();
    font.setPixelSize(kTextPx);
    p.setFont(font);
    p.setPen(color);
    p.drawText(QRect(0, kIconSize, width(), height() - kIconSize), Qt::AlignHCenter | Qt::AlignTop, label);
}

} // namespace velorin
