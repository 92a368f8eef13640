/*
 * Shows a bottom sheet with reactions on top and a button for each action a message offers, then
 * waits until it is closed. rowsOf() turns the options into rows, and the coroutine turns the rows
 * into buttons. Choosing a reaction or a row both dismisses the sheet and runs the matching
 * callback from the options.
 */
#include "ui/components/message_action_sheet.h"

#include "ui/components/divider_line.h"
#include "ui/components/overlay_closed.h"
#include "ui/components/overlay_host.h"
#include "ui/components/reactions_popup.h"
#include "ui/theme/theme_constants.h"

#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace velorin {

namespace {

constexpr int kBottomRoom = 8;

// One action of the sheet. The colour is more than looks: a row in kErrorColor also gets a divider
// above it.
struct Row {
    QString icon;
    QString text;
    std::function<void()> onTap;
    QColor color = Qt::white;
    bool bold = false;
};

QPushButton *rowButton(const Row &row, QWidget *parent) {
    auto *button = new QPushButton(row.icon + QStringLiteral("   ") + row.text, parent);
    button->setObjectName(QStringLiteral("sheetRow"));
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; text-align: left;"
                                         " padding: 14px 16px; border-radius: 0; font-weight: %2; }"
                                         "QPushButton:hover { background: %3; }")
                              .arg(row.color.name(), row.bold ? QStringLiteral("bold") : QStringLiteral("normal"),
                                   cssColor(kHoverFill)));
    return button;
}

// The order here is the order on the sheet. Reply is always there and editing depends on canEdit,
// not on its callback; each other row appears only when its callback is set.
QList<Row> rowsOf(const MessageActionSheetOptions &options, const AppLocalizations &strings) {
    QList<Row> rows;
    rows.append({QStringLiteral("\u21A9"), strings.tr2(QStringLiteral("Reply"), QStringLiteral("Odpovědět")),
                 options.onReply});
    if (options.onDeleteForEveryone)
        rows.append({QStringLiteral("\u2716"),
                     strings.tr2(QStringLiteral("Delete for everyone"), QStringLiteral("Smazat pro všechny")),
                     options.onDeleteForEveryone, QColor::fromRgba(kErrorColor), true});
    if (options.canEdit)
        rows.append({QStringLiteral("\u270E"), strings.tr2(QStringLiteral("Edit message"), QStringLiteral("Upravit zprávu")),
                     options.onEdit, QColor::fromRgba(kSuccessColor)});
    if (options.onSavePhoto)
        rows.append({QStringLiteral("\u2913"),
                     strings.tr2(QStringLiteral("Save photo to gallery"), QStringLiteral("Uložit fotku do galerie")),
                     options.onSavePhoto});
    if (options.onAddToCalendar)
        rows.append({QStringLiteral("\u25A6"),
                     strings.tr2(QStringLiteral("Add to calendar"), QStringLiteral("Přidat do kalendáře")),
                     options.onAddToCalendar});
    // One callback serves both directions; isPinned picks just the icon and the text.
    if (options.onTogglePin)
        rows.append(options.isPinned
                        ? Row{QStringLiteral("\u2298"),
                              strings.tr2(QStringLiteral("Unpin the message"), QStringLiteral("Odepnout zprávu")),
                              options.onTogglePin}
                        : Row{QStringLiteral("\u25C9"),
                              strings.tr2(QStringLiteral("Pin the message"), QStringLiteral("Připnout zprávu")),
                              options.onTogglePin});
    return rows;
}

} // namespace

// The options, preferences and strings are taken by value, so the coroutine keeps its own while it
// is suspended; references could dangle by then.
QCoro::Task<> showMessageActionSheet(OverlayHost *overlays, MessageActionSheetOptions options,
                                     std::shared_ptr<Preferences> preferences, AppLocalizations strings) {
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("messageActionSheet"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, kBottomRoom);
    column->setSpacing(0);
    auto *reactions = new ReactionsPopup(std::move(preferences), strings, content);
    column->addWidget(reactions);
    // The content is complete before the sheet shows it.
    auto sheet = std::make_shared<QPointer<Overlay>>();
    // The handlers are connected before the overlay exists, so they share a holder that is filled
    // further down. Its QPointer turns null when the overlay is deleted, which makes a late close
    // do nothing.
    auto close = [sheet] {
        if (*sheet) (*sheet)->dismiss();
    };
    QObject::connect(reactions, &ReactionsPopup::reacted, content,
                     [onReact = options.onReact, close](const QString &emoji) {
                         // The callback may be unset, and calling an empty std::function would
                         // throw; the sheet closes either way.
                         if (onReact) onReact(emoji);
                         close();
                     });
    const QList<Row> rows = rowsOf(options, strings);
    // The first divider parts the reactions from the rows: with Reply, Delete and Edit, lines
    // stand above Reply and above Delete.
    for (qsizetype i = 0; i < rows.size(); ++i) {
        // The delete row has a divider of its own above it.
        if (i == 0 || rows[i].color == QColor::fromRgba(kErrorColor)) column->addWidget(dividerLine(content));
        auto *button = rowButton(rows[i], content);
        QObject::connect(button, &QPushButton::clicked, content, [onTap = rows[i].onTap, close] {
            // The sheet is told to close before the action runs, the reverse of a reaction, so
            // whatever the action opens comes after the dismissal has begun.
            close();
            if (onTap) onTap();
        });
        column->addWidget(button);
    }
    *sheet = overlays->showBottomSheet(content);
    QPointer<Overlay> shown = *sheet;
    // The task ends after this wait, so a caller that awaits it goes on once the sheet has closed.
    co_await overlayClosed(shown);
}

} // namespace velorin
