/*
 * Checks what parseSvgPath makes of the text of an SVG path's data. A table compares the resulting
 * QPainterPath element by element, a circle is checked by its geometry, random texts check that
 * parsing comes to an end within a bound, and arcs are compared pixel by pixel with Qt's own SVG
 * renderer. Two outcomes for broken texts are kept apart: a text which breaks off or goes astray
 * gives the path drawn so far, while a sign or point without digits raises FormatException.
 */
#include "core/avatar/svg_path_parser.h"

#include "models/format_exception.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace velorin {
namespace {

using Kind = QPainterPath::ElementType;

// One element as QPainterPath stores it. A cubic curve takes three in a row: a CurveToElement with
// the first control point, then two CurveToDataElements with the second control point and the end
// point.
struct Element {
    Kind kind;
    double x;
    double y;
};

std::vector<Element> elementsOf(const QPainterPath &path) {
    std::vector<Element> out;
    for (int i = 0; i < path.elementCount(); ++i) {
        const auto e = path.elementAt(i);
        out.push_back({e.type, e.x, e.y});
    }
    return out;
}

// An empty expectation is checked with isEmpty() and not by a count. QPainterPath also calls a
// path empty when it holds nothing but a single move, so a case expecting {} passes for that too.
void expectElements(const QPainterPath &path, const std::vector<Element> &expected) {
    if (expected.empty()) {
        EXPECT_TRUE(path.isEmpty());
        return;
    }
    const auto actual = elementsOf(path);
    // Stops on a different length, so that the loop can index both lists with i. The fatal
    // assertion leaves just this helper; the caller goes on with its next case.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        EXPECT_EQ(actual[i].kind, expected[i].kind) << "element " << i;
        // Control points derived from a quadratic curve are thirds such as 20.0 / 3, so
        // coordinates are compared with a tolerance and not for equality.
        EXPECT_NEAR(actual[i].x, expected[i].x, 1e-9) << "element " << i;
        EXPECT_NEAR(actual[i].y, expected[i].y, 1e-9) << "element " << i;
    }
}

constexpr Kind kMove = QPainterPath::MoveToElement;
constexpr Kind kLine = QPainterPath::LineToElement;
constexpr Kind kCurve = QPainterPath::CurveToElement;
constexpr Kind kData = QPainterPath::CurveToDataElement;

