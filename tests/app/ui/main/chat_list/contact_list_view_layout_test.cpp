/*
 * Checks a list view that places 100000 rows from one default height and a few exceptions. The
 * fixture sets those heights and forces a layout; the tests then compare row positions, the rows
 * found under points and the painted rows with sums worked out by hand. The delegate records
 * paints and size requests, which shows whether the work stays limited to the rows on screen.
 */
#include "ui/main/chat_list/contact_list_view.h"

#include <QAbstractItemDelegate>
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QStringListModel>

#include <gtest/gtest.h>

namespace velorin {
namespace {

// Counts what the view asks of it: a layout must not ask each row for its size.
class CountingDelegate : public QAbstractItemDelegate {
public:
    void paint(QPainter *, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
        painted.append({index.row(), option.rect});
    }
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override {
        ++sizeHints;
        return {1, 10};
    }

    // Mutable because the const methods above fill them.
    mutable QList<std::pair<int, QRect>> painted;
    mutable int sizeHints = 0;
};

class ContactListViewLayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        QStringList rows;
        for (int row = 0; row < kRows; ++row) rows.append(QString::number(row));
        model.setStringList(rows);
        view.setModel(&model);
        view.setItemDelegate(&delegate);
        // Plain rows of 10 px; row 2 grown to 25 (a menu under it), row 5
        // shrunk to nothing (leaving), row 7 half grown (joining).
        view.setRowHeights([] { return ContactListView::RowHeights{10, {{2, 25}, {5, 0}, {7, 4}}}; });
        view.resize(200, 100);
        view.show();
        QApplication::processEvents();
        view.doItemsLayout();
        // Forgets the paints from showing the view. sizeHints is not reset, so a size asked for
        // during the first layout counts too.
        delegate.painted.clear();
    }

    static constexpr int kRows = 100000;
    QStringListModel model;
    CountingDelegate delegate;
    // Declared last so that it is destroyed before the model and the delegate it uses.
    ContactListView view;
};

TEST_F(ContactListViewLayoutTest, RowsStandWhereTheHeightsAboveThemPutThem) {
    struct Case {
        int row;
        int top;
        int height;
    };
    // Rows 0 to 7 take 10 + 10 + 25 + 10 + 10 + 0 + 10 + 4 = 79 px, so row 8 starts at 79 and each
    // later row 10 px further down.
    const Case cases[] = {{0, 0, 10}, {2, 20, 25}, {3, 45, 10}, {5, 65, 0}, {6, 65, 10}, {7, 75, 4}, {8, 79, 10},
                          {kRows - 1, 79 + (kRows - 9) * 10, 10}};
    for (const auto &c : cases) {
        const QRect rect = view.visualRect(model.index(c.row));
        EXPECT_EQ(rect.top(), c.top) << c.row;
        EXPECT_EQ(rect.height(), c.height) << c.row;
    }
    EXPECT_EQ(view.verticalScrollBar()->maximum(), 79 + (kRows - 8) * 10 - 100);
}

TEST_F(ContactListViewLayoutTest, APointFindsTheRowUnderIt) {
    // Row 5 has no height, so y 65 belongs to row 6.
    const std::pair<int, int> cases[] = {{0, 0}, {19, 1}, {20, 2}, {44, 2}, {45, 3}, {64, 4}, {65, 6},
                                         {74, 6}, {75, 7}, {78, 7}, {79, 8}, {89, 9}};
    for (const auto &[y, row] : cases) EXPECT_EQ(view.indexAt(QPoint(5, y)).row(), row) << y;
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
    EXPECT_EQ(view.indexAt(QPoint(5, 99)).row(), kRows - 1);
}

TEST_F(ContactListViewLayoutTest, APaintAsksOnlyTheShownRowsAndNoRowForItsSize) {
    view.verticalScrollBar()->setValue(500'000);
    QImage screen(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    view.viewport()->render(&screen);
    ASSERT_FALSE(delegate.painted.isEmpty());
    // Row 50000 starts at 79 + 49992 * 10 = 499999, one pixel above the scrolled edge, so 11 rows
    // touch the 100 px viewport.
    EXPECT_LE(delegate.painted.size(), 11);
    const int first = delegate.painted.first().first;
    EXPECT_EQ(delegate.painted.first().second.top(), 79 + (first - 8) * 10 - 500'000);
    EXPECT_EQ(delegate.sizeHints, 0);
}

} // namespace
} // namespace velorin
