/*
 * Holds the contacts of a list and paints them as rows with an avatar, one or two lines of text
 * and a trailing text or symbol. The model turns a contact into a ContactRowLook through a
 * function given to it, and the delegate reads that look through LookRole for painting, taps and
 * tooltips alike. The delegate works out the trailing area the same way in all three, so what is
 * drawn and what reacts stay in step.
 */
#include "ui/main/contacts/contact_rows.h"

#include "ui/theme/shown_text.h"
#include "ui/theme/theme_constants.h"
#include "ui/theme/typography.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

namespace velorin {

namespace {

constexpr int kSideRoom = 16;
constexpr int kTrailingRoom = 12;

// Expects an index of ContactRowsModel; a model that does not answer LookRole yields a default
// look.
ContactRowLook lookOf(const QModelIndex &index) {
    return index.data(ContactRowsModel::LookRole).value<ContactRowLook>();
}

} // namespace

ContactRowsModel::ContactRowsModel(Look look, QObject *parent) : QAbstractListModel(parent), m_look(std::move(look)) {}

// A full reset: the view drops what it knew about the rows and reads them again.
void ContactRowsModel::setContacts(QList<Contact> contacts) {
    beginResetModel();
    m_contacts = std::move(contacts);
    endResetModel();
}

int ContactRowsModel::rowCount(const QModelIndex &parent) const {
    // The list is flat, so a valid parent, which would be a row, has no children.
    return parent.isValid() ? 0 : int(m_contacts.size());
}

QVariant ContactRowsModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= m_contacts.size()) return {};
    // Runs on every request, including each repaint of a row, so the look function has to be
    // cheap.
    const ContactRowLook look = m_look(m_contacts.at(index.row()));
    if (role == LookRole) return QVariant::fromValue(look);
    if (role == Qt::DisplayRole) return look.title;
    return {};
}

ContactRowDelegate::ContactRowDelegate(Typography &typography, QObject *parent)
    : QStyledItemDelegate(parent), m_typography(typography) {}

QFont ContactRowDelegate::trailingFont(const QFont &base, const ContactRowLook &look) const {
    QFont font = base;
    font.setPixelSize(m_typography.pixelSize(look.trailingIsSymbol ? 22 : Typography::kBodyMedium));
    return font;
}

// QRect::right() is the last pixel inside, hence the + 1. For a row from 0 to 399 and a text 30 px
// wide, the width is 30 + 24 = 54 and the left edge 399 - 12 - 54 + 1 = 334. The area then ends at
// 387 and leaves 12 px free. It spans the full row height, which makes a small symbol easy to hit.
QRect ContactRowDelegate::trailingRect(const QRect &row, const QFont &base, const ContactRowLook &look) const {
    const int width = QFontMetrics(trailingFont(base, look)).horizontalAdvance(look.trailing) + 2 * kTrailingRoom;
    return QRect(row.right() - kTrailingRoom - width + 1, row.top(), width, row.height());
}

void ContactRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const {
    const ContactRowLook look = lookOf(index);
    const QRect row = option.rect;
    // Paired with restore() at the end: the view goes on to paint other rows with the same
    // painter, so pen, brush, font and hints must not leak.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (option.state & QStyle::State_MouseOver) painter->fillRect(row, QColor::fromRgba(kHoverFill));

    const QRect avatar(row.left() + kSideRoom, row.top() + (row.height() - kAvatar) / 2, kAvatar, kAvatar);
    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor::fromRgba(kAvatarDisc));
    painter->drawEllipse(avatar);
    QFont symbolFont = option.font;
    symbolFont.setPixelSize(m_typography.pixelSize(20));
    painter->setFont(symbolFont);
    painter->setPen(QColor::fromRgba(kMidGrey));
    painter->drawText(avatar, Qt::AlignCenter, look.avatarSymbol);

    const QRect trailing = trailingRect(row, option.font, look);
    painter->setFont(trailingFont(option.font, look));
    painter->setPen(QColor::fromRgba(look.trailingColour));
    painter->drawText(trailing, Qt::AlignCenter, look.trailing);

    const int textLeft = avatar.right() + 1 + kSideRoom;
    // The texts get what is left between avatar and trailing area, with 16 px kept free on both
    // sides.
    const QRect texts(textLeft, row.top(), trailing.left() - textLeft - kSideRoom, row.height());
    QFont titleFont = option.font;
    titleFont.setPixelSize(m_typography.pixelSize(Typography::kBodyLarge));
    QFont subtitleFont = option.font;
    subtitleFont.setPixelSize(m_typography.pixelSize(Typography::kBodySmall));
    const QFontMetrics titleMetrics(titleFont);
    const QFontMetrics subtitleMetrics(subtitleFont);
    // Title and subtitle are centred as one block with a 2 px gap. In a row of 64 px, with lines
    // of 20 and 14 px, the block is 36 px high, starts at 14, and its subtitle at 14 + 20 + 2 =
    // 36. Without a subtitle the title alone is centred.
    const int height = titleMetrics.height() + (look.subtitle.isEmpty() ? 0 : 2 + subtitleMetrics.height());
    const int top = texts.top() + (texts.height() - height) / 2;
    painter->setFont(titleFont);
    painter->setPen(Qt::white);
    // The text is cut down to one line first and then elided to the width that is left.
    painter->drawText(QRect(texts.left(), top, texts.width(), titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      titleMetrics.elidedText(shown_text::oneLinePrefix(look.title), Qt::ElideRight, texts.width()));
    if (!look.subtitle.isEmpty()) {
        painter->setFont(subtitleFont);
        painter->setPen(QColor::fromRgba(look.subtitleColour));
        painter->drawText(QRect(texts.left(), top + titleMetrics.height() + 2, texts.width(), subtitleMetrics.height()),
                          Qt::AlignLeft | Qt::AlignVCenter,
                          subtitleMetrics.elidedText(shown_text::oneLinePrefix(look.subtitle), Qt::ElideRight, texts.width()));
    }
    painter->restore();
}

QSize ContactRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const {
    return QSize(option.rect.width(), kRowHeight);
}

// No editor is opened; the view passes its mouse events here, which makes this the place to detect
// taps. Only a left button released inside the row counts, and it emits exactly one of the two
// signals. Returning true marks the event as handled.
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

// The tooltip belongs to the trailing area alone. Elsewhere the base class takes over and looks
// for a tooltip in the model, whose data() has none to give.
bool ContactRowDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                   const QModelIndex &index) {
    const ContactRowLook look = lookOf(index);
    if (event->type() == QEvent::ToolTip && !look.trailingTooltip.isEmpty() &&
        trailingRect(option.rect, option.font, look).contains(event->pos())) {
        QToolTip::showText(event->globalPos(), look.trailingTooltip, view);
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

} // namespace velorin
