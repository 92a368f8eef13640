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

// The text font has black-and-white smileys of its own; the preview's emoji
// are drawn in colour, and a preview of nothing but emoji is cut where the
// time keeps its place in the row.
TEST(ContactTilePainterTest, EmojiInThePreviewAreInColourAndLeaveTheTimeItsPlace) {
    const ContactTilePainter painter;
    const QImage one = paintedBy(painter, lookOf(QStringLiteral("Anna"), QStringLiteral("Díky \U0001F600"), false), 360);
    EXPECT_GT(test::emojiYellowPixels(one, one.rect()), 40);

    QString many;
    for (int i = 0; i < 40; ++i) many += QStringLiteral("\U0001F44D\u2764\uFE0F\u26BD\U0001F1E8\U0001F1FF\u2615");
    auto withTime = lookOf(QStringLiteral("Anna"), many, true);
    auto withoutTime = withTime;
    withoutTime.secondLine.time.clear();
    const int width = 300;
    const QImage timed = paintedBy(painter, withTime, width);
    const QImage untimed = paintedBy(painter, withoutTime, width);
    EXPECT_GT(test::emojiYellowPixels(timed, timed.rect()), 40);
    // Where the row's padding begins on the right, nothing is drawn.
    const QRect padding(width - 16, 0, 16, timed.height());
    EXPECT_EQ(timed.copy(padding), untimed.copy(padding));
    EXPECT_EQ(test::emojiYellowPixels(timed, padding), 0);
    // The time was drawn within the row, after the cut preview.
    const QRect beforePadding(width - 80, 0, 64, timed.height());
    EXPECT_NE(timed.copy(beforePadding), untimed.copy(beforePadding));
}

} // namespace
} // namespace velorin
