#pragma once

#include "l10n/app_localizations.h"
#include "models/location_data.h"
#include "ui/chat/content/message_content_services.h"
#include "ui/chat/content/slot_content.h"

#include <QString>
#include <QUrl>

#include <memory>

namespace velorin {

// A shared location in a bubble: the static map around the point, "Shared
// location" with the address (or the coordinates) and the hint that a tap
// opens the place in the maps web page.
class LocationContent : public SlotContent {
public:
    static constexpr int kMapHeight = 140;

    LocationContent(LocationData location, QColor textColor, double textScale,
                    std::shared_ptr<const MessageContentServices> services);

    // The shortest decimal that reads back as the same number, never in
    // exponent form; an integral value keeps ".0" ("14.0", "50.08",
    // "0.0000001").
    static QString coordinate(double value);
    // The 450 × 250 map at zoom 15 with a marker at the point, under
    // "https://" and the static map host.
    static QString mapUrl(const QString &staticMapBase, const LocationData &location);
    static QUrl mapsPageUrl(const QString &mapsHost, const LocationData &location);
    // The address (what one line shows of it), or both coordinates with six
    // decimals.
    static QString addressLine(const LocationData &location);

    QSize layout(int maxWidth) override;
    void paint(QPainter &painter, const QRect &rect) const override;
    void tap(QPoint at, const BubbleActions &actions) const override;

private:
    void paintMap(QPainter &painter, const QRect &box) const;

    LocationData m_location;
    QColor m_textColor;
    double m_textScale;
    std::shared_ptr<const MessageContentServices> m_services;
    int m_titleHeight = 0;
    int m_lineHeight = 0;
    int m_hintHeight = 0;
};

} // namespace velorin
