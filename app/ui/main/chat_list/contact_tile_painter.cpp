#include "ui/main/chat_list/contact_tile_painter.h"

#include "ui/chat/status_icon.h"
#include "ui/theme/emoji_line.h"
#include "ui/theme/emoji_text.h"
#include "ui/theme/material_icons.h"
#include "ui/theme/theme_constants.h"
#include "ui/theme/typography.h"

#include <QFontMetrics>
#include <QHash>
#include <QPainter>
#include <QStaticText>
#include <QtMath>

#include <memory>
#include <optional>

namespace velorin {

namespace {

constexpr int kSideMargin = 8;
constexpr int kInnerPadding = 10;
constexpr int kMarkSize = 22;
constexpr int kGap = 12;
constexpr int kDotSize = 14;
constexpr double kRowRadius = 14;
constexpr QRgb kPlaceholderFill = 0xFF2C2F36;
constexpr int kPlaceholderIconSize = 30;

// The middle line of `rect`, where QRect::center() puts it for a rect at or
// below 0. center() halves the sum of top and bottom, rounding towards 0: for
// a row scrolled partly above the viewport's top that rounds up, and the row
// would be painted a pixel lower than the same row further down.
int middleOf(const QRect &rect) {
    return rect.top() + (rect.height() - 1) / 2;
}

QFont fontOf(int pixelSize, int weight, bool italic = false) {
    QFont font;
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::Weight(weight));
    font.setItalic(italic);
    return font;
}

void paintSpinner(QPainter &painter, const QRectF &box, double turn) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(withAlpha(Qt::white, 0.7), 1.6, Qt::SolidLine, Qt::RoundCap));
    painter.drawArc(box.adjusted(1, 1, -1, -1), int(-turn * 360 * 16), 270 * 16);
    painter.restore();
}

// A filled check circle when chosen for the share, else an empty radio circle.
void paintShareMark(QPainter &painter, const QRectF &box, bool selected) {
    if (selected)
        MaterialIcons::paint(painter, box, "check_circle", box.width(), QColor::fromRgba(kPrimaryColor));
    else
        MaterialIcons::paint(painter, box, "radio_button_unchecked", box.width(), withAlpha(Qt::white, 0.6));
}

// A text cut to a width, with the width it takes and its glyphs laid out.
// Cutting, measuring and laying out shape the text each time, and the rows on
// screen are painted again on every frame while rows move: the results are
// kept for the texts shown last.
class FittedTexts {
public:
    struct Fitted {
        QString text;
        int width = 0;
        // Ascent and descent: the height the line is centred by.
        qreal height = 0;
        // Empty for a text of several lines, which is drawn as it comes.
        std::optional<QStaticText> laidOut;
        // A line with emoji, which are given the colour font (plain text
        // is faster as a static text), and its baseline below the top of
        // the line, where the static text's stands.
        std::shared_ptr<const EmojiLine> withEmoji;
        qreal baseline = 0;
    };

    // A `maxWidth` below 0 keeps the text whole.
    Fitted fit(const QFont &font, const QFontMetrics &metrics, const QString &text, int maxWidth) {
        const Key key{&metrics, text, maxWidth};
        const auto found = m_fitted.constFind(key);
        if (found != m_fitted.constEnd()) return *found;
        if (m_fitted.size() >= kKept) m_fitted.clear();
        Fitted fitted;
        fitted.text = maxWidth < 0 ? text : emoji_text::elidedLine(text, font, maxWidth);
        const QFontMetricsF exact(font);
        fitted.height = exact.ascent() + exact.descent();
        if (fitted.text.contains(QLatin1Char('\n'))) {
            fitted.width = metrics.horizontalAdvance(fitted.text);
        } else if (!emoji_text::runs(fitted.text).isEmpty()) {
            // Measured by its line: the text font would shape its emoji again.
            fitted.withEmoji = EmojiLine::of(fitted.text, font);
            fitted.width = qCeil(fitted.withEmoji->width());
            fitted.baseline = exact.ascent();
        } else {
            fitted.width = metrics.horizontalAdvance(fitted.text);
            QStaticText laidOut(fitted.text);
            laidOut.setTextFormat(Qt::PlainText);
            laidOut.prepare(QTransform(), font);
            fitted.laidOut = std::move(laidOut);
        }
        m_fitted.insert(key, fitted);
        return fitted;
    }

private:
    struct Key {
        const QFontMetrics *metrics;
        QString text;
        int maxWidth;
        friend bool operator==(const Key &, const Key &) = default;
        friend size_t qHash(const Key &key, size_t seed = 0) {
            return qHashMulti(seed, quintptr(key.metrics), key.text, key.maxWidth);
        }
    };
    // Several screens of rows, each with its few texts.
    static constexpr qsizetype kKept = 1024;
    QHash<Key, Fitted> m_fitted;
};

