#include "ui/components/dialogs/alert_dialog.h"

#include "ui/components/overlay.h"
#include "ui/components/overlay_host.h"
#include "ui/theme/typography.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace velorin {

namespace {
constexpr int kPadding = 24;
constexpr int kGap = 16;
} // namespace

Overlay *AlertDialog::show(OverlayHost &overlays, Typography &typography, const QString &title, const QString &text,
                           QList<Button> buttons, bool dismissibleByScrim) {
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("alertDialog"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    column->setSpacing(kGap);
    auto *heading = new QLabel(title, content);
    heading->setObjectName(QStringLiteral("alertDialogTitle"));
    heading->setWordWrap(true);
    typography.apply(heading, Typography::kTitleLarge);
    column->addWidget(heading);
    auto *body = new QLabel(text, content);
    body->setObjectName(QStringLiteral("alertDialogText"));
    body->setWordWrap(true);
    typography.apply(body, Typography::kBodyMedium);
    column->addWidget(body);
    auto *row = new QHBoxLayout;
    row->addStretch();
    column->addLayout(row);

    Overlay *overlay = overlays.showDialog(content);
    overlay->setBarrierDismissible(dismissibleByScrim);
    QPointer<Overlay> shown(overlay);
    for (const Button &button : buttons) {
        auto *press = new QPushButton(button.label, content);
        if (!button.highlighted) press->setProperty("variant", QStringLiteral("text"));
        press->setCursor(Qt::PointingHandCursor);
        QObject::connect(press, &QPushButton::clicked, content, [shown, onPressed = button.onPressed] {
            if (shown) shown->dismiss();
            if (onPressed) onPressed();
        });
        row->addWidget(press);
    }
    return overlay;
}

} // namespace velorin
