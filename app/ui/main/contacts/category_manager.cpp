/*
 * Shows the sheet that lists, adds, recolours and deletes categories, together with the two
 * dialogs it asks through. Changes go through a short-lived CategoryStore into the two settings,
 * and the settings' change signals rebuild the rows, so the handlers never edit the list
 * themselves. The dialogs are coroutines: button handlers write an answer into shared state and
 * dismiss the overlay, and the coroutine reads that answer once the overlay has closed. The sheet
 * can be destroyed while a dialog is open, so its coroutines check a QPointer to it after waiting.
 */
#include "ui/main/contacts/category_manager.h"

#include "composition/providers/ui_providers.h"
#include "core/utils/async.h"
#include "core/utils/text_editing_controller.h"
#include "data/repository/default_contact_repository.h"
#include "l10n/contact_texts.h"
#include "ui/components/bare_scroll_area.h"
#include "ui/components/custom_keyboard_text_field.h"
#include "ui/components/divider_line.h"
#include "ui/components/overlay_closed.h"
#include "ui/components/overlay_host.h"
#include "ui/main/contacts/category_store.h"
#include "ui/main/contacts/contact_dialog_parts.h"
#include "ui/main/contacts/contact_menu_entries.h"
#include "ui/theme/material_icons.h"
#include "ui/theme/theme_constants.h"
#include "ui/theme/typography.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace velorin {

using namespace contact_texts;

namespace {

constexpr const char *kTag = "[Velorin categories]";
constexpr int kDialogCircle = 32;
constexpr int kRowCircle = 24;
constexpr int kCircleIconPx = 20;

// A round colour swatch, with `icon` over it when one is given: white on a
// colour, grey on none.
QPushButton *circle(QColor fill, int diameter, std::string_view icon, QWidget *parent) {
    // A fill with zero alpha means "no colour": it gets the grey icon and a transparent
    // background. Other fills are written with name(), which leaves out the alpha.
    auto *button = new QPushButton(parent);
    if (!icon.empty()) {
        button->setIcon(MaterialIcons::icon(icon, kCircleIconPx, fill.alpha() == 0 ? QColor::fromRgba(kMidGrey) : Qt::white));
        button->setIconSize(QSize(kCircleIconPx, kCircleIconPx));
    }
    button->setFixedSize(diameter, diameter);
    button->setCursor(Qt::PointingHandCursor);
    // Half the diameter as radius makes the square a circle: 32 px gives a radius of 16. The
    // minimum and maximum sizes are set here too, so that style rules from elsewhere do not
    // stretch it.
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; border-radius: %2px; border: none;"
                                         " padding: 0; min-width: %3px; max-width: %3px; min-height: %3px;"
                                         " max-height: %3px; }")
                              .arg(fill.alpha() == 0 ? QStringLiteral("transparent") : fill.name())
                              .arg(diameter / 2)
                              .arg(diameter));
    return button;
}

} // namespace

QCoro::Task<ColourOutcome> pickColourDialog(ContactUiContext context, std::optional<qint64> current) {
    // Shared by the button handlers and this coroutine. It starts as unchanged, so closing the
    // dialog without choosing needs no handler of its own.
    auto outcome = std::make_shared<ColourOutcome>();
    // The handlers are connected before the overlay exists, so they share a pointer that is filled
    // in once the dialog is shown.
    auto dialog = std::make_shared<QPointer<Overlay>>();
    auto choose = [outcome, dialog](std::optional<QRgb> colour) {
        *outcome = {true, colour};
        // Dismissed only after the outcome is written, because closing is what lets the coroutine
        // go on and read it.
        if (*dialog) (*dialog)->dismiss();
    };
    auto parts = contact_ui::build(kCategoryColour.in(context.strings), Typography::kTitleLarge,
                                   *context.typography, true);
    parts.content->setObjectName(QStringLiteral("colourDialog"));
    auto *circles = new QHBoxLayout;
    circles->setSpacing(8);
    auto *none = circle(Qt::transparent, kDialogCircle, "block", parts.content);
    none->setObjectName(QStringLiteral("noColour"));
    QObject::connect(none, &QPushButton::clicked, parts.content, [choose] { choose(std::nullopt); });
    circles->addWidget(none);
    for (const QRgb colour : kCategoryPalette) {
        // The setting holds colours as qint64, and a QRgb is unsigned, so widening keeps it
        // positive: 0xFF0D47A1 becomes 4279060385. A current colour that is not in the palette
        // ticks no circle.
        const bool isCurrent = current && *current == qint64(colour);
        auto *button = circle(QColor::fromRgba(colour), kDialogCircle, isCurrent ? "check" : "", parts.content);
        button->setObjectName(QStringLiteral("paletteCircle"));
        QObject::connect(button, &QPushButton::clicked, parts.content, [choose, colour] { choose(colour); });
        circles->addWidget(button);
    }
    circles->addStretch();
    parts.body->addLayout(circles);
    auto *cancel = contact_ui::textButton(kCancel.in(context.strings), kMidGrey, parts.content);
    parts.actions->addWidget(cancel);
    *dialog = context.overlays->showDialog(parts.content);
    QObject::connect(cancel, &QPushButton::clicked, *dialog, &Overlay::dismiss);
    co_await overlayClosed(*dialog);
    auto result = *outcome;
    co_return result;
}

