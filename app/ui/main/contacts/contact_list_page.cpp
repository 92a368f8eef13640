/*
 * Shows a live list of contacts as a full page with a top bar. The constructor builds four body
 * pages in a stack and then starts listening to the source; from then on each list or error that
 * arrives picks the page to show. Rows are drawn by a delegate from a model that showContacts()
 * refills, and taps travel back from the delegate as row numbers, which the page turns into
 * contacts before it emits its own signals.
 */
#include "ui/main/contacts/contact_list_page.h"

#include "data/local/live_query.h"
#include "ui/components/busy_spinner.h"
#include "ui/main/contacts/contact_dialog_parts.h"
#include "ui/theme/theme_constants.h"
#include "ui/theme/typography.h"
#include "ui/theme/widget_colors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace velorin {

namespace {
constexpr int kSpinnerDiameter = 36;

QLabel *centredGrey(const QString &text, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    setTextColor(label, QColor::fromRgba(kMidGrey));
    return label;
}

} // namespace

ContactListPage::ContactListPage(const QString &title, const QString &emptyText, const QString &errorPrefix,
                                 std::shared_ptr<LiveQuery<QList<Contact>>> source, ContactRowsModel::Look look,
                                 Typography &typography, QWidget *parent)
    : QWidget(parent), m_source(std::move(source)), m_errorPrefix(errorPrefix) {
    setAttribute(Qt::WA_StyledBackground);
    setObjectName(QStringLiteral("contactListPage"));
    setStyleSheet(QStringLiteral("#contactListPage { background: black; }"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *bar = new QWidget(this);
    auto *barLine = new QHBoxLayout(bar);
    barLine->setContentsMargins(4, 8, 16, 8);
    auto *back = contact_ui::iconButton("arrow_back", 0xFFFFFFFF, bar);
    back->setObjectName(QStringLiteral("backButton"));
    connect(back, &QPushButton::clicked, this, &ContactListPage::backRequested);
    barLine->addWidget(back);
    auto *heading = new QLabel(title, bar);
    heading->setStyleSheet(QStringLiteral("color: white"));
    typography.apply(heading, Typography::kTitleLarge);
    barLine->addWidget(heading, 1);
    column->addWidget(bar);

    m_body = new QStackedWidget(this);
    auto *spinner = new BusySpinner(kSpinnerDiameter, QColor::fromRgba(kLightBlue), m_body);
    auto *loading = new QWidget(m_body);
    // The stack stretches its current page to full size, so the spinner sits in a wrapper that
    // lets it keep its diameter in the centre.
    auto *loadingLine = new QHBoxLayout(loading);
    loadingLine->addWidget(spinner, 0, Qt::AlignCenter);
    m_error = centredGrey(QString(), m_body);
    m_error->setObjectName(QStringLiteral("errorText"));
    // Says what failed, in the words of whatever failed.
    m_error->setTextFormat(Qt::PlainText);
    auto *empty = centredGrey(emptyText, m_body);
    empty->setObjectName(QStringLiteral("emptyText"));
    m_rows = new ContactRowsModel(std::move(look), this);
    m_delegate = new ContactRowDelegate(typography, this);
    m_list = new QListView(m_body);
    m_list->setObjectName(QStringLiteral("contactRows"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setStyleSheet(QStringLiteral("QListView { background: black; }"));
    // The delegate paints the hover fill from the mouse-over state, and tracking reports moves
    // while no button is held.
    m_list->setMouseTracking(true);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    // Lets the view measure one row for all. This holds because the delegate's sizeHint() returns
    // the same height for every row.
    m_list->setUniformItemSizes(true);
    // The view takes ownership of neither the model nor the delegate; both are children of the
    // page.
    m_list->setModel(m_rows);
    m_list->setItemDelegate(m_delegate);
    connect(m_delegate, &ContactRowDelegate::rowTapped, this,
            [this](int row) { Q_EMIT rowTapped(m_rows->contactAt(row)); });
    connect(m_delegate, &ContactRowDelegate::trailingTapped, this,
            [this](int row) { Q_EMIT trailingTapped(m_rows->contactAt(row)); });
    // The order must match the enum Body, since its values are used as stack indexes: loading 0,
    // error 1, empty 2, list 3. The first page added becomes the current one, so the spinner shows
    // until something arrives.
    m_body->addWidget(loading);
    m_body->addWidget(m_error);
    m_body->addWidget(empty);
    m_body->addWidget(m_list);
    column->addWidget(m_body, 1);

    // Comes last because the callbacks use `m_rows`, `m_error` and `m_body`.
    m_source->listen(
        this, [this](const QList<Contact> &contacts) { showContacts(contacts); },
        [this](const QString &error) { showError(error); });
}

ContactListPage::Body ContactListPage::body() const {
    return Body(m_body->currentIndex());
}

// The model is refilled before the page is switched, so the list never appears with old rows. A
// new list also replaces an earlier error.
void ContactListPage::showContacts(const QList<Contact> &contacts) {
    m_rows->setContacts(contacts);
    m_body->setCurrentIndex(int(contacts.isEmpty() ? Body::empty : Body::list));
}

// The rows stay in the model behind the error page until the next list arrives.
void ContactListPage::showError(const QString &error) {
    m_error->setText(m_errorPrefix + error);
    m_body->setCurrentIndex(int(Body::error));
}

} // namespace velorin
