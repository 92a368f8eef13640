/*
 * Turns SVG path text into a QPainterPath in two passes. The text is first split into command
 * letters and numbers; the parser then walks these tokens, taking for each command as many numbers
 * as it needs and adding the matching segment. The current point, the start of the subpath and the
 * last control points carry over from one command to the next, since relative and smooth commands
 * depend on them. Arcs are converted to cubic curves because they may be rotated.
 */
#include "core/avatar/svg_path_parser.h"

#include "models/format_exception.h"

#include <QPainterPath>
#include <QPointF>

#include <cmath>
#include <numbers>
#include <optional>
#include <variant>
#include <vector>

namespace velorin {

namespace {

using Token = std::variant<QChar, double>;

constexpr QStringView kCommands = u"MmLlHhVvCcSsQqTtZzAa";

bool isSeparator(QChar c) {
    return c == u' ' || c == u',' || c == u'\n' || c == u'\t' || c == u'\r';
}

// Numbers need no separator between them: a sign or a second point starts a new one. "M10-5.5.25"
// gives M, 10, -5.5 and .25.
std::vector<Token> tokenize(QStringView text) {
    std::vector<Token> tokens;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        const QChar c = text[i];
        if (isSeparator(c)) {
            ++i;
            continue;
        }
        if (kCommands.contains(c)) {
            tokens.emplace_back(c);
            ++i;
            continue;
        }
        const qsizetype start = i;
        if (c == u'-' || c == u'+') ++i;
        bool point = false;
        bool digit = false;
        while (i < n) {
            const QChar d = text[i];
            if (d >= u'0' && d <= u'9') {
                digit = true;
            } else if (d == u'.' && !point) {
                point = true;
            } else {
                break;
            }
            ++i;
        }
        // Nothing was consumed, so the character belongs to no number and is skipped; without this
        // step the loop would never advance. An "e" ends up here, so "1e5" reads as 1 and 5.
        if (i == start) {
            ++i;
            continue;
        }
        // A sign or point alone is no number; the artwork never holds one.
        if (!digit) throw FormatException(QStringLiteral("Invalid double"));
        tokens.emplace_back(text.mid(start, i - start).toDouble());
    }
    return tokens;
}

// Expects an upper-case letter. A close takes no numbers and falls to the default.
int argumentCount(QChar upper) {
    switch (upper.unicode()) {
    case 'M': case 'L': case 'T': return 2;
    case 'H': case 'V': return 1;
    case 'C': return 6;
    case 'S': case 'Q': return 4;
    case 'A': return 7;
    default: return 0;
    }
}

// An elliptical arc as SVG defines it (endpoints, radii, rotation, flags),
// converted to its centre form and drawn as cubic pieces of at most 90°.
void appendArc(QPainterPath &path, QPointF from, QPointF to, double rx, double ry, double rotationDegrees,
               bool large, bool sweep) {
    // Coinciding ends draw nothing, and they would make the denominator below zero. The caller has
    // already ruled out zero radii, which are divisors too.
    if (from == to) return;
    rx = std::abs(rx);
    ry = std::abs(ry);
    const double phi = rotationDegrees * std::numbers::pi / 180.0;
    const double cosPhi = std::cos(phi);
    const double sinPhi = std::sin(phi);
    const double dx = (from.x() - to.x()) / 2.0;
    const double dy = (from.y() - to.y()) / 2.0;
    // Half the chord, turned into the ellipse's own axes, so that the rest can ignore the rotation
    // until the points are mapped back.
    const double x1 = cosPhi * dx + sinPhi * dy;
    const double y1 = -sinPhi * dx + cosPhi * dy;
    // Radii too small to span the chord grow just enough to reach.
    const double lambda = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
    // From (0,0) to (20,0) with radii 5, x1 is -10 and lambda is 100 / 25 = 4, so both radii
    // double to 10 and the centre falls on the middle of the chord.
    if (lambda > 1) {
        const double scale = std::sqrt(lambda);
        rx *= scale;
        ry *= scale;
    }
    const double rx2 = rx * rx;
    const double ry2 = ry * ry;
    const double numerator = rx2 * ry2 - rx2 * y1 * y1 - ry2 * x1 * x1;
    const double denominator = rx2 * y1 * y1 + ry2 * x1 * x1;
    // Rounding can push the quotient slightly below zero when the radii only just reach, and the
    // square root would then be NaN.
    double factor = std::sqrt(std::max(0.0, numerator / denominator));
    // Two ellipses pass through both ends; the sign picks the centre that fits the two flags.
    if (large == sweep) factor = -factor;
    const double cx1 = factor * rx * y1 / ry;
    const double cy1 = -factor * ry * x1 / rx;
    const double cx = cosPhi * cx1 - sinPhi * cy1 + (from.x() + to.x()) / 2.0;
    const double cy = sinPhi * cx1 + cosPhi * cy1 + (from.y() + to.y()) / 2.0;

    // The signed angle from the first vector to the second, between -180° and 180°.
    auto angleOf = [](double ux, double uy, double vx, double vy) {
        return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
    };
    const double startAngle = angleOf(1, 0, (x1 - cx1) / rx, (y1 - cy1) / ry);
    double delta = angleOf((x1 - cx1) / rx, (y1 - cy1) / ry, (-x1 - cx1) / rx, (-y1 - cy1) / ry);
    // The angle must run in the direction the sweep flag asks for: with sweep set, -90° becomes
    // 270°.
    if (!sweep && delta > 0) delta -= 2 * std::numbers::pi;
    if (sweep && delta < 0) delta += 2 * std::numbers::pi;

    // 180° gives 2 pieces and 270° gives 3. The small subtraction keeps a rounding error above an
    // exact multiple of 90° from adding another piece.
    const int pieces = std::max(1, int(std::ceil(std::abs(delta) / (std::numbers::pi / 2) - 1e-9)));
    const double step = delta / pieces;
    // The length of the control arms on a unit circle, about 0.5523 for 90°. It takes the sign of
    // the step, so the same formula serves both directions.
    const double k = 4.0 / 3.0 * std::tan(step / 4);
    // Maps a point of the unit circle onto the ellipse: scaled by the radii, rotated, then moved
    // to the centre.
    auto pointAt = [&](double ex, double ey) {
        return QPointF(cx + rx * ex * cosPhi - ry * ey * sinPhi, cy + rx * ex * sinPhi + ry * ey * cosPhi);
    };
    double angle = startAngle;
    for (int i = 0; i < pieces; ++i) {
        const double next = angle + step;
        const double c0 = std::cos(angle), s0 = std::sin(angle);
        const double c1 = std::cos(next), s1 = std::sin(next);
        // The last piece ends exactly on the given point, so rounding leaves no gap before the
        // next segment.
        const QPointF end = i == pieces - 1 ? to : pointAt(c1, s1);
        path.cubicTo(pointAt(c0 - k * s0, s0 + k * c0), pointAt(c1 + k * s1, s1 - k * c1), end);
        angle = next;
    }
}

class Parser {
public:
    explicit Parser(std::vector<Token> tokens) : m_tokens(std::move(tokens)) {
        m_path.setFillRule(Qt::WindingFill);
    }

