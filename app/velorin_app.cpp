#include "velorin_app.h"

#include "composition/providers/ui_providers.h"
#include "l10n/app_strings.h"
#include "ui/components/custom_keyboard_overlay.h"
#include "ui/components/navigator.h"
#include "ui/components/overlay_host.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/typography.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

#include <optional>

namespace velorin {

namespace {

// Until the router lands, the first page names the program.
QWidget *firstPage(Typography &typography) {
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    auto *title = new QLabel(QStringLiteral("Velorin"), page);
    title->setAlignment(Qt::AlignCenter);
    typography.apply(title, Typography::kTitleLarge);
    layout->addWidget(title);
    return page;
}

} // namespace

VelorinApp::VelorinApp(UiSettings &settings, CustomKeyboardTarget &keyboardTarget, QWidget *parent)
    : QWidget(parent), m_settings(settings), m_typography(new Typography(settings.fontScale(), this)),
      m_navigator(new Navigator(this)), m_overlays(new OverlayHost(this)),
      m_keyboard(new CustomKeyboardOverlay(settings, keyboardTarget, *m_overlays, appStrings(), this)) {
    setObjectName(QStringLiteral("velorinRoot"));
    // No system accent facility yet: the dark theme comes from the seed colour.
    AppTheme::applyTo(*this, AppTheme::dynamicThemes(std::nullopt).dark);
    m_typography->apply(this, Typography::kBodyMedium);
    setFocusPolicy(Qt::StrongFocus);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_navigator);
    m_navigator->push(firstPage(*m_typography));
}

void VelorinApp::back() {
    if (m_settings.customKeyboardEnabled().get()) {
        // The root takes the focus rather than nobody: a key pressed with no
        // focused widget goes to the host's window, and the next back would
        // never reach the app.
        if (focusedInside()) {
            setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    if (!m_overlays->back()) m_navigator->back();
}

QWidget *VelorinApp::focusedInside() const {
    QWidget *focused = QApplication::focusWidget();
    return focused && focused != this && isAncestorOf(focused) ? focused : nullptr;
}

void VelorinApp::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        back();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace velorin
