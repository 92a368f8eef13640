/*
 * Lays out the common skeleton of a tabbed dialog on a widget the caller supplies, and makes
 * scrollable pages for it. The caller adds pages to the returned tab widget and connects the
 * returned button, which does nothing by itself. The returned struct owns nothing, since the tabs
 * and the button are children of the supplied content.
 */
#include "ui/components/dialogs/dialog_frame.h"

#include "ui/components/bare_scroll_area.h"
#include "ui/components/dialogs/dialog_title.h"
#include "ui/theme/theme_constants.h"
#include "ui/theme/typography.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace velorin {

namespace {
// Unselected tabs carry a transparent line of the same 2 px, so the labels do not shift when the
// selection changes.
const QString kTabStyle = QStringLiteral(
    "QTabWidget::pane { border: none; }"
    "QTabWidget::tab-bar { alignment: left; }"
    "QTabBar::tab { background: transparent; color: rgba(255, 255, 255, 138); padding: 10px 14px;"
    " border: none; border-bottom: 2px solid transparent; }"
    "QTabBar::tab:selected { color: white; border-bottom: 2px solid %1; }")
                              .arg(cssColor(kPrimaryColor));
} // namespace

DialogFrame DialogFrame::build(const QString &title, int pagesHeight, const QString &actionLabel,
                               Typography &typography, QWidget *content) {
    content->setStyleSheet(QStringLiteral("QRadioButton, QCheckBox { color: white; spacing: 10px; }"));
    // The content must come without a layout, as Qt refuses a second one on the same widget.
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->addWidget(dialogTitle(title, typography, content));

    auto *tabs = new QTabWidget(content);
    tabs->setStyleSheet(kTabStyle);
    // Document mode itself turns on expanding and the bar's base line, so the calls that turn them
    // off follow it.
    tabs->setDocumentMode(true);
    tabs->tabBar()->setExpanding(false);
    tabs->tabBar()->setUsesScrollButtons(true);
    tabs->tabBar()->setDrawBase(false);
    tabs->setFixedHeight(pagesHeight);
    column->addWidget(tabs);

    auto *actions = new QHBoxLayout;
    actions->addStretch();
    auto *action = new QPushButton(actionLabel, content);
    action->setCursor(Qt::PointingHandCursor);
    actions->addWidget(action);
    column->addLayout(actions);
    return {content, tabs, action};
}

QWidget *scrollingPage(QVBoxLayout **column, QWidget *parent) {
    auto *inner = new QWidget;
    *column = new QVBoxLayout(inner);
    (*column)->setContentsMargins(4, 12, 12, 12);
    (*column)->setSpacing(10);
    return bareScrollArea(inner, Qt::Vertical, parent);
}

} // namespace velorin
