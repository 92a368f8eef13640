/*
 * Shows a live contact list as a page whose body switches between spinner, error, empty text and
 * rows. The source's callbacks fill the model and pick the body. Rows are painted rather than
 * built as widgets: the model asks the given function for a row's look, and the delegate draws it
 * and turns mouse releases into row numbers, which the page converts to contacts for its own
 * signals. Painting, clicks and tooltips share trailingRect(), so the area that reacts is the one
 * that is drawn.
 */
#include "ui/main/contact_list_page.h"

#include "data/local/live_query.h"
#include "ui/theme/typography.h"

#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolTip>
#include <QVBoxLayout>

namespace velorin {

namespace {

constexpr int kSideRoom = 16;
// Used both as padding on either side of the trailing text and as the margin between it and the
// row's right edge.
constexpr int kTrailingRoom = 12;
constexpr QRgb kAvatarDisc = 0xFF424242;
constexpr QRgb kAvatarSymbol = 0xFF9E9E9E;

QLabel *centredGrey(const QString &text, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: #9E9E9E"));
    return label;
}

// The whole look travels as one variant; if the model returns an empty variant, the result is a
// default-constructed look.
ContactRowLook lookOf(const QModelIndex &index) {
    return index.data(ContactRowsModel::LookRole).value<ContactRowLook>();
}

} // namespace

ContactRowsModel::ContactRowsModel(Look look, QObject *parent) : QAbstractListModel(parent), m_look(std::move(look)) {}

// Replaces the contents with a full reset, so views drop what they knew of the old rows instead of
// getting single changes.
void ContactRowsModel::setContacts(QList<Contact> contacts) {
    beginResetModel();
    m_contacts = std::move(contacts);
    endResetModel();
}

int ContactRowsModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_contacts.size());
}

QVariant ContactRowsModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= m_contacts.size()) return {};
    // The look is computed anew for each query on a valid row and not cached, so the function
    // should be cheap. It must not be empty either, as calling an empty std::function throws.
    const ContactRowLook look = m_look(m_contacts.at(index.row()));
    if (role == LookRole) return QVariant::fromValue(look);
    if (role == Qt::DisplayRole) return look.title;
    return {};
}

ContactRowDelegate::ContactRowDelegate(Typography &typography, QObject *parent)
    : QStyledItemDelegate(parent), m_typography(typography) {}

// Serves measuring and drawing alike; a different font in one of them would make the text miss its
// rectangle.
QFont ContactRowDelegate::trailingFont(const QFont &base, const ContactRowLook &look) const {
    QFont font = base;
    font.setPixelSize(m_typography.pixelSize(look.trailingIsSymbol ? 22 : Typography::kBodyMedium));
    return font;
}

// For a row covering x 0 to 399 and a text 20 px wide, the width is 44 and the rectangle spans 344
// to 387, leaving 12 px free on the right. The +1 is due to QRect::right() being the last pixel
// inside, and the full row height makes the target easy to hit.
QRect ContactRowDelegate::trailingRect(const QRect &row, const QFont &base, const ContactRowLook &look) const {
    const int width = QFontMetrics(trailingFont(base, look)).horizontalAdvance(look.trailing) + 2 * kTrailingRoom;
    return QRect(row.right() - kTrailingRoom - width + 1, row.top(), width, row.height());
}

// The avatar and the trailing text are placed first because the title and subtitle get the width
// left between them. The painter is shared with the view, hence the save and restore around the
// changes.
void ContactRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const {
    const ContactRowLook look = lookOf(index);
    const QRect row = option.rect;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (option.state & QStyle::State_MouseOver) painter->fillRect(row, QColor(255, 255, 255, 20));

    const QRect avatar(row.left() + kSideRoom, row.top() + (row.height() - kAvatar) / 2, kAvatar, kAvatar);
    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor::fromRgba(kAvatarDisc));
    painter->drawEllipse(avatar);
    QFont symbolFont = option.font;
    symbolFont.setPixelSize(m_typography.pixelSize(20));
    painter->setFont(symbolFont);
    painter->setPen(QColor::fromRgba(kAvatarSymbol));
    painter->drawText(avatar, Qt::AlignCenter, look.avatarSymbol);

    const QRect trailing = trailingRect(row, option.font, look);
    painter->setFont(trailingFont(option.font, look));
    painter->setPen(QColor::fromRgba(look.trailingColour));
    painter->drawText(trailing, Qt::AlignCenter, look.trailing);

    // One is added because right() is still inside the avatar; the text starts kSideRoom after the
    // disc.
    const int textLeft = avatar.right() + 1 + kSideRoom;
    const QRect texts(textLeft, row.top(), trailing.left() - textLeft - kSideRoom, row.height());
    QFont titleFont = option.font;
    titleFont.setPixelSize(m_typography.pixelSize(Typography::kBodyLarge));
    QFont subtitleFont = option.font;
    subtitleFont.setPixelSize(m_typography.pixelSize(Typography::kBodySmall));
    const QFontMetrics titleMetrics(titleFont);
    const QFontMetrics subtitleMetrics(subtitleFont);
    // Title and subtitle are centred as one block with a 2 px gap. In a row 72 px high, a 20 px
    // title and a 14 px subtitle make 36 and start 18 px down; without a subtitle the title starts
    // 26 px down.
    const int height = titleMetrics.height() + (look.subtitle.isEmpty() ? 0 : 2 + subtitleMetrics.height());
    const int top = texts.top() + (texts.height() - height) / 2;
    painter->setFont(titleFont);
    painter->setPen(Qt::white);
    painter->drawText(QRect(texts.left(), top, texts.width(), titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      titleMetrics.elidedText(look.title, Qt::ElideRight, texts.width()));
    if (!look.subtitle.isEmpty()) {
        painter->setFont(subtitleFont);
        painter->setPen(QColor::fromRgba(look.subtitleColour));
        painter->drawText(QRect(texts.left(), top + titleMetrics.height() + 2, texts.width(), subtitleMetrics.height()),
                          Qt::AlignLeft | Qt::AlignVCenter,
                          subtitleMetrics.elidedText(look.subtitle, Qt::ElideRight, texts.width()));
    }
    painter->restore();
}

