#pragma once

#include "infra/websocket/websocket_events.h"
#include "l10n/app_localizations.h"

#include <QWidget>

namespace velorin {

class WebSocketEventStreams;

// The connection's traffic in the main header: a green arrow down with the
// size of the last frame received while downloading (also when uploading at
// the same time), else a red arrow up with the size of the last frame sent,
// else a dim sync symbol and no text.
class DataTrafficIndicator : public QWidget {
    Q_OBJECT
public:
    // `events` outlives the indicator.
    DataTrafficIndicator(WebSocketEventStreams &events, const AppLocalizations &strings, QWidget *parent = nullptr);

    const TrafficUpdate &shown() const { return m_shown; }
    // "12kb/s"; empty while idle.
    static QString text(const TrafficUpdate &update, const AppLocalizations &strings);
    QString text() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    TrafficUpdate m_shown;
    AppLocalizations m_strings;
};

} // namespace velorin
