/*
 * Runs the conversation's modal dialogs as coroutines that build their widgets, show them in the
 * overlay host and resume once the overlay has closed. Answers travel through a shared optional
 * that the dialog's handlers fill. The event and poll dialogs keep a shared draft instead: their
 * widgets write to it and are redrawn from it, and the create button asks it for a message, sends
 * that detached and closes. A ChatDialogContext has to be filled first; if its overlay host is
 * gone, a call ends without a dialog.
 */
#include "ui/chat/dialogs/chat_dialog_helper.h"

#include "composition/providers/providers.h"
#include "core/utils/async.h"
#include "core/utils/log.h"
#include "core/utils/text_editing_controller.h"
#include "data/repository/default_message_repository.h"
#include "l10n/app_strings.h"
#include "l10n/chat_dialog_texts.h"
#include "state/session_notifier.h"
#include "ui/chat/dialogs/chat_dialog_drafts.h"
#include "ui/theme/material_icons.h"
#include "ui/components/bare_scroll_area.h"
#include "ui/components/custom_keyboard_text_field.h"
#include "ui/components/dialogs/alert_dialog.h"
#include "ui/components/dialogs/safety_number_dialog.h"
#include "ui/components/overlay.h"
#include "ui/components/overlay_closed.h"
#include "ui/components/overlay_host.h"
#include "ui/theme/theme_constants.h"
#include "ui/theme/typography.h"
#include "ui/theme/widget_colors.h"
#include "velorin_app.h"

#include <QCalendarWidget>
#include <QCoreApplication>
#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTextCharFormat>
#include <QVBoxLayout>

#include <memory>

