#pragma once

#include <QWidget>

class QVariantAnimation;

namespace velorin {

class AppLocalizations;
class WebSocketEventStreams;

// Whether the AI service is reachable: "online" in green, pulsing between
// 40 % and 100 % opacity, or "offline" in grey without pulsing, after an
// 8 px dot of the same colour where asked. Starts from the last value the
// server sent and follows every later one while shown.
class AiOnlineIndicator : public QWidget {
    Q_OBJECT
public:
    // `events` outlives the indicator.
    AiOnlineIndicator(WebSocketEventStreams &events, const AppLocalizations &strings, QWidget *parent = nullptr);

    bool isOnline() const { return m_online; }
    void setShowsDot(bool shows);
    QString text() const;
    // 0.4 + 0.6 × the pulse while online, else 1.
    double textOpacity() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_online;
    bool m_showsDot = false;
    QString m_onlineWord;
    QString m_offlineWord;
    QVariantAnimation *m_pulse;
};

} // namespace velorin
