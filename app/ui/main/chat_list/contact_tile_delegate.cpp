/*
 * Joins an item view to the chat row painter. Look and height are both asked for by row number
 * alone, so the callbacks must count rows in the same order as the view's model.
 */
#include "ui/main/chat_list/contact_tile_delegate.h"

#include "ui/main/chat_list/contact_tile_painter.h"

#include <QPainter>

namespace velorin {

ContactTileDelegate::ContactTileDelegate(const ContactTilePainter &painter, LookOf lookOf, HeightOf heightOf,
                                         QObject *parent)
    : QAbstractItemDelegate(parent), m_painter(painter), m_lookOf(std::move(lookOf)), m_heightOf(std::move(heightOf)) {}

void ContactTileDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const {
    // A row shorter than the plain height keeps its own height, since qMin only ever cuts.
    QRect tile = option.rect;
    // A menu open under the row takes the rest of its box.
    tile.setHeight(qMin(tile.height(), m_painter.rowHeight()));
    m_painter.paint(*painter, tile, m_lookOf(index.row()));
}

QSize ContactTileDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const {
    return {1, m_heightOf(index.row())};
}

void ContactTileDelegate::heightsChanged() {
    // The invalid index names no single row, as several heights may have changed.
    Q_EMIT sizeHintChanged(QModelIndex());
}

} // namespace velorin
