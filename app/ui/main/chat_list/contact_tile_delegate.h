#pragma once

#include <QAbstractItemDelegate>

#include <functional>

namespace velorin {

class ContactTilePainter;
struct ContactTileLook;

// Paints each chat row from the look its list gives and sizes it by the
// height the list gives (a row that joins or leaves, or has its menu open
// under it, is not of the plain height).
class ContactTileDelegate : public QAbstractItemDelegate {
    Q_OBJECT
public:
    using LookOf = std::function<ContactTileLook(int row)>;
    using HeightOf = std::function<int(int row)>;

    // `painter` outlives the delegate.
    ContactTileDelegate(const ContactTilePainter &painter, LookOf lookOf, HeightOf heightOf, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The heights changed: the view lays the rows out again.
    void heightsChanged();

private:
    const ContactTilePainter &m_painter;
    LookOf m_lookOf;
    HeightOf m_heightOf;
};

} // namespace velorin