QCoro::Task<bool> confirmDeleteCategory(ContactUiContext context, QString name) {
    // Starts as false, so Cancel only has to dismiss; the delete button alone sets it to true,
    // before it closes the dialog.
    auto confirmed = std::make_shared<bool>(false);
    auto parts = contact_ui::build(kDeleteCategoryTitle.in(context.strings), Typography::kTitleLarge,
                                   *context.typography, true);
    parts.content->setObjectName(QStringLiteral("deleteCategoryDialog"));
    auto *body = new QLabel(kDeleteCategoryBody.in(context.strings).arg(name), parts.content);
    body->setWordWrap(true);
    body->setStyleSheet(QStringLiteral("color: white"));
    parts.body->addWidget(body);
    auto *cancel = contact_ui::textButton(kCancel.in(context.strings), kMidGrey, parts.content);
    auto *remove = contact_ui::textButton(kDelete.in(context.strings), kAlertRed, parts.content);
    parts.actions->addWidget(cancel);
    parts.actions->addWidget(remove);
    QPointer<Overlay> dialog = context.overlays->showDialog(parts.content);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &Overlay::dismiss);
    QObject::connect(remove, &QPushButton::clicked, dialog, [confirmed, dialog] {
        *confirmed = true;
        if (dialog) dialog->dismiss();
    });
    co_await overlayClosed(dialog);
    co_return *confirmed;
}