// The same height for each row is what lets the list be set to uniform item sizes.
QSize ContactRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const {
    return QSize(option.rect.width(), kRowHeight);
}

// Reacts to the release of the left button inside the row and emits exactly one of the two
// signals. Other events return false and stay unhandled here.
bool ContactRowDelegate::editorEvent(QEvent *event, QAbstractItemModel *, const QStyleOptionViewItem &option,
                                     const QModelIndex &index) {
    if (event->type() != QEvent::MouseButtonRelease) return false;
    auto *mouse = static_cast<QMouseEvent *>(event);
    if (mouse->button() != Qt::LeftButton || !option.rect.contains(mouse->position().toPoint())) return false;
    const ContactRowLook look = lookOf(index);
    if (trailingRect(option.rect, option.font, look).contains(mouse->position().toPoint()))
        Q_EMIT trailingTapped(index.row());
    else
        Q_EMIT rowTapped(index.row());
    return true;
}

bool ContactRowDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                   const QModelIndex &index) {
    // A tooltip appears only over the trailing part and only if the look has a text for it; the
    // rest goes to the base class.
    const ContactRowLook look = lookOf(index);
    if (event->type() == QEvent::ToolTip && !look.trailingTooltip.isEmpty() &&
        trailingRect(option.rect, option.font, look).contains(event->pos())) {
        QToolTip::showText(event->globalPos(), look.trailingTooltip, view);
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

ContactListPage::ContactListPage(const QString &title, const QString &emptyText, const QString &errorPrefix,
                                 std::shared_ptr<LiveQuery<QList<Contact>>> source, ContactRowsModel::Look look,
                                 Typography &typography, QWidget *parent)
    : QWidget(parent), m_source(std::move(source)), m_errorPrefix(errorPrefix) {
    // A QWidget subclass needs this attribute to paint a style sheet background. The selector by
    // object name keeps the black from being applied to the child widgets.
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
    // An equal minimum and maximum of zero puts the bar in its busy state, with no percentage to
    // show.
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
    // The view does not take ownership of its model or delegate, so both get the page as parent.
    m_rows = new ContactRowsModel(std::move(look), this);
    m_delegate = new ContactRowDelegate(typography, this);
    m_list = new QListView(m_body);
    m_list->setObjectName(QStringLiteral("contactRows"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setStyleSheet(QStringLiteral("QListView { background: black; }"));
    m_list->setMouseTracking(true);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setUniformItemSizes(true);
    m_list->setModel(m_rows);
    m_list->setItemDelegate(m_delegate);
    // The delegate knows only row numbers, so the contact is looked up here before the page's own
    // signal goes out.
    connect(m_delegate, &ContactRowDelegate::rowTapped, this,
            [this](int row) { Q_EMIT rowTapped(m_rows->contactAt(row)); });
    connect(m_delegate, &ContactRowDelegate::trailingTapped, this,
            [this](int row) { Q_EMIT trailingTapped(m_rows->contactAt(row)); });
    // The order of these four calls must match the Body enumerators, loading 0 to list 3, because
    // body() and the show methods cast between the enum and the stack index.
    m_body->addWidget(loading);
    m_body->addWidget(m_error);
    m_body->addWidget(empty);
    m_body->addWidget(m_list);
    column->addWidget(m_body, 1);

    // Comes last because the callbacks use the model, the error label and the stack, which must
    // exist should the source answer at once. The stack starts on its first page, so the spinner
    // shows until then.
    m_source->listen(
        this, [this](const QList<Contact> &contacts) { showContacts(contacts); },
        [this](const QString &error) { showError(error); });
}

ContactListPage::Body ContactListPage::body() const {
    return Body(m_body->currentIndex());
}

// The model is filled before the page switches, so the list does not come up with old rows. A list
// that arrives after an error replaces the error text.
void ContactListPage::showContacts(const QList<Contact> &contacts) {
    m_rows->setContacts(contacts);
    m_body->setCurrentIndex(int(contacts.isEmpty() ? Body::empty : Body::list));
}

// The rows stay in the model, merely hidden, until the next list arrives.
void ContactListPage::showError(const QString &error) {
    m_error->setText(m_errorPrefix + error);
    m_body->setCurrentIndex(int(Body::error));
}

} // namespace velorin