namespace velorin {

namespace {

// Passed to both the log line and the detached send of a poll, so they carry the same tag.
constexpr const char *kPollTag = "[Velorin Poll]";
constexpr int kChipGap = 8;
// Also decides the width of the day chips' rows: 320 - 2 * 24 leaves 272 pixels between the
// margins.
constexpr int kContentMargin = 24;
constexpr int kMaxBodyHeight = 440;

using namespace chat_dialog_texts;

// The dialogs of the conversation lie on the raised dark surface.
void paintRaised(Overlay *overlay) {
    // The property selector keeps the colour and radius on the overlay's own frame; a sheet
    // without a selector would pass them on to the widgets inside. The overlay is used unchecked,
    // so callers pass it right after showing it.
    overlay->frame()->setStyleSheet(QStringLiteral("QFrame[overlay=\"dialog\"] { background-color: %1;"
                                                   " border-radius: %2px; }")
                                        .arg(cssColor(ChatDialogHelper::kBackground))
                                        .arg(kDialogRadius));
}

// Bold is chosen per question: leaving a group uses it, deleting a message does not.
QPushButton *redButton(AlertDialog *dialog, const QString &label, bool bold) {
    QPushButton *button = dialog->addTextButton(label);
    button->setStyleSheet(QStringLiteral("QPushButton { color: %1; font-weight: %2; }")
                              .arg(cssColor(kAlertRed))
                              .arg(bold ? QStringLiteral("bold") : QStringLiteral("normal")));
    return button;
}

// A question with "Cancel" and one red action: true for the action, false
// for "Cancel", none when closed otherwise.
QCoro::Task<std::optional<bool>> confirm(ChatDialogContext context, QString title, QString text, QString action,
                                         bool boldAction) {
    // The host is held by a QPointer, which turns null when the host is destroyed, so this check
    // comes before anything is built.
    if (!context.overlays) co_return std::nullopt;
    // Shared by this coroutine and both button handlers. It starts empty and stays so when the
    // dialog closes without a button, which is how the caller can tell that from "Cancel".
    auto answer = std::make_shared<std::optional<bool>>();
    auto *dialog = new AlertDialog(title, *context.typography);
    dialog->setObjectName(QStringLiteral("chatConfirmDialog"));
    dialog->addText(text, Typography::kBodyMedium, 0.7);
    QPushButton *cancel = dialog->addTextButton(kCancel.in(context.strings));
    cancel->setObjectName(QStringLiteral("cancelButton"));
    QPushButton *confirmButton = redButton(dialog, action, boldAction);
    confirmButton->setObjectName(QStringLiteral("confirmButton"));
    QObject::connect(cancel, &QPushButton::clicked, dialog, [dialog, answer] {
        *answer = false;
        // The answer is set first, because dismissing leads to the close this coroutine waits for,
        // and the answer is read right after it.
        dialog->dismiss();
    });
    QObject::connect(confirmButton, &QPushButton::clicked, dialog, [dialog, answer] {
        *answer = true;
        dialog->dismiss();
    });
    QPointer<Overlay> overlay = dialog->showIn(*context.overlays);
    paintRaised(overlay);
    co_await overlayClosed(overlay);
    auto result = *answer;
    co_return result;
}

// A dialog's frame: a title, a scrolling body and a row of actions.
struct DialogParts {
    QWidget *content;
    QVBoxLayout *body;
    QScrollArea *scroll;
    QHBoxLayout *actions;
};

// Builds the frame without showing it. The content is returned without a parent, and showDialog
// later receives it with the heading, scroll area and rows below it. Callers add their rows to the
// body and their buttons to the actions, then call fitScroll.
DialogParts dialogParts(const QString &title, Typography &typography) {
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(kContentMargin, kContentMargin, kContentMargin, 16);
    column->setSpacing(12);
    auto *heading = new QLabel(title, content);
    heading->setObjectName(QStringLiteral("dialogTitle"));
    // Titles name contacts and groups.
    heading->setTextFormat(Qt::PlainText);
    setTextColor(heading, Qt::white);
    typography.apply(heading, Typography::kTitleLarge);
    column->addWidget(heading);
    auto *inner = new QWidget;
    auto *body = new QVBoxLayout(inner);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(10);
    QScrollArea *scroll = bareScrollArea(inner, Qt::Vertical, content);
    // The stretch gives spare height to the scrolling body, so the title and buttons keep their
    // own height.
    column->addWidget(scroll, 1);
    auto *actions = new QHBoxLayout;
    // Placed before the buttons, the stretch pushes those added later to the far end of the row.
    actions->addStretch();
    column->addLayout(actions);
    return {content, body, scroll, actions};
}

// The body scrolls once it is taller than fits.
void fitScroll(QScrollArea *scroll) {
    // New rows take their style's sizes only once polished.
    scroll->widget()->ensurePolished();
    scroll->widget()->adjustSize();
    // A body 300 high gets a minimum of 300 and shows whole; one 700 high gets 440 and scrolls.
    // The value is worked out only here, so a change of rows needs another call.
    scroll->setMinimumHeight(std::min(scroll->widget()->sizeHint().height(), kMaxBodyHeight));
}

// Dereferences the context's settings and keyboard target, so both must be set before a dialog
// with fields is opened. Callers make the controller, which holds the text, a child of the same
// widget as the field.
CustomKeyboardTextField *textField(const ChatDialogContext &context, TextEditingController *controller,
                                   const QString &label, QWidget *parent) {
    auto *field = new CustomKeyboardTextField(controller, *context.settings, *context.keyboardTarget, parent);
    field->setPlaceholderText(label);
    field->setStyleSheet(QStringLiteral("color: white"));
    return field;
}

QPushButton *textButton(const QString &label, QWidget *parent) {
    auto *button = new QPushButton(label, parent);
    button->setProperty("variant", QStringLiteral("text"));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// The arguments are taken by value because the send can outlast the dialog that starts it: the
// coroutine frame keeps its own copies and a share of the repository. The payload's type picks the
// attachment at compile time, PollData for pollData and any other type for eventData.
template <typename Payload>
QCoro::Task<void> sendDialogMessage(std::shared_ptr<DefaultMessageRepository> messages, QString myPhone,
                                    QString text, QString roomId, Payload payload) {
    MessageAttachments attachments;
    if constexpr (std::is_same_v<Payload, PollData>)
        attachments.pollData = std::move(payload);
    else
        attachments.eventData = std::move(payload);
    co_await messages->sendMessage(std::move(myPhone), std::move(text), std::move(roomId), std::move(attachments));
}

// Lays chips out in rows of the given width, `kChipGap` apart.
class ChipRows : public QWidget {
public:
    explicit ChipRows(int width, QWidget *parent) : QWidget(parent), m_width(width) { setFixedWidth(width); }

    // Takes over the chips: those from the last call are deleted and the new ones become children.
    // Pass freshly made widgets each time, since a chip already held here would be deleted before
    // it is placed.
    void setChips(const QList<QWidget *> &chips) {
        qDeleteAll(m_chips);
        m_chips = chips;
        int x = 0;
        int y = 0;
        int rowHeight = 0;
        for (QWidget *chip : m_chips) {
            chip->setParent(this);
            const QSize size = chip->sizeHint();
            // A chip wraps only when another stands before it in the row, so one wider than the
            // row still gets its own row and no empty row appears. At 272 wide, chips of 80 start
            // at 0, 88 and 176; a fourth would end at 264 + 80 = 344 and wraps.
            if (x > 0 && x + size.width() > m_width) {
                x = 0;
                y += rowHeight + kChipGap;
                rowHeight = 0;
            }
            chip->setGeometry(QRect(QPoint(x, y), size));
            // A child added to a parent that is already visible stays hidden until it is shown.
            chip->show();
            x += size.width() + kChipGap;
            rowHeight = std::max(rowHeight, size.height());
        }
        // Here y is the top of the last row, so that row's height is added. Without chips the
        // widget shrinks to nothing and hides, which also takes its spacing out of the layout.
        setFixedHeight(m_chips.isEmpty() ? 0 : y + rowHeight);
        setVisible(!m_chips.isEmpty());
    }

private:
    int m_width;
    QList<QWidget *> m_chips;
};

// The chip is returned without a parent, since ChipRows adopts it in setChips. The callback runs
// when the remove button is pressed and has to be callable.
QWidget *dayChip(QDate day, std::function<void()> onRemove) {
    auto *chip = new QFrame;
    chip->setObjectName(QStringLiteral("dayChip"));
    chip->setStyleSheet(QStringLiteral("#dayChip { background: %1; border-radius: 8px; }").arg(cssColor(kPanelFill)));
    auto *row = new QHBoxLayout(chip);
    row->setContentsMargins(10, 4, 4, 4);
    row->setSpacing(4);
    auto *label = new QLabel(EventDraft::chipLabel(day), chip);
    setTextColor(label, Qt::white);
    row->addWidget(label);
    auto *remove = new QPushButton(chip);
    remove->setObjectName(QStringLiteral("removeDay"));
    remove->setProperty("variant", QStringLiteral("text"));
    remove->setFlat(true);
    remove->setFixedSize(20, 20);
    remove->setIcon(MaterialIcons::icon("close", 16, QColor::fromRgba(kMidGrey)));
    QObject::connect(remove, &QPushButton::clicked, chip, [onRemove = std::move(onRemove)] { onRemove(); });
    row->addWidget(remove);
    return chip;
}

void styleCalendar(QCalendarWidget *calendar) {
    // Qt shows week numbers in this column by default.
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    calendar->setGridVisible(false);
    calendar->setStyleSheet(
        QStringLiteral("QCalendarWidget QWidget { background-color: %1; color: white;"
                       " alternate-background-color: %1; }"
                       "QCalendarWidget QAbstractItemView:enabled { color: white; selection-background-color: %2;"
                       " selection-color: white; }"
                       "QCalendarWidget QAbstractItemView:disabled { color: rgba(255, 255, 255, 61); }"
                       "QCalendarWidget QToolButton { color: white; background: transparent; }")
            // The calendar's cursor must not look like a chosen day, which is blue.
            .arg(cssColor(ChatDialogHelper::kBackground), cssColor(kPanelFill)));
}

} // namespace

// The phone number and texts are read once, so an open dialog goes on with them even if the
// session or language changes. The repository and key manager are shared, but typography, settings
// and keyboard target are plain pointers that must outlive the dialogs opened with the context.
ChatDialogContext ChatDialogContext::of(Providers &providers, VelorinApp &root) {
    ChatDialogContext context;
    context.overlays = root.overlays();
    context.typography = root.typography();
    context.settings = providers.uiSettings().get();
    context.keyboardTarget = providers.customKeyboardTarget().get();
    context.strings = providers.platform().locale->strings();
    context.messages = providers.messageRepository();
    context.keys = providers.encryptionKeyManager();
    context.myPhone = providers.session()->state().get().phone;
    context.newOptionId = newUuidV4;
    return context;
}

QCoro::Task<std::optional<bool>> ChatDialogHelper::leaveGroup(ChatDialogContext context) {
    // Copied out before the move: the arguments of the call below are evaluated in no fixed order,
    // so reading context.strings there could find a context already moved from.
    const AppLocalizations strings = context.strings;
    auto answer = co_await confirm(std::move(context), kLeaveGroupTitle.in(strings), kLeaveGroupText.in(strings),
                                   kLeave.in(strings), true);
    co_return answer;
}

QCoro::Task<void> ChatDialogHelper::deleteMessage(ChatDialogContext context, Message message) {
    const AppLocalizations strings = context.strings;
    // The repository is needed after the dialog, when the context has been moved away.
    auto messages = context.messages;
    auto answer = co_await confirm(std::move(context), kDeleteMessageTitle.in(strings),
                                   kDeleteMessageText.in(strings), kDelete.in(strings), false);
    // An empty optional also differs from true, so closing the dialog without a button deletes
    // nothing, just as "Cancel" does.
    if (answer != true) co_return;
    co_await messages->sendDeleteRequest(message.roomId, message.id);
}

QCoro::Task<void> ChatDialogHelper::showCreateEventDialog(ChatDialogContext context, QString roomId) {
    if (!context.overlays) co_return;
    const AppLocalizations strings = context.strings;
    auto messages = context.messages;
    const QString myPhone = context.myPhone;
    // The range of days is fixed from the date at opening, and the calendar takes its limits from
    // the draft so that both agree on what can be chosen.
    auto draft = std::make_shared<EventDraft>(QDate::currentDate());

    DialogParts parts = dialogParts(kNewEvent.in(strings), *context.typography);
    QWidget *content = parts.content;
    content->setObjectName(QStringLiteral("eventDialog"));
    content->setFixedWidth(kEventDialogWidth);
    auto *title = new TextEditingController(QString(), content);
    auto *titleField = textField(context, title, kEventTitle.in(strings), content);
    titleField->setObjectName(QStringLiteral("eventTitle"));
    parts.body->addWidget(titleField);
    auto *caption = new QLabel(kPickDays.in(strings), content);
    setTextColor(caption, QColor::fromRgba(kMutedText));
    parts.body->addWidget(caption);
    auto *calendar = new QCalendarWidget(content);
    calendar->setObjectName(QStringLiteral("eventCalendar"));
    calendar->setMinimumDate(draft->firstDay());
    calendar->setMaximumDate(draft->lastDay());
    calendar->setSelectedDate(draft->firstDay());
    styleCalendar(calendar);
    parts.body->addWidget(calendar);
    auto *chips = new ChipRows(kEventDialogWidth - 2 * kContentMargin, content);
    chips->setObjectName(QStringLiteral("dayChips"));
    parts.body->addWidget(chips);

    // Shared so that the chips can call the function that made them. It captures itself only
    // weakly, since a strong capture would form a cycle and never be freed; the calendar and
    // create handlers hold it strongly and keep it alive while they are connected.
    auto redraw = std::make_shared<std::function<void()>>();
    *redraw = [draft, calendar, chips, scroll = parts.scroll, redraw = std::weak_ptr(redraw)] {
        // A null date clears all formats at once. Without this a day taken out of the draft would
        // keep its blue.
        calendar->setDateTextFormat(QDate(), QTextCharFormat());
        QTextCharFormat chosen;
        chosen.setBackground(QColor::fromRgba(kPrimaryColor));
        chosen.setForeground(Qt::white);
        QList<QWidget *> list;
        for (QDate day : draft->days()) {
            calendar->setDateTextFormat(day, chosen);
            // The chip carries its day and not a position, so it removes the right one however the
            // list has changed.
            list << dayChip(day, [draft, day, redraw] {
                draft->remove(day);
                if (auto again = redraw.lock()) (*again)();
            });
        }
        chips->setChips(list);
        // The chips may now fill more or fewer rows, so the body is measured again.
        fitScroll(scroll);
    };
    // The click only changes the draft, and the redraw then shows the result in both the calendar
    // and the chips. Clicking a chosen day takes it out again.
    QObject::connect(calendar, &QCalendarWidget::clicked, content, [draft, redraw](QDate day) {
        draft->toggle(day);
        (*redraw)();
    });
    (*redraw)();

    auto *cancel = textButton(kCancel.in(strings), content);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    auto *create = textButton(kCreate.in(strings), content);
    create->setObjectName(QStringLiteral("createButton"));
    parts.actions->addWidget(cancel);
    parts.actions->addWidget(create);
    fitScroll(parts.scroll);
    // The overlay may be destroyed before a handler uses it, and the QPointer then reads as null.
    QPointer<Overlay> dialog = context.overlays->showDialog(content);
    paintRaised(dialog);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &Overlay::dismiss);
    QObject::connect(create, &QPushButton::clicked, dialog,
                     [dialog, draft, title, strings, messages, myPhone, roomId, redraw] {
                         auto send = draft->toSend(title->text(), strings);
                         // With a blank title or no day chosen the press does nothing, and the
                         // dialog stays open with its entries.
                         if (!send) return;
                         // The send runs on its own with copies of the text and event, so the
                         // dialog closes without showing whether it worked.
                         detachHolding(messages,
                                       sendDialogMessage(messages, myPhone, send->text, roomId, send->event),
                                       "[Velorin event]");
                         if (dialog) dialog->dismiss();
                     });
    co_await overlayClosed(dialog);
}

QCoro::Task<void> ChatDialogHelper::showPollDialog(ChatDialogContext context, QString roomId) {
    if (!context.overlays) co_return;
    const AppLocalizations strings = context.strings;
    auto messages = context.messages;
    const QString myPhone = context.myPhone;
    auto draft = std::make_shared<PollDraft>();
    // Calling an empty std::function throws, so a context without newOptionId falls back to random
    // UUIDs.
    const auto newId = context.newOptionId ? context.newOptionId : std::function<QString()>(newUuidV4);

    DialogParts parts = dialogParts(kNewPoll.in(strings), *context.typography);
    QWidget *content = parts.content;
    content->setObjectName(QStringLiteral("pollDialog"));
    auto *question = new TextEditingController(QString(), content);
    auto *questionField = textField(context, question, kQuestion.in(strings), content);
    questionField->setObjectName(QStringLiteral("pollQuestion"));
    parts.body->addWidget(questionField);
    // The option rows get a holder of their own, so a rebuild can empty its layout without
    // touching the question field or the add button.
    auto *optionsHolder = new QWidget(content);
    auto *optionRows = new QVBoxLayout(optionsHolder);
    optionRows->setContentsMargins(0, 0, 0, 0);
    optionRows->setSpacing(8);
    parts.body->addWidget(optionsHolder);
    auto *add = textButton(kAddOption.in(strings), content);
    add->setObjectName(QStringLiteral("addOption"));
    add->setIcon(MaterialIcons::icon("add", 20, QColor::fromRgba(kLightBlue)));
    parts.body->addWidget(add, 0, Qt::AlignLeft);

    // Makes the rows anew from the draft, which is where the typed texts outlast a rebuild. Like
    // the event dialog's redraw, it captures itself weakly to avoid a cycle.
    auto rebuild = std::make_shared<std::function<void()>>();
    *rebuild = [context, strings, draft, optionsHolder, optionRows, parts, rebuild = std::weak_ptr(rebuild)] {
        // Taking an item out of the layout leaves its widget alone, so both are deleted here. A
        // row's controller, field and button are its children and go with it.
        while (QLayoutItem *item = optionRows->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        // With A, B and C, removing index 1 leaves A and C: C is rebuilt at index 1 with the
        // number 2, and as only two options are left, no row gets a remove button.
        for (int index = 0; index < draft->options().size(); ++index) {
            auto *row = new QWidget(optionsHolder);
            row->setObjectName(QStringLiteral("pollOption"));
            auto *line = new QHBoxLayout(row);
            line->setContentsMargins(0, 0, 0, 0);
            auto *text = new TextEditingController(draft->options().at(index), row);
            auto *field = textField(context, text, kOption.in(strings) + QString::number(index + 1), row);
            field->setObjectName(QStringLiteral("optionField"));
            // Each edit goes to the draft at once, or the next rebuild would lose it. The captured
            // index holds only until the options shift, which is why a removal is followed by a
            // rebuild.
            QObject::connect(text, &TextEditingController::changed, row,
                             [draft, index, text] { draft->setOption(index, text->text()); });
            line->addWidget(field, 1);
            if (draft->canRemove()) {
                auto *remove = new QPushButton(row);
                remove->setObjectName(QStringLiteral("removeOption"));
                remove->setProperty("variant", QStringLiteral("text"));
                remove->setFlat(true);
                remove->setFixedSize(32, 32);
                remove->setIcon(MaterialIcons::icon("remove_circle", 22, QColor::fromRgba(kAlertRed)));
                QObject::connect(remove, &QPushButton::clicked, row, [draft, index, rebuild] {
                    // What gets queued below is a weak reference, so if the function has been
                    // released by then, nothing runs.
                    draft->removeOption(index);
                    // Queued: the row that was pressed goes with the rebuild.
                    QMetaObject::invokeMethod(
                        qApp, [rebuild] { if (auto again = rebuild.lock()) (*again)(); }, Qt::QueuedConnection);
                });
                line->addWidget(remove);
            }
            optionRows->addWidget(row);
        }
        fitScroll(parts.scroll);
    };
    // The add button is not one of the rows, so the rebuild does not delete it and can run inside
    // its click.
    QObject::connect(add, &QPushButton::clicked, content, [draft, rebuild] {
        draft->addOption();
        (*rebuild)();
    });
    (*rebuild)();

    auto *cancel = textButton(kCancel.in(strings), content);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    auto *create = textButton(kCreate.in(strings), content);
    create->setObjectName(QStringLiteral("createButton"));
    parts.actions->addWidget(cancel);
    parts.actions->addWidget(create);
    QPointer<Overlay> dialog = context.overlays->showDialog(content);
    paintRaised(dialog);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &Overlay::dismiss);
    QObject::connect(create, &QPushButton::clicked, dialog,
                     [dialog, draft, question, strings, newId, messages, myPhone, roomId, rebuild] {
                         // Ids are made at this point and not when a field is added, so blank
                         // fields use none up.
                         auto send = draft->toSend(question->text(), strings, newId);
                         if (!send) return;
                         // Logs how many options there are, but not their text.
                         logTagged(kPollTag) << "creating a poll with" << send->poll.options.size() << "options";
                         detachHolding(messages,
                                       sendDialogMessage(messages, myPhone, send->text, roomId, send->poll), kPollTag);
                         if (dialog) dialog->dismiss();
                     });
    // The caller's wait covers the time the dialog is open, not the sending of the poll.
    co_await overlayClosed(dialog);
}

QCoro::Task<std::optional<bool>> ChatDialogHelper::showSafetyNumberDialog(ChatDialogContext context, QString phone,
                                                                          QString displayName) {
    if (!context.overlays) co_return std::nullopt;
    // Works as in confirm: it stays empty until the dialog reports a result, so closing it without
    // one returns none.
    auto answer = std::make_shared<std::optional<bool>>();
    // The callback holds the shared answer and not a reference to a local, so it stays valid
    // however long the dialog keeps it.
    QPointer<Overlay> dialog = SafetyNumberDialog::show(
        *context.overlays, SafetyNumberSource::of(context.keys, phone), displayName,
        context.strings, *context.typography, [answer](bool verified) { *answer = verified; });
    co_await overlayClosed(dialog);
    auto result = *answer;
    co_return result;
}

} // namespace velorin
