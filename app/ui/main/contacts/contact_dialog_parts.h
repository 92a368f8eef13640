#pragma once

#include "l10n/app_localizations.h"
#include "ui/theme/theme_constants.h"

#include <QColor>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <string_view>

class QHBoxLayout;
class QLabel;
class QListWidget;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace velorin {

struct Contact;
class Overlay;
class OverlayHost;
class Typography;

// The pieces the contact dialogs and sheets are made of.
namespace contact_ui {

// A dialog's or sheet's content: a white title (none when empty) over a body
// column, and a row of actions at the end (right-aligned) when `withActions`.
struct Parts {
    QWidget *content;
    QVBoxLayout *body;
    QHBoxLayout *actions;
};
Parts build(const QString &title, double titlePx, Typography &typography, bool withActions);

// A text button in `colour`, and the filled button of a dialog's main action.
QPushButton *textButton(const QString &text, QRgb colour, QWidget *parent);
QPushButton *filledButton(const QString &text, QWidget *parent, QRgb fill = kPrimaryColor);
// A round button showing only the Material icon `icon` in `colour`.
QPushButton *iconButton(std::string_view icon, QRgb colour, QWidget *parent);
// A label showing the Material icon `icon` in `colour`.
QLabel *iconLabel(std::string_view icon, QColor colour, QWidget *parent);
// A full-width row of a sheet: the Material icon `icon` and a label, both in `colour`.
QPushButton *sheetRow(std::string_view icon, const QString &text, QRgb colour, QWidget *parent);
// A grey line of text.
QLabel *greyText(const QString &text, QWidget *parent);
// The contacts to choose from, a click anywhere on a row ticking or
// unticking it. `ticked` holds the phones in the order they were ticked;
// `changed` runs after every tick.
QListWidget *tickList(const QList<Contact> &candidates, std::shared_ptr<QStringList> ticked,
                      std::function<void()> changed, QWidget *parent);

// Runs `action` (true: its frame left now) and, when its frame has to wait
// for the connection, says so in a snackbar.
QCoro::Task<void> tellWhenQueued(QCoro::Task<bool> action, QPointer<OverlayHost> overlays,
                                 AppLocalizations strings);

} // namespace contact_ui

} // namespace velorin
