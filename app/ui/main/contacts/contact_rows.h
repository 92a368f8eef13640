#pragma once

#include "models/contact.h"
#include "ui/theme/theme_constants.h"

#include <QAbstractListModel>
#include <QColor>
#include <QList>
#include <QStyledItemDelegate>

#include <functional>

namespace velorin {

class Typography;

// How one contact's row looks: a grey avatar disc with a symbol, the white
// title, an optional 12-px subtitle and the trailing control (a symbol or a
// word) at the end.
struct ContactRowLook {
    QString avatarSymbol;
    QString title;
    QString subtitle;
    QRgb subtitleColour = kMidGrey;
    QString trailing;
    // A symbol is drawn larger than a word.
    bool trailingIsSymbol = false;
    QString trailingTooltip;
    QRgb trailingColour = kMidGrey;
};

// The rows of a contact page, one per contact in the list's order.
class ContactRowsModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { LookRole = Qt::UserRole + 1 };
    using Look = std::function<ContactRowLook(const Contact &)>;

    explicit ContactRowsModel(Look look, QObject *parent = nullptr);

    void setContacts(QList<Contact> contacts);
    const Contact &contactAt(int row) const { return m_contacts.at(row); }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    Look m_look;
    QList<Contact> m_contacts;
};

// Paints a row as its look says and tells which part a press hit.
class ContactRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 64;
    static constexpr int kAvatar = 48;

    ContactRowDelegate(Typography &typography, QObject *parent = nullptr);

    // The trailing control's area within a row's rectangle.
    QRect trailingRect(const QRect &row, const QFont &base, const ContactRowLook &look) const;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

Q_SIGNALS:
    void rowTapped(int row);
    void trailingTapped(int row);

private:
    QFont trailingFont(const QFont &base, const ContactRowLook &look) const;

    Typography &m_typography;
};

} // namespace velorin
