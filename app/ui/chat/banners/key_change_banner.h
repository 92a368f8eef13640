#pragma once

#include "l10n/app_localizations.h"

#include <QWidget>

#include <functional>

class QLabel;

namespace velorin {

class Typography;

// The strip that asks the user to check the partner's safety number after
// it changed. A tap runs `onTap` (the chat screen shows the safety-number
// dialog and hides the strip once the numbers are confirmed).
class KeyChangeBanner : public QWidget {
    Q_OBJECT
public:
    static constexpr QRgb kBackground = 0xFFB71C1C;
    static constexpr QRgb kWarning = 0xFFFF9800;

    KeyChangeBanner(Typography &typography, const AppLocalizations &strings, QWidget *parent = nullptr);

    std::function<void()> onTap;

    QString text() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QLabel *m_text;
};

} // namespace velorin