    QPainterPath run() {
        // Every pass consumes a letter or at least one number, so the loop ends.
        while (m_next < m_tokens.size()) {
            if (const auto *letter = std::get_if<QChar>(&m_tokens[m_next])) {
                m_command = *letter;
                ++m_next;
            } else if (!m_command || m_command->toUpper() == u'Z') {
                // Numbers with no command to take them (none yet, or a close,
                // which takes none) end the path.
                break;
            } else if (*m_command == u'M') {
                // Further pairs after a move are lines: "M0 0 10 0 10 10" is one move and two
                // lines.
                m_command = QChar(u'L');
            } else if (*m_command == u'm') {
                m_command = QChar(u'l');
            }
            if (!step(*m_command)) break;
        }
        return m_path;
    }

private:
    // Takes the command's numbers; false when too few remain or a letter
    // stands where a number belongs.
    bool take(int count, double *out) {
        if (m_next + count > m_tokens.size()) return false;
        for (int i = 0; i < count; ++i) {
            const auto *value = std::get_if<double>(&m_tokens[m_next + i]);
            if (!value) return false;
            out[i] = *value;
        }
        m_next += count;
        return true;
    }

    bool step(QChar command) {
        const QChar upper = command.toUpper();
        const bool relative = command != upper;
        // Seven is the largest count, that of an arc. A close fills none of it and reads none.
        double a[7];
        if (!take(argumentCount(upper), a)) return false;
        // A copy taken before the current point moves, so at() gives the same answer throughout
        // the command. For absolute commands it is the origin.
        const QPointF base = relative ? m_current : QPointF();
        auto at = [&](int i) { return base + QPointF(a[i], a[i + 1]); };
        std::optional<QPointF> cubic;
        std::optional<QPointF> quad;
        switch (upper.unicode()) {
        case 'M':
            // The start is remembered because a close returns the current point to it.
            m_current = m_start = at(0);
            m_path.moveTo(m_current);
            break;
        case 'L':
            m_current = at(0);
            m_path.lineTo(m_current);
            break;
        case 'H':
            // Only x changes; the base adds the old x for the relative form and 0 for the absolute
            // one.
            m_current = QPointF(base.x() + a[0], m_current.y());
            m_path.lineTo(m_current);
            break;
        case 'V':
            m_current = QPointF(m_current.x(), base.y() + a[0]);
            m_path.lineTo(m_current);
            break;
        case 'C':
            cubic = at(2);
            m_path.cubicTo(at(0), *cubic, at(4));
            m_current = at(4);
            break;
        case 'S': {
            // The previous control point mirrored through the current point: (8,4) around (10,0)
            // gives (12,-4). Without a preceding cubic the current point itself is used.
            const QPointF first = m_lastCubic ? 2 * m_current - *m_lastCubic : m_current;
            cubic = at(0);
            m_path.cubicTo(first, *cubic, at(2));
            m_current = at(2);
            break;
        }
        case 'Q':
            quad = at(0);
            m_path.quadTo(*quad, at(2));
            m_current = at(2);
            break;
        case 'T':
            // The mirrored point is remembered in turn, so a chain of T commands keeps swinging
            // from one to the next.
            quad = m_lastQuad ? 2 * m_current - *m_lastQuad : m_current;
            m_path.quadTo(*quad, at(0));
            m_current = at(0);
            break;
        case 'A': {
            const QPointF end = at(5);
            // An arc with a zero radius is a straight line in SVG.
            if (a[0] == 0 || a[1] == 0)
                m_path.lineTo(end);
            else
                appendArc(m_path, m_current, end, a[0], a[1], a[2], a[3] != 0, a[4] != 0);
            m_current = end;
            break;
        }
        case 'Z':
            m_path.closeSubpath();
            m_current = m_start;
            break;
        default:
            return false;
        }
        // Overwritten after every command, so a line or move between two curves clears the memory
        // and the next smooth curve starts without a mirrored point.
        m_lastCubic = cubic;
        m_lastQuad = quad;
        return true;
    }

    std::vector<Token> m_tokens;
    // Index of the first token not yet consumed.
    std::size_t m_next = 0;
    QPainterPath m_path;
    QPointF m_current;
    QPointF m_start;
    std::optional<QPointF> m_lastCubic;
    std::optional<QPointF> m_lastQuad;
    // The command that bare numbers repeat; empty until the first letter.
    std::optional<QChar> m_command;
};

} // namespace

// All the text is tokenized before any of it is drawn, so a bad number throws even when it stands
// after the point where the path would have ended.
QPainterPath parseSvgPath(QStringView text) {
    return Parser(tokenize(text)).run();
}

} // namespace velorin
