/*
 * Lays out, paints and hit-tests keyboard keys and turns mouse events into calls on the keyboard
 * model. The rows are fetched from the model on each use, and keyRects() supplies the boxes for
 * both painting and hit testing, so the two cannot disagree. A press stores a copy of the key and
 * its box in m_pressed; moving, releasing and hiding work from that copy, even if the model shows
 * other rows by then.
 */
#include "ui/components/keyboard_key_area.h"

#include "ui/chat/readable_text_color.h"
#include "ui/theme/emoji_text.h"
#include "ui/theme/material_icons.h"
#include "ui/theme/theme_constants.h"
#include "ui/theme/typography.h"

#include <QMouseEvent>
#include <QPainter>

#include <string_view>

namespace velorin {

namespace {

using Kind = KeyboardKey::Kind;

constexpr int kKeyMargin = 3;
constexpr int kKeyRadius = 6;
constexpr double kIconPx = 20;
constexpr int kHintWidth = 400;

// How a key's label is drawn; `px` is the size before paintKey() applies the text scale.
struct LabelLook {
    double px;
    double opacity;
    bool bold;
};

LabelLook lookOf(Kind kind) {
    switch (kind) {
    case Kind::symbol:
        return {17, 1.0, false};
    case Kind::mode:
        return {14, 0.7, true};
    case Kind::space:
        return {12, 0.5, false};
    case Kind::shift:
    case Kind::backspace:
    case Kind::enter:
        return {20, 0.7, false};
    // Named one by one instead of by a default label, so a compiler that checks switches can
    // report a kind added later.
    case Kind::letter:
    case Kind::comma:
    case Kind::period:
    case Kind::spacer:
        break;
    }
    return {19, 1.0, false};
}

// The icons of the special keys are glyphs of the text font.
std::string_view iconOf(Kind kind) {
    switch (kind) {
    case Kind::shift:
        return "arrow_upward";
    case Kind::backspace:
        return "backspace";
    case Kind::enter:
        return "keyboard_return";
    default:
        // An empty name tells paintKey() to draw the key's text instead of an icon.
        return {};
    }
}

} // namespace

// The model is kept by reference and has to outlive this widget.
KeyboardKeyArea::KeyboardKeyArea(CustomKeyboardModel &model, Rows rows, QString spaceLabel, QWidget *parent)
    : QWidget(parent), m_model(model), m_rows(rows), m_spaceLabel(std::move(spaceLabel)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void KeyboardKeyArea::setKeyColor(const QColor &color) {
    m_keyColor = color;
    update();
}

void KeyboardKeyArea::setTextScale(double scale) {
    m_textScale = scale;
    update();
}

QList<QList<KeyboardKey>> KeyboardKeyArea::rows() const {
    // The key rows give way to nothing on the emoji page, so there is nothing to paint or hit; the
    // bottom row stays.
    if (m_rows == Rows::bottom) return {m_model.bottomRow()};
    return m_model.isEmojiPage() ? QList<QList<KeyboardKey>>{} : m_model.keyRows();
}

QSize KeyboardKeyArea::sizeHint() const {
    // Depends on which rows this area is for, not on what it shows: 3 * 58 = 174 px, also on the
    // emoji page.
    return {kHintWidth, int(m_rows == Rows::bottom ? 1 : 3) * kRowHeight};
}

QList<QList<QRect>> KeyboardKeyArea::keyRects() const {
    QList<QList<QRect>> rects;
    const auto shownRows = rows();
    for (qsizetype r = 0; r < shownRows.size(); ++r) {
        int totalFlex = 0;
        for (const KeyboardKey &key : shownRows[r]) totalFlex += key.flex;
        QList<QRect> row;
        int before = 0;
        for (const KeyboardKey &key : shownRows[r]) {
            // Both edges come from the running sum of flex, so a key ends exactly where the next
            // begins and rounding leaves no gap at the right: three equal keys on 100 px get edges
            // 0, 33, 66 and 100. The flex values of a row must not add up to zero.
            const int left = width() * before / totalFlex;
            before += key.flex;
            const int right = width() * before / totalFlex;
            row.append(QRect(left, int(r) * kRowHeight, right - left, kRowHeight)
                           .adjusted(kKeyMargin, kKeyMargin, -kKeyMargin, -kKeyMargin));
        }
        rects.append(row);
    }
    return rects;
}

// A press in the margin between two boxes hits no key, and neither does one on a spacer.
std::optional<KeyboardKeyArea::Hit> KeyboardKeyArea::keyAt(QPoint position) const {
    const auto shownRows = rows();
    const auto rects = keyRects();
    for (qsizetype r = 0; r < rects.size(); ++r)
        for (qsizetype k = 0; k < rects[r].size(); ++k)
            if (rects[r][k].contains(position) && shownRows[r][k].kind != Kind::spacer)
                return Hit{shownRows[r][k], rects[r][k]};
    return std::nullopt;
}

void KeyboardKeyArea::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto shownRows = rows();
    const auto rects = keyRects();
    for (qsizetype r = 0; r < rects.size(); ++r)
        for (qsizetype k = 0; k < rects[r].size(); ++k)
            if (shownRows[r][k].kind != Kind::spacer) paintKey(painter, shownRows[r][k], rects[r][k]);
}

void KeyboardKeyArea::paintKey(QPainter &painter, const KeyboardKey &key, const QRect &box) const {
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_keyColor);
    painter.drawRoundedRect(box, kKeyRadius, kKeyRadius);

