/*
 * Builds the widgets that the contact dialogs and sheets are put together from, and reports an
 * action that had to be queued. Most builders take a parent, which owns the new widget; build()
 * instead returns a content widget without a parent, so the caller has to place it somewhere that
 * takes ownership. Icons are drawn in the colour asked for, and colours are written into style
 * sheets as text. The tick list shares its result with the caller through a shared list that its
 * signal handlers keep up to date.
 */
#include "ui/main/contacts/contact_dialog_parts.h"

#include "l10n/contact_texts.h"
#include "models/contact.h"
#include "ui/components/dialogs/dialog_title.h"
#include "ui/components/overlay.h"
#include "ui/components/overlay_host.h"
#include "ui/theme/material_icons.h"
#include "ui/theme/shown_text.h"
#include "ui/theme/theme_constants.h"
#include "ui/theme/typography.h"
#include "ui/theme/widget_colors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace velorin::contact_ui {

namespace {
constexpr int kSheetIconPx = 24;
} // namespace

// Both layouts in the result belong to `content` and go away with it. `actions` is null without
// `withActions`, so a caller must not add buttons then.
Parts build(const QString &title, double titlePx, Typography &typography, bool withActions) {
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    // `titlePx` counts only for a title without actions; with actions, dialogTitle() receives no
    // size from here.
    if (!title.isEmpty() && withActions) {
        column->addWidget(dialogTitle(title, typography, content));
    } else if (!title.isEmpty()) {
        auto *heading = new QLabel(title, content);
        // Titles name contacts and groups.
        heading->setTextFormat(Qt::PlainText);
        heading->setObjectName(QStringLiteral("dialogTitle"));
        heading->setStyleSheet(QStringLiteral("color: white; font-weight: bold"));
        typography.apply(heading, titlePx);
        column->addWidget(heading);
    }
    auto *body = new QVBoxLayout;
    body->setSpacing(8);
    // The stretch of 1 gives the body all spare height, which keeps the action row at the bottom
    // edge.
    column->addLayout(body, 1);
    QHBoxLayout *actions = nullptr;
    if (withActions) {
        actions = new QHBoxLayout;
        // The stretch has to go in before any button: what the caller appends later lands to its
        // right and is pushed to the edge.
        actions->addStretch();
        column->addLayout(actions);
    }
    return {content, body, actions};
}

QPushButton *textButton(const QString &text, QRgb colour, QWidget *parent) {
    auto *button = new QPushButton(text, parent);
    button->setCursor(Qt::PointingHandCursor);
    // QColor::name() gives #rrggbb without alpha, so 0x80FF0000 comes out as #ff0000: the label
    // colour is painted opaque whatever alpha the caller passes.
    button->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; color: %1;"
                                         " padding: 8px 12px; }"
                                         "QPushButton:hover { background: %2; }")
                              .arg(QColor::fromRgba(colour).name(), cssColor(kHoverFill)));
    return button;
}

QPushButton *filledButton(const QString &text, QWidget *parent, QRgb fill) {
    auto *button = new QPushButton(text, parent);
    button->setCursor(Qt::PointingHandCursor);
    // The disabled rule replaces `fill` as well, so a disabled button looks the same for any
    // colour: white at 31/255, about 12 %, under text at 97/255, about 38 %.
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none;"
                                         " border-radius: 18px; padding: 8px 20px; }"
                                         "QPushButton:disabled { background: rgba(255, 255, 255, 31);"
                                         " color: rgba(255, 255, 255, 97); }")
                              .arg(QColor::fromRgba(fill).name()));
    return button;
}

QPushButton *iconButton(std::string_view icon, QRgb colour, QWidget *parent) {
    auto *button = new QPushButton(parent);
    button->setCursor(Qt::PointingHandCursor);
    button->setIcon(MaterialIcons::icon(icon, kSheetIconPx, QColor::fromRgba(colour)));
    button->setIconSize(QSize(kSheetIconPx, kSheetIconPx));
    // The radius follows from the size: 24 px of icon and 8 px of padding on both sides make 40
    // px, and half of that, 20 px, gives a circle. Change one of them and the others have to
    // follow.
    button->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; border-radius: 20px;"
                                         " padding: 8px; min-height: 0px; }"
                                         "QPushButton:hover { background: %1; }")
                              .arg(cssColor(kHoverFill)));
    return button;
}

