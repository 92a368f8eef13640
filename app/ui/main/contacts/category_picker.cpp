/*
 * Lets the user pick one category, none, or a newly typed one, and completes with the answer when
 * the sheet closes. Taps and submits go through one `finish` function, which stores a PickResult
 * and dismisses the sheet; the coroutine then wakes, stores a new name through CategoryStore and
 * returns the choice. PaletteRow holds the optional colour for a typed name and redraws itself on
 * each tap. Nothing is written to the settings while the sheet is open.
 */
#include "ui/main/contacts/category_picker.h"

#include "composition/providers/ui_providers.h"
#include "core/utils/text_editing_controller.h"
#include "l10n/contact_texts.h"
#include "ui/components/custom_keyboard_text_field.h"
#include "ui/components/divider_line.h"
#include "ui/components/overlay_closed.h"
#include "ui/components/overlay_host.h"
#include "ui/main/contacts/category_store.h"
#include "ui/main/contacts/contact_dialog_parts.h"
#include "ui/main/contacts/contact_menu_entries.h"
#include "ui/main/contacts/tap_row.h"
#include "ui/theme/material_icons.h"
#include "ui/theme/theme_constants.h"
#include "ui/theme/typography.h"
#include "ui/theme/widget_colors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace velorin {

namespace {

constexpr std::string_view kBlock = "block";
constexpr std::string_view kLabel = "label";

// An empty name stands for "No category". The colour is filled only by a typed name, from the
// palette.
struct PickResult {
    std::optional<QString> name;
    std::optional<QRgb> colour;
};

TapRow *choiceRow(std::string_view symbol, QColor symbolColour, const QString &text, bool ticked, QWidget *parent) {
    auto *row = new TapRow(parent);
    row->setObjectName(QStringLiteral("categoryRow"));
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(8, 10, 8, 10);
    line->addWidget(contact_ui::iconLabel(symbol, symbolColour, row));
    line->addSpacing(8);
    auto *name = new QLabel(text, row);
    name->setObjectName(QStringLiteral("categoryName"));
    name->setStyleSheet(QStringLiteral("color: white"));
    line->addWidget(name, 1);
    if (ticked) {
        auto *check = contact_ui::iconLabel("check", QColor::fromRgba(kLightBlue), row);
        check->setObjectName(QStringLiteral("tick"));
        line->addWidget(check);
    }
    return row;
}

} // namespace

PaletteRow::PaletteRow(std::optional<QRgb> selected, int diameter, QWidget *parent)
    : QWidget(parent), m_selected(selected) {
    auto *line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    for (const QRgb colour : kCategoryPalette) {
        auto *circle = new QPushButton(this);
        circle->setObjectName(QStringLiteral("paletteCircle"));
        // The button carries its own colour, so showSelection() can restyle it without a second
        // list kept in step with the circles.
        circle->setProperty("colour", QVariant::fromValue(qint64(colour)));
        circle->setFixedSize(diameter, diameter);
        circle->setCursor(Qt::PointingHandCursor);
        connect(circle, &QPushButton::clicked, this, [this, colour] {
            // An empty selection compares unequal to every colour, so the first tap selects. A tap
            // on the selected circle resets it to none, and a tap on another one moves the
            // selection.
            m_selected = m_selected == colour ? std::nullopt : std::optional<QRgb>(colour);
            showSelection();
            Q_EMIT selectionChanged();
        });
        m_circles.append(circle);
        line->addWidget(circle);
    }
    line->addStretch();
    // Room for the ring of the selected circle.
    setFixedHeight(diameter + 4);
    showSelection();
}

// Restyles all circles rather than just the tapped one, because the circle selected before must
// also lose its ring and tick.
void PaletteRow::showSelection() {
    for (QPushButton *circle : std::as_const(m_circles)) {
        const QRgb colour = QRgb(circle->property("colour").toLongLong());
        const bool chosen = m_selected == colour;
        const int diameter = circle->width();
        // Two thirds of the diameter in whole pixels: a 28 px circle gets a tick of 28 * 2 / 3 =
        // 18 px.
        const int tick = diameter * 2 / 3;
        circle->setIcon(chosen ? MaterialIcons::icon("check", tick, Qt::white) : QIcon());
        circle->setIconSize(QSize(tick, tick));
        circle->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: %2px;"
                                             " border: %3; font-weight: bold; padding: 0; min-width: %4px;"
                                             " max-width: %4px; min-height: %4px; max-height: %4px; }")
                                  .arg(QColor::fromRgba(colour).name())
                                  .arg(diameter / 2)
                                  .arg(chosen ? QStringLiteral("2px solid white") : QStringLiteral("none"))
                                  .arg(diameter));
    }
}