// Left-aligned and centred in `line` as drawText would place it. The
// painter's font is the one the text was fitted with.
void drawFitted(QPainter &painter, const QRect &line, const FittedTexts::Fitted &fitted) {
    const QPointF topLeft(line.left(), line.top() + (line.height() - fitted.height) / 2);
    if (fitted.withEmoji) {
        fitted.withEmoji->draw(painter, topLeft + QPointF(0, fitted.baseline));
    } else if (fitted.laidOut) {
        painter.drawStaticText(topLeft, *fitted.laidOut);
    } else {
        painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter, fitted.text);
    }
}

} // namespace

struct ContactTilePainter::Fonts {
    explicit Fonts(const ContactTilePainter &painter)
        : name(fontOf(painter.px(16), 500)), nameUnread(fontOf(painter.px(16), 900)), presence(fontOf(painter.px(12), 400)),
          preview(fontOf(painter.px(14), 400)), previewUnread(fontOf(painter.px(14), 700)),
          sending(fontOf(painter.px(14), 400, true)), time(fontOf(painter.px(13), 400)), badge(fontOf(painter.px(10), 700)),
          nameMetrics(name), nameUnreadMetrics(nameUnread), presenceMetrics(presence), previewMetrics(preview),
          previewUnreadMetrics(previewUnread), timeMetrics(time), badgeMetrics(badge) {}

    QFont name, nameUnread, presence, preview, previewUnread, sending, time, badge;
    QFontMetrics nameMetrics, nameUnreadMetrics, presenceMetrics, previewMetrics, previewUnreadMetrics, timeMetrics,
        badgeMetrics;
    // Keyed by the measures above, so it goes with them when the text scale changes.
    FittedTexts fitted;
};

ContactTilePainter::ContactTilePainter(double textScale) : m_textScale(textScale), m_fonts(std::make_unique<Fonts>(*this)) {}

ContactTilePainter::~ContactTilePainter() = default;

void ContactTilePainter::setTextScale(double scale) {
    m_textScale = scale;
    m_fonts = std::make_unique<Fonts>(*this);
}

const QPixmap &ContactTilePainter::placeholder(bool group, qreal ratio) const {
    QPixmap &kept = m_placeholders[group ? 1 : 0];
    if (!kept.isNull() && qFuzzyCompare(kept.devicePixelRatio(), ratio)) return kept;
    kept = QPixmap(QSize(kAvatarSize, kAvatarSize) * ratio);
    kept.setDevicePixelRatio(ratio);
    kept.fill(Qt::transparent);
    QPainter painter(&kept);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(kPlaceholderFill));
    const QRectF circle(0, 0, kAvatarSize, kAvatarSize);
    painter.drawEllipse(circle);
    MaterialIcons::paint(painter, circle, group ? "group" : "person", kPlaceholderIconSize, withAlpha(Qt::white, 0.7));
    return kept;
}

int ContactTilePainter::px(double logical) const {
    return Typography::pixelSizeAt(logical, m_textScale);
}

int ContactTilePainter::rowHeight() const {
    const int text = m_fonts->nameMetrics.height() + m_fonts->previewMetrics.height() + 6;
    return qMax(kRowHeight, text + 2 * kInnerPadding + 8);
}

void ContactTilePainter::paint(QPainter &painter, const QRect &rect, const ContactTileLook &look) const {
    if (look.visibleShare <= 0) return;
    painter.save();
    painter.setClipRect(rect);
    painter.setOpacity(look.visibleShare);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // A joining or leaving row is drawn whole, centred in the height it has.
    const int height = rowHeight();
    QRect row(rect.left(), rect.top(), rect.width(), height);
    if (rect.height() < height) row.moveTop(rect.top() - (height - rect.height()) / 2);

    const QRectF box = QRectF(row).adjusted(kSideMargin, 2, -kSideMargin, -2);
    if (look.fill.alpha() > 0 || look.border.alpha() > 0) {
        painter.setPen(look.border.alpha() > 0 ? QPen(look.border, 1) : Qt::NoPen);
        painter.setBrush(look.fill);
        painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), kRowRadius, kRowRadius);
    }

    int x = int(box.left()) + kInnerPadding;
    if (look.shareSelected) {
        paintShareMark(painter, QRectF(x, middleOf(row) - kMarkSize / 2.0, kMarkSize, kMarkSize), *look.shareSelected);
        x += kMarkSize + kGap;
    }
    const QRect avatar(x, middleOf(row) - kAvatarSize / 2, kAvatarSize, kAvatarSize);
    paintAvatar(painter, avatar, look);

    const int textLeft = avatar.right() + 1 + kGap + 2;
    const int textRight = int(box.right()) - kInnerPadding - 4;
    const int firstHeight = m_fonts->nameMetrics.height();
    const int secondHeight = m_fonts->previewMetrics.height();
    // A row without a second line centres its name.
    const bool twoLines = look.secondLine.kind != TileSecondLine::Kind::none;
    const int top = middleOf(row) - (twoLines ? firstHeight + 4 + secondHeight : firstHeight) / 2;
    paintFirstLine(painter, QRect(textLeft, top, textRight - textLeft, firstHeight), look);
    paintSecondLine(painter, QRect(textLeft, top + firstHeight + 4, textRight - textLeft, secondHeight), look);
    painter.restore();
}

