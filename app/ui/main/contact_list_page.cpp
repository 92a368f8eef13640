#include "ui/main/contact_list_page.h"

#include "data/local/live_query.h"
#include "ui/components/bare_scroll_area.h"
#include "ui/main/tap_row.h"
#include "ui/theme/typography.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace velorin {

namespace {

constexpr int kAvatar = 48;

QLabel *centredGrey(const QString &text, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: #9E9E9E"));
    return label;
}

} // namespace

ContactListPage::ContactListPage(const QString &title, const QString &emptyText, const QString &errorPrefix,
                                 std::shared_ptr<LiveQuery<QList<Contact>>> source, RowFactory makeRow,
                                 Typography &typography, QWidget *parent)
    : QWidget(parent), m_source(std::move(source)), m_makeRow(std::move(makeRow)), m_errorPrefix(errorPrefix) {
    setAttribute(Qt::WA_StyledBackground);
    setObjectName(QStringLiteral("contactListPage"));
    setStyleSheet(QStringLiteral("#contactListPage { background: black; }"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *bar = new QWidget(this);
    auto *barLine = new QHBoxLayout(bar);
    barLine->setContentsMargins(4, 8, 16, 8);
    auto *back = new QPushButton(QStringLiteral("\u2190"), bar);
    back->setObjectName(QStringLiteral("backButton"));
    back->setCursor(Qt::PointingHandCursor);
    back->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; color: white;"
                                       " font-size: 22px; padding: 4px 12px; }"));
    connect(back, &QPushButton::clicked, this, &ContactListPage::backRequested);
    barLine->addWidget(back);
    auto *heading = new QLabel(title, bar);
    heading->setStyleSheet(QStringLiteral("color: white"));
    typography.apply(heading, Typography::kTitleLarge);
    barLine->addWidget(heading, 1);
    column->addWidget(bar);

    m_body = new QStackedWidget(this);
    auto *spinner = new QProgressBar(m_body);
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setMaximumWidth(120);
    auto *loading = new QWidget(m_body);
    auto *loadingLine = new QHBoxLayout(loading);
    loadingLine->addWidget(spinner, 0, Qt::AlignCenter);
    m_error = centredGrey(QString(), m_body);
    m_error->setObjectName(QStringLiteral("errorText"));
    auto *empty = centredGrey(emptyText, m_body);
    empty->setObjectName(QStringLiteral("emptyText"));
    auto *inner = new QWidget;
    m_rows = new QVBoxLayout(inner);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    m_list = bareScrollArea(inner, Qt::Vertical, m_body);
    m_body->addWidget(loading);
    m_body->addWidget(m_error);
    m_body->addWidget(empty);
    m_body->addWidget(m_list);
    column->addWidget(m_body, 1);

    m_source->listen(
        this, [this](const QList<Contact> &contacts) { showContacts(contacts); },
        [this](const QString &error) { showError(error); });
}

ContactListPage::Body ContactListPage::body() const {
    return Body(m_body->currentIndex());
}

QLabel *ContactListPage::placeholderAvatar(const QString &symbol, QWidget *parent) {
    auto *avatar = new QLabel(symbol, parent);
    avatar->setObjectName(QStringLiteral("placeholderAvatar"));
    avatar->setFixedSize(kAvatar, kAvatar);
    avatar->setAlignment(Qt::AlignCenter);
    avatar->setStyleSheet(QStringLiteral("background: #424242; color: #9E9E9E; border-radius: %1px;"
                                         " font-size: 22px")
                              .arg(kAvatar / 2));
    return avatar;
}

TapRow *ContactListPage::row(QWidget *avatar, const QString &title, const QString &subtitle, QRgb subtitleColour,
                              QWidget *trailing, Typography &typography) {
    auto *row = new TapRow;
    row->setObjectName(QStringLiteral("contactRow"));
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(16, 8, 12, 8);
    line->setSpacing(16);
    avatar->setParent(row);
    line->addWidget(avatar);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *titleLabel = new QLabel(title, row);
    titleLabel->setObjectName(QStringLiteral("rowTitle"));
    titleLabel->setStyleSheet(QStringLiteral("color: white"));
    texts->addWidget(titleLabel);
    if (!subtitle.isEmpty()) {
        auto *subtitleLabel = new QLabel(subtitle, row);
        subtitleLabel->setObjectName(QStringLiteral("rowSubtitle"));
        subtitleLabel->setStyleSheet(QStringLiteral("color: %1").arg(QColor::fromRgba(subtitleColour).name()));
        typography.apply(subtitleLabel, Typography::kBodySmall);
        texts->addWidget(subtitleLabel);
    }
    line->addLayout(texts, 1);
    trailing->setParent(row);
    line->addWidget(trailing);
    return row;
}

void ContactListPage::showContacts(const QList<Contact> &contacts) {
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (contacts.isEmpty()) {
        m_body->setCurrentIndex(int(Body::empty));
        return;
    }
    for (const Contact &contact : contacts) m_rows->addWidget(m_makeRow(contact));
    m_rows->addStretch();
    m_body->setCurrentIndex(int(Body::list));
}

void ContactListPage::showError(const QString &error) {
    m_error->setText(m_errorPrefix + error);
    m_body->setCurrentIndex(int(Body::error));
}

} // namespace velorin