CategoryManagerSheet::CategoryManagerSheet(ContactUiContext context,
                                           std::shared_ptr<DefaultContactRepository> contacts, QWidget *parent)
    : QWidget(parent), m_context(std::move(context)), m_contacts(std::move(contacts)),
      m_controller(new TextEditingController(QString(), this)) {
    setObjectName(QStringLiteral("categoryManager"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto *title = new QLabel(kManageCategories.in(m_context.strings), this);
    title->setStyleSheet(QStringLiteral("color: white; font-weight: bold"));
    m_context.typography->apply(title, Typography::kTitleMedium + 2);
    column->addWidget(title);

    auto *inner = new QWidget;
    m_rows = new QVBoxLayout(inner);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    m_list = bareScrollArea(inner, Qt::Vertical, this);
    m_list->setMaximumHeight(kListMaxHeight);
    column->addWidget(m_list);

    column->addWidget(dividerLine(this));
    auto *caption = contact_ui::greyText(kNewCategory.in(m_context.strings), this);
    column->addWidget(caption);
    auto *entry = new QHBoxLayout;
    auto *field = m_context.textField(m_controller, kCategoryHint.in(m_context.strings), this);
    field->setObjectName(QStringLiteral("newCategoryField"));
    entry->addWidget(field, 1);
    auto *add = contact_ui::iconButton("add_circle_outline", kLightBlue, this);
    add->setObjectName(QStringLiteral("addCategory"));
    entry->addWidget(add);
    column->addLayout(entry);
    connect(add, &QPushButton::clicked, this, &CategoryManagerSheet::addCategory);
    connect(field, &CustomKeyboardTextField::submitted, this, &CategoryManagerSheet::addCategory);

    // Either setting can change what a row shows, so both lead to the same full rebuild. This also
    // covers changes made outside the sheet while it is open.
    connect(&m_context.settings->knownCategories(), &StateValueSignals::changed, this,
            &CategoryManagerSheet::showCategories);
    connect(&m_context.settings->categoryColors(), &StateValueSignals::changed, this,
            &CategoryManagerSheet::showCategories);
    // The signals report later changes only, so the first rows are built by hand.
    showCategories();
}

// A blank or already known name is refused by the store, and its text then stays in the field for
// the user to edit.
void CategoryManagerSheet::addCategory() {
    // The store's write is visible at once, so the field empties right after it.
    if (CategoryStore(*m_context.settings).add(m_controller->text())) m_controller->setText(QString());
}

// Empties the layout and builds it again from the current settings, then fits the list's height to
// the result. It runs at construction and after each change of either setting.
void CategoryManagerSheet::showCategories() {
    // A row may be the sender of what changed the list: it goes later.
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            // Unparenting takes the old row out of the sheet's widget tree at once, while the
            // object itself lives until the event loop deletes it.
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        // takeAt() hands the layout item to the caller, so it must be deleted here. The stretch
        // from the last rebuild has no widget, and for it this is the only cleanup.
        delete item;
    }
    const QStringList names = m_context.settings->knownCategories().get();
    if (names.isEmpty()) {
        auto *empty = contact_ui::greyText(kNoCategoriesYet.in(m_context.strings), nullptr);
        empty->setObjectName(QStringLiteral("noCategories"));
        m_rows->addWidget(empty);
        // A hidden widget does not count in the layout's size hint, so without this the list could
        // be measured too short for its text.
        empty->show();
    }
    const CategoryStore store(*m_context.settings);
    for (const QString &name : names) {
        auto *row = new QWidget;
        row->setObjectName(QStringLiteral("categoryRow"));
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(4, 6, 4, 6);
        // The swatch carries no icon; a category without a colour still shows as a grey circle,
        // because listColour() falls back to grey.
        auto *colour = circle(store.listColour(name), kRowCircle, "", row);
        colour->setObjectName(QStringLiteral("categoryColour"));
        // The name is captured by value, because the row and its label may be replaced while the
        // dialog is open.
        connect(colour, &QPushButton::clicked, this, [this, name] { detach(changeColour(name), kTag); });
        line->addWidget(colour);
        auto *label = new QLabel(name, row);
        label->setObjectName(QStringLiteral("categoryName"));
        label->setStyleSheet(QStringLiteral("color: white"));
        line->addWidget(label, 1);
        auto *remove = contact_ui::iconButton("delete", kMidGrey, row);
        remove->setObjectName(QStringLiteral("deleteCategory"));
        connect(remove, &QPushButton::clicked, this, [this, name] { detach(deleteCategory(name), kTag); });
        line->addWidget(remove);
        m_rows->addWidget(row);
        // Shown now, so that the height below counts it.
        row->show();
    }
    // The stretch takes up spare height, so the rows stay at the top. The height set next is the
    // smaller of the rows' hint and the limit: rows of 90 px give 90, rows of 400 px give 260.
    m_rows->addStretch();
    // The list is as tall as its rows, up to its limit, then it scrolls.
    m_list->setFixedHeight(std::min(kListMaxHeight, m_rows->sizeHint().height()));
}

// Asks for a colour with the present one ticked, then saves the answer. Nothing is written when
// the dialog ends unchanged.
QCoro::Task<void> CategoryManagerSheet::changeColour(QString name) {
    QPointer self(this);
    // This reference into the setting is used only before the first wait; the value is copied into
    // `current`, since the map may be replaced while the dialog is open.
    const auto &colours = m_context.settings->categoryColors().get();
    const auto found = colours.constFind(name);
    std::optional<qint64> current;
    if (found != colours.cend()) current = found.value();
    // The dialog gets its own copy, so it does not rely on this sheet's member, and m_context
    // stays usable for the save below.
    auto context = m_context;
    auto picking = pickColourDialog(std::move(context), std::move(current));
    auto outcome = co_await std::move(picking);
    // The sheet may have been deleted during the wait, so `self` is tested before any member is
    // touched.
    if (!self || !outcome.changed) co_return;
    // An empty colour here is the choice of "no colour", and it removes the stored entry.
    CategoryStore(*m_context.settings).saveColour(name, outcome.colour);
}

QCoro::Task<void> CategoryManagerSheet::deleteCategory(QString name) {
    QPointer self(this);
    auto context = m_context;
    // The name is passed as a copy, because it is needed again once the user has confirmed.
    auto confirmed = co_await confirmDeleteCategory(std::move(context), name);
    if (!self || !confirmed) co_return;
    // remove() takes the repository by reference and suspends, so a shared pointer in this
    // coroutine's frame keeps it alive even if the sheet goes first.
    auto contacts = m_contacts;
    CategoryStore store(*m_context.settings);
    co_await store.remove(name, *contacts);
}

QCoro::Task<void> showManageCategoriesDialog(ContactUiContext context,
                                             std::shared_ptr<DefaultContactRepository> contacts) {
    // Read before the context is moved into the sheet, because the moved-from context should not
    // be used afterwards.
    auto overlays = context.overlays;
    auto *sheet = new CategoryManagerSheet(std::move(context), std::move(contacts));
    QPointer<Overlay> shown = overlays->showBottomSheet(sheet);
    co_await overlayClosed(shown);
}

} // namespace velorin
