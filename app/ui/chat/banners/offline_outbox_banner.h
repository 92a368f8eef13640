#pragma once

#include "l10n/app_localizations.h"

#include <QWidget>

class QLabel;

namespace velorin {

class Typography;

// The strip that says media wait in the outbox for the connection, with
// the number of this chat's waiting tasks when there are two or more.
class OfflineOutboxBanner : public QWidget {
    Q_OBJECT
public:
    static constexpr QRgb kBackground = 0xFF0D47A1;

    OfflineOutboxBanner(Typography &typography, AppLocalizations strings, QWidget *parent = nullptr);

    // The text for a chat with `count` waiting tasks.
    static QString textFor(qsizetype count, const AppLocalizations &strings);
    void setCount(qsizetype count);
    QString text() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    AppLocalizations m_strings;
    QLabel *m_text;
};

} // namespace velorin