void ContactTilePainter::paintAvatar(QPainter &painter, const QRect &circle, const ContactTileLook &look) const {
    if (!look.photo.isNull()) {
        painter.drawPixmap(circle, look.photo);
    } else {
        const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
        painter.drawPixmap(circle.topLeft(), placeholder(look.contact.isGroup, ratio));
    }
    if (look.unread) {
        const QRectF dot(circle.right() + 1 - kDotSize + 1, circle.bottom() + 1 - kDotSize + 1, kDotSize, kDotSize);
        painter.setPen(QPen(QColor(Qt::black), 2));
        painter.setBrush(QColor::fromRgba(kAlertRed));
        painter.drawEllipse(dot);
    }
    if (look.category) paintBadge(painter, circle, *look.category, look.categoryColor);
}

void ContactTilePainter::paintBadge(QPainter &painter, const QRect &avatar, const QString &category,
                                    const QColor &color) const {
    const QFont &font = m_fonts->badge;
    const QFontMetrics &metrics = m_fonts->badgeMetrics;
    const auto text = m_fonts->fitted.fit(font, metrics, category, kCategoryMaxWidth);
    const int width = text.width + 10;
    const int height = metrics.height() + 2;
    const QRectF badge(avatar.right() + 8 - width, avatar.top() - 3, width, height);
    painter.setPen(QPen(QColor(Qt::black), 1));
    painter.setBrush(color);
    painter.drawRoundedRect(badge, 6, 6);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(badge, Qt::AlignCenter, text.text);
}

void ContactTilePainter::paintFirstLine(QPainter &painter, const QRect &line, const ContactTileLook &look) const {
    const QFont &presenceFont = m_fonts->presence;
    const QFontMetrics &presenceMetrics = m_fonts->presenceMetrics;
    const auto presence = m_fonts->fitted.fit(presenceFont, presenceMetrics, look.presenceWord, -1);
    const int presenceWidth = look.presenceWord.isEmpty() ? 0 : presence.width + 8;
    const int bellWidth = look.muted ? 20 : 0;
    const QFont &nameFont = look.unread ? m_fonts->nameUnread : m_fonts->name;
    const QFontMetrics &nameMetrics = look.unread ? m_fonts->nameUnreadMetrics : m_fonts->nameMetrics;
    const auto name = m_fonts->fitted.fit(nameFont, nameMetrics, look.title, qMax(0, line.width() - presenceWidth - bellWidth));
    painter.setFont(nameFont);
    painter.setPen(Qt::white);
    drawFitted(painter, line, name);
    int x = line.left() + name.width;
    if (look.muted) {
        MaterialIcons::paint(painter, QRectF(x + 3, middleOf(line) - 8, 16, 16), "notifications_off", 16,
                             withAlpha(Qt::white, 0.55));
        x += bellWidth;
    }
    if (!look.presenceWord.isEmpty()) {
        painter.setFont(presenceFont);
        painter.setPen(look.presenceColor);
        drawFitted(painter, QRect(x + 8, line.top(), presenceWidth, line.height()), presence);
    }
}

void ContactTilePainter::paintSecondLine(QPainter &painter, const QRect &line, const ContactTileLook &look) const {
    const auto &second = look.secondLine;
    if (second.kind == TileSecondLine::Kind::none) return;
    int x = line.left();
    if (second.kind == TileSecondLine::Kind::sending) {
        paintSpinner(painter, QRectF(x, middleOf(line) - 6, 12, 12), look.spinnerTurn);
        painter.setFont(m_fonts->sending);
        painter.setPen(withAlpha(Qt::white, 0.6));
        painter.drawText(QRect(x + 18, line.top(), line.width() - 18, line.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         second.text);
        return;
    }
    if (second.showsStatus && look.contact.lastMessageStatus) {
        StatusIcon::paint(painter, QPointF(x, middleOf(line) - StatusIcon::kSize / 2.0), *look.contact.lastMessageStatus,
                          QColor(Qt::black));
        x += StatusIcon::kSize + 4;
    }
    const QFont &timeFont = m_fonts->time;
    const QString time = second.time.isEmpty() ? QString() : QStringLiteral(" • ") + second.time;
    const auto fittedTime = m_fonts->fitted.fit(timeFont, m_fonts->timeMetrics, time, -1);
    const int timeWidth = fittedTime.width;
    const QFont &previewFont = look.unread ? m_fonts->previewUnread : m_fonts->preview;
    const QFontMetrics &previewMetrics = look.unread ? m_fonts->previewUnreadMetrics : m_fonts->previewMetrics;
    const auto preview = m_fonts->fitted.fit(previewFont, previewMetrics, second.text, qMax(0, line.right() - x - timeWidth));
    painter.setFont(previewFont);
    painter.setPen(look.unread ? QColor(Qt::white) : withAlpha(Qt::white, 0.6));
    drawFitted(painter, QRect(x, line.top(), line.right() - x, line.height()), preview);
    x += preview.width;
    if (!time.isEmpty()) {
        painter.setFont(timeFont);
        painter.setPen(withAlpha(Qt::white, 0.5));
        drawFitted(painter, QRect(x, line.top(), timeWidth + 2, line.height()), fittedTime);
    }
}

} // namespace velorin
