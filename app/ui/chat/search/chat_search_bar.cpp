/*
 * Sets up the search field of a chat on top of the custom keyboard's text field. The constructor
 * applies the hint, the text size and a black background, which setBackgroundColor() can change
 * later.
 */
#include "ui/chat/search/chat_search_bar.h"

#include "l10n/chat_texts.h"
#include "ui/theme/typography.h"


namespace velorin {

namespace {
constexpr double kTextSize = 16;
constexpr double kOpacity = 0.95;
constexpr QRgb kHint = 0xFF9E9E9E;
} // namespace

ChatSearchBar::ChatSearchBar(TextEditingController *controller, UiSettings &settings, CustomKeyboardTarget &target,
                             Typography &typography, const AppLocalizations &strings, QWidget *parent)
    : CustomKeyboardTextField(controller, settings, target, parent) {
    setObjectName(QStringLiteral("chatSearchBar"));
    setPlaceholderText(chat_texts::kSearchHint.in(strings));
    setInputMethodHints(Qt::ImhNoAutoUppercase);
    typography.apply(this, kTextSize);
    setBackgroundColor(Qt::black);
}

void ChatSearchBar::setBackgroundColor(const QColor &color) {
    QColor fill = color;
    // Replaces the alpha of the given colour, so even a transparent one gives a nearly opaque
    // fill.
    fill.setAlphaF(kOpacity);
    setStyleSheet(QStringLiteral("QLineEdit { background: rgba(%1, %2, %3, %4); color: white; border: none;"
                                 " padding: 12px 16px; }")
                      .arg(fill.red())
                      .arg(fill.green())
                      .arg(fill.blue())
                      .arg(fill.alpha()));
    // The style sheet sets only the colour of typed text, so the grey of the hint goes through the
    // palette.
    QPalette palette = this->palette();
    palette.setColor(QPalette::PlaceholderText, QColor::fromRgba(kHint));
    setPalette(palette);
}

void ChatSearchBar::showEvent(QShowEvent *event) {
    CustomKeyboardTextField::showEvent(event);
    // Takes the focus whenever the bar is shown, so typing can start without a tap.
    setFocus(Qt::OtherFocusReason);
}

} // namespace velorin