QLabel *iconLabel(std::string_view icon, QColor colour, QWidget *parent) {
    auto *label = new QLabel(parent);
    MaterialIcons::showIn(*label, icon, kSheetIconPx, colour);
    return label;
}

QPushButton *sheetRow(std::string_view icon, const QString &text, QRgb colour, QWidget *parent) {
    // A push button leaves only 4 px between its icon and text.
    auto *button = new QPushButton(QStringLiteral("   ") + text, parent);
    button->setObjectName(QStringLiteral("sheetRow"));
    button->setIcon(MaterialIcons::icon(icon, kSheetIconPx, QColor::fromRgba(colour)));
    button->setIconSize(QSize(kSheetIconPx, kSheetIconPx));
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; text-align: left;"
                                         " padding: 12px 8px; border: none; }"
                                         "QPushButton:hover { background: %2; }")
                              .arg(QColor::fromRgba(colour).name(), cssColor(kHoverFill)));
    return button;
}

QLabel *greyText(const QString &text, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    // Without this QLabel guesses the format, and text that looks like markup would be rendered
    // instead of shown as written.
    label->setTextFormat(Qt::PlainText);
    setTextColor(label, QColor::fromRgba(kMidGrey));
    label->setWordWrap(true);
    return label;
}

// `ticked` must not be null and `changed` must be callable, since every change of a row uses both.
// Rows start unticked whatever `ticked` already holds; it is written here but never read for the
// initial state.
QListWidget *tickList(const QList<Contact> &candidates, std::shared_ptr<QStringList> ticked,
                      std::function<void()> changed, QWidget *parent) {
    auto *list = new QListWidget(parent);
    list->setObjectName(QStringLiteral("candidates"));
    list->setFrameShape(QFrame::NoFrame);
    list->setStyleSheet(QStringLiteral("QListWidget { background: transparent; color: white; }"
                                       "QListWidget::item { padding: 6px; }"));
    for (const Contact &candidate : candidates) {
        // A contact without a name is listed by its phone. Passing `list` to the constructor adds
        // the row and gives the list ownership of it.
        auto *item = new QListWidgetItem(
            shown_text::oneLinePrefix(candidate.name.isEmpty() ? candidate.phone : candidate.name), list);
        // The phone identifies the row from here on; the visible text cannot, as it may be a name
        // or a shortened form.
        item->setData(Qt::UserRole, candidate.phone);
        // Not checkable by the view: a click anywhere on the row ticks it,
        // the box included, and the view would tick the box twice.
        item->setFlags(Qt::ItemIsEnabled);
        item->setCheckState(Qt::Unchecked);
    }
    // Only flips the box. Setting the state emits itemChanged, and the handler below does the
    // bookkeeping.
    QObject::connect(list, &QListWidget::itemClicked, list, [](QListWidgetItem *item) {
        item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    });
    // Connected after the rows are filled in, so that setting up their data, flags and state does
    // not run `changed`.
    QObject::connect(list, &QListWidget::itemChanged, list,
                     [ticked = std::move(ticked), changed = std::move(changed)](QListWidgetItem *item) {
                         const QString phone = item->data(Qt::UserRole).toString();
                         // Removing before appending keeps a phone in the list at most once and
                         // puts a new tick at the end: ticking A and B, then unticking and ticking
                         // A again, leaves B, A.
                         ticked->removeAll(phone);
                         if (item->checkState() == Qt::Checked) ticked->append(phone);
                         changed();
                     });
    return list;
}

// The arguments are taken by value because they live in the coroutine's frame, which can outlast
// the caller while `action` is awaited.
QCoro::Task<void> tellWhenQueued(QCoro::Task<bool> action, QPointer<OverlayHost> overlays,
                                 AppLocalizations strings) {
    auto sentNow = co_await std::move(action);
    // The host may have been destroyed during the wait; the QPointer is null then and the notice
    // is dropped.
    if (sentNow || !overlays) co_return;
    Snackbar notice;
    notice.text = contact_texts::kWillBeSentOnline.in(strings);
    overlays->showSnackbar(notice);
}

} // namespace velorin::contact_ui
