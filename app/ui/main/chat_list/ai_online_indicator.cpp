/*
 * Paints a word for the AI's online state, with an optional dot before it. The status signal
 * switches m_online and an endless animation supplies the pulse; both merely ask for a repaint,
 * and paintEvent then reads the word and its opacity from text() and textOpacity(). The animation
 * also runs while offline, where its ticks are ignored, so going online joins the pulse wherever
 * it happens to be.
 */
#include "ui/main/chat_list/ai_online_indicator.h"

#include "infra/websocket/websocket_event_streams.h"
#include "l10n/main_screen_texts.h"
#include "ui/theme/theme_constants.h"

#include <QFontMetrics>
#include <QPainter>
#include <QVariantAnimation>

namespace velorin {

namespace {
constexpr int kTextPx = 11;
constexpr int kHalfPulseMs = 1000;
constexpr int kDot = 8;
constexpr int kDotGap = 6;
} // namespace

AiOnlineIndicator::AiOnlineIndicator(WebSocketEventStreams &events, const AppLocalizations &strings, QWidget *parent)
    : QWidget(parent), m_online(events.aiOnline()), m_onlineWord(main_texts::kOnline.in(strings)),
      m_offlineWord(main_texts::kOffline.in(strings)), m_pulse(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("aiOnlineIndicator"));
    m_pulse->setDuration(2 * kHalfPulseMs);
    // One loop goes from 0 up to 1 and back within 2000 ms, so it ends where it starts and repeats
    // without a jump.
    m_pulse->setKeyValueAt(0, 0.0);
    m_pulse->setKeyValueAt(0.5, 1.0);
    m_pulse->setKeyValueAt(1, 0.0);
    m_pulse->setLoopCount(-1);
    m_pulse->start();
    connect(m_pulse, &QVariantAnimation::valueChanged, this, [this] {
        if (m_online) update();
    });
    connect(&events, &WebSocketEventStreams::aiStatusUpdates, this, [this](bool online) {
        m_online = online;
        update();
    });
}

void AiOnlineIndicator::setShowsDot(bool shows) {
    m_showsDot = shows;
    // The dot changes sizeHint by 8 + 6 = 14 px, which the layout has to be told about.
    updateGeometry();
    update();
}

QString AiOnlineIndicator::text() const {
    return m_online ? m_onlineWord : m_offlineWord;
}

double AiOnlineIndicator::textOpacity() const {
    return m_online ? 0.4 + 0.6 * m_pulse->currentValue().toDouble() : 1.0;
}

// Takes the wider of the two words, so a status change does not move the neighbours. The font size
// must match the one paintEvent uses.
QSize AiOnlineIndicator::sizeHint() const {
    QFont font = this->font();
    font.setPixelSize(kTextPx);
    const QFontMetrics metrics(font);
    return {std::max(metrics.horizontalAdvance(m_onlineWord), metrics.horizontalAdvance(m_offlineWord)) + 4 +
                (m_showsDot ? kDot + kDotGap : 0),
            metrics.height()};
}

void AiOnlineIndicator::paintEvent(QPaintEvent *) {
    QPainter p(this);
    QFont font = p.font();
    font.setPixelSize(kTextPx);
    p.setFont(font);
    const QColor colour = m_online ? QColor::fromRgba(kSuccessColor) : QColor::fromRgba(kMidGrey);
    QRect textArea = rect();
    if (m_showsDot) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawEllipse(QRectF(0, (height() - kDot) / 2.0, kDot, kDot));
        textArea.setLeft(kDot + kDotGap);
    }
    // Set only after the dot is drawn: the word pulses while the dot stays at full strength.
    p.setOpacity(textOpacity());
    p.setPen(colour);
    p.drawText(textArea, Qt::AlignCenter, text());
}

} // namespace velorin