QCoro::Task<std::optional<CategoryChoice>> showCategoryPicker(ContactUiContext context,
                                                              std::optional<QString> current) {
    using namespace contact_texts;
    // A reference into `context`, which is taken by value and so lives in the coroutine's frame
    // across the wait.
    const auto &strings = context.strings;
    UiSettings *settings = context.settings;
    // A snapshot taken at opening: categories added elsewhere while the sheet is open get no row
    // in it.
    const QStringList known = settings->knownCategories().get();
    CategoryStore store(*settings);

    // The nested optionals keep two answers apart: an empty outer one means the sheet closed
    // without a choice, while a PickResult with an empty name means "No category" was tapped.
    auto result = std::make_shared<std::optional<PickResult>>();
    // Filled in only when the sheet is shown at the end; the handlers built before that share this
    // pointer to reach it.
    auto sheet = std::make_shared<QPointer<Overlay>>();
    auto finish = [result, sheet](PickResult picked) {
        *result = std::move(picked);
        if (*sheet) (*sheet)->dismiss();
    };

    auto parts = contact_ui::build(kCategory.in(strings), Typography::kTitleMedium + 2, *context.typography, false);
    QWidget *content = parts.content;
    content->setObjectName(QStringLiteral("categoryPicker"));
    auto *none = choiceRow(kBlock, QColor::fromRgba(kMidGrey), kNoCategory.in(strings), !current, content);
    QObject::connect(none, &TapRow::clicked, content, [finish] { finish({}); });
    parts.body->addWidget(none);
    if (!known.isEmpty()) parts.body->addWidget(dividerLine(content));
    for (const QString &name : known) {
        // If `current` names a category that is not in the known list, no row is ticked, not even
        // "No category".
        auto *row = choiceRow(kLabel, store.listColour(name), name, current == name, content);
        // No colour is passed for a known category; its stored one stays as it is.
        QObject::connect(row, &TapRow::clicked, content, [finish, name] { finish({name, std::nullopt}); });
        parts.body->addWidget(row);
    }
    parts.body->addWidget(dividerLine(content));

    auto *controller = new TextEditingController(QString(), content);
    auto *caption = new QLabel(kNewCategory.in(strings), content);
    setTextColor(caption, QColor::fromRgba(kMidGrey));
    parts.body->addWidget(caption);
    auto *entry = new QHBoxLayout;
    auto *field = context.textField(controller, kCategoryHint.in(strings), content);
    field->setObjectName(QStringLiteral("newCategoryField"));
    entry->addWidget(field, 1);
    auto *add = contact_ui::iconButton("add_circle_outline", kLightBlue, content);
    add->setObjectName(QStringLiteral("addCategory"));
    entry->addWidget(add);
    parts.body->addLayout(entry);

    auto *colourSection = new QWidget(content);
    auto *colourColumn = new QVBoxLayout(colourSection);
    colourColumn->setContentsMargins(0, 0, 0, 0);
    colourColumn->addWidget(contact_ui::greyText(kColourOptional.in(strings), colourSection));
    auto *palette = new PaletteRow(std::nullopt, 28, colourSection);
    colourColumn->addWidget(palette);
    parts.body->addWidget(colourSection);
    // Measured before showTyped() first hides the section, so the reserved room fits the caption
    // and the palette.
    colourSection->setMinimumHeight(colourSection->sizeHint().height());
    // The sheet keeps its height while the colours come and go.
    QSizePolicy keepRoom = colourSection->sizePolicy();
    keepRoom.setRetainSizeWhenHidden(true);
    colourSection->setSizePolicy(keepRoom);

    // Text made only of spaces counts as nothing typed: the add button stays disabled and the
    // colours stay hidden.
    auto showTyped = [controller, add, colourSection] {
        const bool typed = !controller->text().trimmed().isEmpty();
        add->setEnabled(typed);
        colourSection->setVisible(typed);
    };
    QObject::connect(controller, &TextEditingController::changed, content, showTyped);
    // Sets the state for the empty field, as no change has been signalled yet.
    showTyped();
    // Both the add button and the keyboard's submit arrive here. The empty check is needed because
    // a disabled button does not stop the field from submitting.
    auto submit = [controller, palette, finish] {
        const QString name = controller->text().trimmed();
        if (name.isEmpty()) return;
        finish({name, palette->selected()});
    };
    QObject::connect(add, &QPushButton::clicked, content, submit);
    QObject::connect(field, &CustomKeyboardTextField::submitted, content, submit);

    *sheet = context.overlays->showBottomSheet(content);
    co_await overlayClosed(*sheet);
    // The sheet was closed without a tap or a submit, so the caller gets no answer and should keep
    // what it has.
    if (!*result) co_return std::nullopt;
    const PickResult picked = **result;
    // A typed name that is already known is only selected, and a colour picked with it is dropped.
    // The comparison is case-sensitive, so "work" is new beside "Work". takePickedName() checks
    // the list again as it is now, so a name added meanwhile is not stored twice.
    if (picked.name && !known.contains(*picked.name)) store.takePickedName(*picked.name, picked.colour);
    co_return CategoryChoice{picked.name};
}

} // namespace velorin