    const LabelLook look = lookOf(key.kind);
    QColor color = readableTextColorFor(m_keyColor);
    color.setAlphaF(float(look.opacity));
    // Replaces the dimmed colour as a whole, so the 0.7 opacity set above does not apply to an
    // active shift.
    if (key.kind == Kind::shift && m_model.isShift()) color = QColor::fromRgba(kPrimaryColor);
    QFont font = this->font();
    font.setPixelSize(Typography::pixelSizeAt(look.px, m_textScale));
    font.setBold(look.bold);
    QString text = key.label;
    if (key.kind == Kind::letter) text = m_model.shown(key.label);
    if (key.kind == Kind::space) text = m_spaceLabel;
    if (const std::string_view icon = iconOf(key.kind); !icon.empty()) {
        MaterialIcons::paint(painter, box, icon, Typography::pixelSizeAt(kIconPx, m_textScale), color);
        return;
    }
    if (key.kind == Kind::comma) font = emoji_text::colorFont(font, font.pixelSize());
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(box, Qt::AlignCenter, text);
}

int KeyboardKeyArea::windowX(const QPointF &position) const {
    // Window coordinates, like the key corner given to letterDown(), so the model gets both from
    // one origin.
    return mapTo(window(), position.toPoint()).x();
}

void KeyboardKeyArea::mousePressEvent(QMouseEvent *event) {
    // A press that misses the keys leaves m_pressed empty, and the move and release that follow
    // are then ignored.
    m_pressed = keyAt(event->position().toPoint());
    if (!m_pressed) return;
    // Just these kinds act while held; the others wait for the release.
    switch (m_pressed->key.kind) {
    case Kind::letter:
        m_model.letterDown(m_pressed->key.label, mapTo(window(), m_pressed->rect.topLeft()));
        break;
    case Kind::backspace:
        m_model.deleteDown();
        break;
    case Kind::comma:
        m_model.commaDown();
        break;
    default:
        break;
    }
}

void KeyboardKeyArea::mouseMoveEvent(QMouseEvent *event) {
    if (m_pressed && m_pressed->key.kind == Kind::letter) m_model.letterMove(windowX(event->position()));
}

void KeyboardKeyArea::mouseReleaseEvent(QMouseEvent *event) {
    if (!m_pressed) return;
    const Hit pressed = *m_pressed;
    // Cleared before the model is called: should that call hide the keyboard, hideEvent() finds no
    // press left to cancel or end a second time.
    m_pressed.reset();
    // The model was told when these three went down, so it also hears of their release wherever
    // the pointer comes up.
    switch (pressed.key.kind) {
    case Kind::letter:
        m_model.letterUp(pressed.key.label);
        return;
    case Kind::backspace:
        m_model.deleteUp();
        return;
    case Kind::comma:
        m_model.commaUp();
        return;
    default:
        // A tap counts only when the pointer comes up on the key it went down on.
        if (pressed.rect.contains(event->position().toPoint())) m_model.tapKey(pressed.key);
        return;
    }
}

void KeyboardKeyArea::hideEvent(QHideEvent *) {
    if (!m_pressed) return;
    if (m_pressed->key.kind == Kind::letter) m_model.letterCancel();
    // A held delete is ended as on a release, since no release will reach the model once m_pressed
    // is empty.
    if (m_pressed->key.kind == Kind::backspace) m_model.deleteUp();
    m_pressed.reset();
}

} // namespace velorin
