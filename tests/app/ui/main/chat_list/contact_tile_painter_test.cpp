#include "ui/main/chat_list/contact_tile_painter.h"

#include "support/pixel_colours.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace velorin {
namespace {

ContactTileLook lookOf(const QString &name, const QString &preview, bool unread) {
    ContactTileLook look;
    look.contact.phone = QStringLiteral("420777000001");
    look.contact.name = name;
    look.contact.unreadCount = unread ? 1 : 0;
    look.title = name;
    look.unread = unread;
    look.presenceWord = QStringLiteral("offline");
    look.presenceColor = Qt::gray;
    look.secondLine = {TileSecondLine::Kind::preview, preview, QStringLiteral("07:03"), false};
    return look;
}

QImage paintedBy(const ContactTilePainter &painter, const ContactTileLook &look, int width) {
    QImage image(width, ContactTilePainter::kRowHeight, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter on(&image);
    painter.paint(on, image.rect(), look);
    return image;
}

// The painter keeps the texts it cut and measured for the next frames: a
// row painted after another must look as it would on its own.
TEST(ContactTilePainterTest, ARowLooksTheSameWhateverWasPaintedBefore) {
    const QString longPreview = QStringLiteral("Posílám ti ten dokument, co jsi chtěl včera večer, i s přílohami");
    const struct {
        const char *what;
        ContactTileLook before;
        int beforeWidth;
        ContactTileLook after;
        int afterWidth;
    } cases[] = {
        {"narrower row", lookOf(QStringLiteral("Anna Nováková"), longPreview, false), 440,
         lookOf(QStringLiteral("Anna Nováková"), longPreview, false), 260},
        {"wider row", lookOf(QStringLiteral("Anna Nováková"), longPreview, false), 260,
         lookOf(QStringLiteral("Anna Nováková"), longPreview, false), 440},
        {"read after unread", lookOf(QStringLiteral("Anna Nováková"), longPreview, true), 360,
         lookOf(QStringLiteral("Anna Nováková"), longPreview, false), 360},
        {"new preview", lookOf(QStringLiteral("Anna"), QStringLiteral("Ahoj"), false), 360,
         lookOf(QStringLiteral("Anna"), longPreview, false), 360},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const ContactTilePainter kept;
        paintedBy(kept, c.before, c.beforeWidth);
        const QImage again = paintedBy(kept, c.after, c.afterWidth);
        EXPECT_EQ(again, paintedBy(ContactTilePainter(), c.after, c.afterWidth));
    }
}

TEST(ContactTilePainterTest, ATextScaleChangeTakesEffectOnTheNextPaint) {
    const auto look = lookOf(QStringLiteral("Anna Nováková"), QStringLiteral("Uvidíme se zítra?"), false);
    ContactTilePainter kept;
    paintedBy(kept, look, 360);
    kept.setTextScale(1.3);
    EXPECT_EQ(paintedBy(kept, look, 360), paintedBy(ContactTilePainter(1.3), look, 360));
}

// The columns of `image`'s rows `top` to `bottom` in which anything is drawn.
bool drawnIn(const QImage &image, int x, int top, int bottom) {
    for (int y = top; y <= bottom; ++y)
        if (QColor(image.pixel(x, y)).value() > 40) return true;
    return false;
}

// Where the time " • 07:03" is drawn: its digits are where a row with
// another time of the same width differs, its bullet the drawn columns
// before them.
QRect timeArea(const QImage &timed, const QImage &otherTime) {
    QRect digits;
    for (int y = 0; y < timed.height(); ++y)
        for (int x = 0; x < timed.width(); ++x)
            if (timed.pixel(x, y) != otherTime.pixel(x, y)) digits |= QRect(x, y, 1, 1);
    if (digits.isEmpty()) return {};
    int left = digits.left() - 1;
    while (left >= 0 && !drawnIn(timed, left, digits.top(), digits.bottom())) --left;
    while (left >= 0 && drawnIn(timed, left, digits.top(), digits.bottom())) --left;
    return QRect(QPoint(left + 1, digits.top()), digits.bottomRight());
}

// The text font has black-and-white smileys of its own; the preview's emoji
// are drawn in colour, and a preview of nothing but emoji is cut where the
// time keeps its place in the row.
TEST(ContactTilePainterTest, EmojiInThePreviewAreInColourAndLeaveTheTimeItsPlace) {
    const ContactTilePainter painter;
    const QImage one = paintedBy(painter, lookOf(QStringLiteral("Anna"), QStringLiteral("Díky \U0001F600"), false), 360);
    EXPECT_GT(test::emojiYellowPixels(one, one.rect()), 40);

    // Hearts, which the text font has in black and white at a width of its
    // own, and hands, which it lacks.
    const QString many = QStringLiteral("\u2764\uFE0F\U0001F44D").repeated(60);
    const int width = 300;
    const auto timeAfter = [&](const QString &preview, bool unread) {
        const auto withTime = lookOf(QStringLiteral("Anna"), preview, unread);
        auto otherTime = withTime;
        otherTime.secondLine.time = QStringLiteral("10:58");
        return timeArea(paintedBy(painter, withTime, width), paintedBy(painter, otherTime, width));
    };
    for (const bool unread : {true, false}) {
        SCOPED_TRACE(unread ? "unread" : "read");
        // After a short preview, which is not cut: the time on its own.
        const QRect alone = timeAfter(QStringLiteral("\u2764\uFE0F"), unread);
        ASSERT_GT(alone.width(), 20);

        const auto withTime = lookOf(QStringLiteral("Anna"), many, unread);
        auto otherTime = withTime;
        otherTime.secondLine.time = QStringLiteral("10:58");
        auto withoutTime = withTime;
        withoutTime.secondLine.time.clear();
        const QImage timed = paintedBy(painter, withTime, width);
        const QImage retimed = paintedBy(painter, otherTime, width);
        const QImage untimed = paintedBy(painter, withoutTime, width);
        const QRect time = timeArea(timed, retimed);
        // The time of the same width leaves the cut where it was.
        const QRect beforeTime(0, 0, time.left(), timed.height());
        EXPECT_EQ(timed.copy(beforeTime), retimed.copy(beforeTime));
        // Nothing of the cut preview touches the time, and none of the
        // emoji's colour reaches it, though they come up to it.
        EXPECT_EQ(time.width(), alone.width());
        EXPECT_EQ(test::colouredPixels(timed, time), 0);
        EXPECT_GT(test::colouredPixels(timed, QRect(time.left() - 40, time.top(), 40, time.height())), 20);
        // Where the row's padding begins on the right, nothing is drawn.
        const QRect padding(width - 16, 0, 16, timed.height());
        EXPECT_LT(time.right(), padding.left());
        EXPECT_EQ(timed.copy(padding), untimed.copy(padding));
        EXPECT_EQ(test::colouredPixels(untimed, padding), 0);
    }
}

} // namespace
} // namespace velorin