// Letters and numbers are read in turn, and a command draws once it has all its numbers. In "M1e5
// 3" the e is skipped as a stray character, so 1 and 5 make the point and the 3 is left over. A
// number that follows Z has no command to repeat, so the path ends there and the later L9 9 is not
// drawn.
TEST(SvgPathParserTest, CommandsRepeatsAndResets) {
    struct Case {
        const char *name;
        const char16_t *text;
        std::vector<Element> expected;
    };
    // Quadratic curves are expected as cubics whose control points lie two thirds of the way to
    // the quadratic one. For Q10 10 20 0 from the origin they are at x = 20/3 and 20 - 20/3 =
    // 40/3. T then mirrors (10, 10) at (20, 0) into (30, -10), which gives 80/3 and 100/3 at y =
    // -20/3. S mirrors in the same way: (20, 10) at (20, 20) becomes (20, 30).
    const Case cases[] = {
        {"bare pairs after M are lines", u"M10 10 20 20 30 30", {{kMove, 10, 10}, {kLine, 20, 20}, {kLine, 30, 30}}},
        {"bare pairs after m are relative lines", u"m10 10 5 5", {{kMove, 10, 10}, {kLine, 15, 15}}},
        {"a trailing letter without numbers is ignored", u"M1 2L3 4L", {{kMove, 1, 2}, {kLine, 3, 4}}},
        {"too few numbers end the path", u"M1 2L3 4L5", {{kMove, 1, 2}, {kLine, 3, 4}}},
        {"a letter where a number belongs ends the path", u"M1 2L3 4C1 2 3 L9 9", {{kMove, 1, 2}, {kLine, 3, 4}}},
        {"numbers before any command give nothing", u"10 20 M5 5L6 6", {}},
        {"H and V keep the other coordinate", u"M10 20H30V40h-5v-5",
         {{kMove, 10, 20}, {kLine, 30, 20}, {kLine, 30, 40}, {kLine, 25, 40}, {kLine, 25, 35}}},
        {"a closed square returns to its corner", u"M10 10H20V20H10Zl5 0",
         {{kMove, 10, 10}, {kLine, 20, 10}, {kLine, 20, 20}, {kLine, 10, 20}, {kLine, 10, 10}, {kMove, 10, 10},
          {kLine, 15, 10}}},
        {"S after C reflects the second control", u"M0 0C10 0 20 10 20 20S30 40 40 40",
         {{kMove, 0, 0}, {kCurve, 10, 0}, {kData, 20, 10}, {kData, 20, 20},
          {kCurve, 20, 30}, {kData, 30, 40}, {kData, 40, 40}}},
        {"S after C then L starts at the current point", u"M0 0C5 0 10 5 10 10L20 20S30 30 40 20",
         {{kMove, 0, 0}, {kCurve, 5, 0}, {kData, 10, 5}, {kData, 10, 10}, {kLine, 20, 20},
          {kCurve, 20, 20}, {kData, 30, 30}, {kData, 40, 20}}},
        {"T after Q reflects the control", u"M0 0Q10 10 20 0T40 0",
         {{kMove, 0, 0}, {kCurve, 20.0 / 3, 20.0 / 3}, {kData, 40.0 / 3, 20.0 / 3}, {kData, 20, 0},
          {kCurve, 80.0 / 3, -20.0 / 3}, {kData, 100.0 / 3, -20.0 / 3}, {kData, 40, 0}}},
        {"a relative command adds to the point it starts from", u"M10 10c0 10 10 10 10 0",
         {{kMove, 10, 10}, {kCurve, 10, 20}, {kData, 20, 20}, {kData, 20, 10}}},
        {"an arc with a zero radius is a line", u"M10 10A0 5 0 0 1 30 40", {{kMove, 10, 10}, {kLine, 30, 40}}},
        {"numbers run into each other", u"M10-5L.5.5", {{kMove, 10, -5}, {kLine, 0.5, 0.5}}},
        {"there is no exponent", u"M1e5 3", {{kMove, 1, 5}}},
        {"other characters are skipped", u"M1#2 L3,4", {{kMove, 1, 2}, {kLine, 3, 4}}},
        {"numbers after a close end the path", u"M0 0L10 0Z 5 5L9 9", {{kMove, 0, 0}, {kLine, 10, 0}, {kLine, 0, 0}}},
        {"numbers after a relative close end the path", u"M0 0L10 0z5L9 9", {{kMove, 0, 0}, {kLine, 10, 0}, {kLine, 0, 0}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        expectElements(parseSvgPath(c.text), c.expected);
    }
}

// The data goes to the centre (120, 34), steps 21 to the left and draws two relative half arcs of
// radius 21, over to (141, 34) and back. The bounds are therefore 120 ± 21 across and 34 ± 21
// down.
TEST(SvgPathParserTest, TheBunCircleIsTwoHalfArcsRoundItsCentre) {
    const QPainterPath path = parseSvgPath(u"M120 34m-21 0a21 21 0 1 0 42 0a21 21 0 1 0 -42 0");
    // SVG fills by the nonzero rule unless told otherwise, while a new QPainterPath starts with
    // OddEvenFill, so the parser has to set this itself.
    EXPECT_EQ(path.fillRule(), Qt::WindingFill);
    const QRectF bounds = path.boundingRect();
    EXPECT_NEAR(bounds.left(), 99, 0.01);
    EXPECT_NEAR(bounds.right(), 141, 0.01);
    EXPECT_NEAR(bounds.top(), 13, 0.01);
    EXPECT_NEAR(bounds.bottom(), 55, 0.01);
    // Every piece's end point lies on the circle.
    for (int i = 0; i < path.elementCount(); ++i) {
        const auto e = path.elementAt(i);
        if (e.type == kCurve) continue;
        // Of a curve's two data elements the first is still a control point, which lies off the
        // circle. It is known by the data element that comes after it.
        if (i + 1 < path.elementCount() && path.elementAt(i + 1).type == kData) continue;
        // The opening move to the centre must leave no element behind, as its distance would be 0
        // and not 21. QPainterPath replaces a move when another follows it directly.
        EXPECT_NEAR(std::hypot(e.x - 120, e.y - 34), 21, 1e-6) << "element " << i;
    }
    EXPECT_TRUE(path.contains(QPointF(120, 34)));
    // This point is 22 below the centre, one more than the radius.
    EXPECT_FALSE(path.contains(QPointF(120, 56)));
}

// In these texts a number has begun with a sign or a point, but no digit follows. That is an
// error, unlike a letter in a number's place, which quietly ends the path.
TEST(SvgPathParserTest, ASignOrPointWithoutDigitsIsNoNumber) {
    for (const char16_t *text : {u"M-", u"M0 +", u"M.", u"M10 -.L"}) {
        try {
            parseSvgPath(text);
            ADD_FAILURE() << "no error for " << QString::fromUtf16(text).toStdString();
        } catch (const FormatException &e) {
            EXPECT_EQ(e.message(), QStringLiteral("Invalid double"));
        }
    }
}

// Random command letters, numbers, separators and stray characters: every
// text ends, either with a path no longer than its commands can draw or with
// the error of a number without digits.
TEST(SvgPathParserTest, RandomTextsAlwaysEnd) {
    // The fixed seed gives the engine the same sequence in each run, so a failing text can be met
    // again.
    std::mt19937 engine(20261217);
    const QString letters = QStringLiteral("MmLlHhVvCcSsQqTtZzAa");
    // The point and the signs are what leads to numbers without digits. As a space follows a piece
    // just half of the time, neighbours also run together: 12 and -5 become 12-5.
    const QString strays = QStringLiteral(" ,\n\t\re#.-+");
    const auto pick = [&](int count) { return int(engine() % unsigned(count)); };
    for (int round = 0; round < 3000; ++round) {
        QString text;
        const int pieces = pick(40);
        for (int i = 0; i < pieces; ++i) {
            switch (pick(4)) {
            case 0: text += letters[pick(letters.size())]; break;
            case 1: text += QString::number(pick(2001) - 1000); break;
            case 2: text += QString::number((pick(20001) - 10000) / 100.0, 'f', pick(3)); break;
            default: text += strays[pick(strays.size())]; break;
            }
            if (pick(2) == 0) text += u' ';
        }
        SCOPED_TRACE(text.toStdString());
        try {
            // At most four curves of three elements per arc, and a move
            // before a line after a close.
            EXPECT_LE(parseSvgPath(text).elementCount(), 13 * (pieces + 1));
        } catch (const FormatException &e) {
            EXPECT_EQ(e.message(), QStringLiteral("Invalid double"));
        }
    }
}

// Our path and Qt's SVG renderer fill the same data into 240 × 240 images;
// the share of pixels whose coverage differs by more than a quarter.
double differingShare(const QString &data) {
    const QByteArray svg = QStringLiteral(R"(<svg xmlns="http://www.w3.org/2000/svg" width="240" height="240" )"
                                          R"(viewBox="0 0 240 240"><path d="%1" fill="black"/></svg>)")
                               .arg(data)
                               .toUtf8();
    QImage expected(240, 240, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has uninitialised pixels, so both images are cleared before anything is drawn.
    expected.fill(Qt::transparent);
    {
        QSvgRenderer renderer(svg);
        EXPECT_TRUE(renderer.isValid());
        // The painter lives in a block of its own, so that it has finished with the image before
        // the pixels are read.
        QPainter painter(&expected);
        renderer.render(&painter);
    }
    QImage actual(240, 240, QImage::Format_ARGB32_Premultiplied);
    actual.fill(Qt::transparent);
    {
        QPainter painter(&actual);
        // QPainter draws hard edges unless asked. Without this, pixels on the outline would be
        // fully in or out and would differ from a smoothed rendering.
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(parseSvgPath(data), Qt::black);
    }
    int differing = 0;
    int covered = 0;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 240; ++x) {
            // The fill is black on a transparent ground, so the alpha value alone tells the
            // coverage, from 0 to 255; 64 is the quarter.
            const int a = qAlpha(expected.pixel(x, y));
            const int b = qAlpha(actual.pixel(x, y));
            if (a > 0 || b > 0) ++covered;
            if (std::abs(a - b) > 64) ++differing;
        }
    // Two blank images would agree perfectly, so something must have been drawn. This check does
    // not stop the function, which is why the division below still guards against zero. Dividing
    // by the covered pixels and not by all 57,600 keeps a small shape's errors from vanishing in
    // the empty background.
    EXPECT_GT(covered, 100) << data.toStdString();
    return double(differing) / std::max(covered, 1);
}

TEST(SvgPathParserTest, ArcsMatchQtsSvgRenderer) {
    QStringList arcs;
    // Every large-arc and sweep combination, unrotated and rotated.
    for (const int rotation : {0, 30, -65})
        for (const int large : {0, 1})
            for (const int sweep : {0, 1})
                arcs << QStringLiteral("M80 120A50 30 %1 %2 %3 160 110Z").arg(rotation).arg(large).arg(sweep);
    // SVG enlarges radii that cannot span the distance and keeps their ratio. Half the way from 40
    // to 200 is 80, so 10 × 5 grows eightfold to 80 × 40.
    arcs << QStringLiteral("M40 120A10 5 0 0 1 200 120Z")       // radii far too small: a half ellipse
         << QStringLiteral("M40 120a10 10 45 1 0 160 20Z")      // too small, relative and rotated
         << QStringLiteral("M120 60a60 60 0 1 1 -0.1 0Z")       // almost a full circle
         << QStringLiteral("M100 100A40 70 80 0 0 160 180L100 180Z")
         << QStringLiteral("M120 34m-21 0a21 21 0 1 0 42 0a21 21 0 1 0 -42 0");
    for (const QString &arc : arcs) {
        SCOPED_TRACE(arc.toStdString());
        EXPECT_LT(differingShare(arc), 0.01);
    }
}

} // namespace
} // namespace velorin
