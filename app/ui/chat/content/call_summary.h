#pragma once

#include "l10n/app_localizations.h"
#include "models/wire_text.h"
#include "ui/chat/content/slot_content.h"

#include <QDateTime>
#include <QString>

namespace velorin {

// The line a finished or missed call leaves in the chat: an icon, what
// happened and when, and for an answered call its duration below.
class CallSummary : public SlotContent {
public:
    CallSummary(WireText::CallSummary summary, QDateTime time, bool isMine, QColor textColor, double textScale,
                AppLocalizations strings);

    // "45s" below a minute, else "2m 5s": whole minutes, never hours.
    static QString duration(qint64 seconds);
    // "Call ended at 14:05", "Missed video call", …
    static QString line(const WireText::CallSummary &summary, const QDateTime &time, const AppLocalizations &strings);
    // The second line, none for a missed call.
    static std::optional<QString> durationLine(const WireText::CallSummary &summary, const AppLocalizations &strings);
    // Both lines as one, for places with a single line (a chat's preview in
    // the list): "Call ended at 14:05 · Duration: 2m 5s", "Missed call".
    static QString oneLine(const WireText::CallSummary &summary, const QDateTime &time, const AppLocalizations &strings);

    QSize layout(int maxWidth) override;
    void paint(QPainter &painter, const QRect &rect) const override;

private:
    QColor iconColor() const;

    WireText::CallSummary m_summary;
    QDateTime m_time;
    bool m_isMine;
    QColor m_textColor;
    double m_textScale;
    AppLocalizations m_strings;
};

} // namespace velorin
