/*
 * Wraps a text field bound to the caller's controller in a padded row and gives it the focus on
 * every show. The constructor does all the set-up; after that, the controller's change signal is
 * passed on as the widget's own, so a listener needs only this widget.
 */
#include "ui/main/chat_list/contact_search_field.h"

#include "core/utils/text_editing_controller.h"
#include "l10n/main_screen_texts.h"
#include "ui/components/custom_keyboard_text_field.h"
#include "ui/main/chat_list/main_symbols.h"
#include "ui/theme/theme_constants.h"

#include <QAction>
#include <QTimer>
#include <QVBoxLayout>

namespace velorin {

namespace {
constexpr int kIconSize = 20;
constexpr int kMargin = 12;
} // namespace

ContactSearchField::ContactSearchField(TextEditingController *controller, UiSettings &settings,
                                       CustomKeyboardTarget &target, const AppLocalizations &strings, QWidget *parent)
    : QWidget(parent), m_field(new CustomKeyboardTextField(controller, settings, target, this)) {
    setObjectName(QStringLiteral("contactSearchField"));
    controller->setSingleLine(true);
    m_field->setObjectName(QStringLiteral("contactSearchInput"));
    m_field->setPlaceholderText(main_texts::kSearchHint.in(strings));
    m_field->addAction(MainSymbols::icon(MainSymbols::Kind::search, kIconSize, QColor::fromRgba(kMutedText)),
                       QLineEdit::LeadingPosition);
    m_field->setStyleSheet(QStringLiteral("QLineEdit { background-color: %1; border-radius: 8px; }").arg(cssColor(kFieldFill)));
    auto *layout = new QVBoxLayout(this);
    // 12 px at the sides, none above and 12 / 2 = 6 px below.
    layout->setContentsMargins(kMargin, 0, kMargin, kMargin / 2);
    layout->addWidget(m_field);
    connect(controller, &TextEditingController::changed, this, &ContactSearchField::changed);
}

void ContactSearchField::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // The zero delay puts the focus request off until control is back in the event loop, after
    // this show event has been handled. With the field as context object, the call is dropped if
    // the field is destroyed first.
    QTimer::singleShot(0, m_field, [field = m_field] { field->setFocus(Qt::OtherFocusReason); });
}

} // namespace velorin
