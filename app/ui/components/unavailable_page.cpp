/*
 * Builds a placeholder page with a back button at the top and its two texts centred between equal
 * stretches. The page does not leave by itself: the button only emits backRequested, and
 * pushOnto() connects that to the navigator. A page shown in another way needs its own connection.
 */
#include "ui/components/unavailable_page.h"

#include "l10n/app_strings.h"
#include "ui/components/navigator.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace velorin {

UnavailablePage::UnavailablePage(const QString &title, QWidget *parent) : QWidget(parent), m_title(title) {
    // The labels get their texts once, so a page already built keeps its wording if the language
    // changes.
    const auto strings = appStrings();
    auto *layout = new QVBoxLayout(this);
    auto *back = new QPushButton(strings.tr2(QStringLiteral("Back"), QStringLiteral("Zpět")), this);
    back->setObjectName(QStringLiteral("unavailableBack"));
    connect(back, &QPushButton::clicked, this, &UnavailablePage::backRequested);
    layout->addWidget(back, 0, Qt::AlignLeft);
    layout->addStretch();
    auto *heading = new QLabel(title, this);
    heading->setAlignment(Qt::AlignCenter);
    layout->addWidget(heading);
    auto *line = new QLabel(notAvailableText(), this);
    line->setObjectName(QStringLiteral("unavailableText"));
    line->setAlignment(Qt::AlignCenter);
    line->setWordWrap(true);
    layout->addWidget(line);
    layout->addStretch();
}

void UnavailablePage::pushOnto(Navigator &navigator, UnavailablePage *page) {
    QPointer<Navigator> onto(&navigator);
    // The page is the context object, so the connection ends with it, and the weak pointer covers
    // a navigator destroyed first.
    connect(page, &UnavailablePage::backRequested, page, [onto] {
        if (onto) onto->pop();
    });
    navigator.push(page);
}

QString UnavailablePage::title() const {
    return m_title;
}

QString UnavailablePage::notAvailableText() {
    return appStrings().tr2(QStringLiteral("This is not available yet."), QStringLiteral("Tohle zatím není k dispozici."));
}

} // namespace velorin
