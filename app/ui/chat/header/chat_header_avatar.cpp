/*
 * Builds the header's picture from stacked child widgets in one fixed square: a ProfileAvatar or a
 * drawn symbol below, the online dot above. The children let mouse events through, so the outer
 * widget alone handles the click. Whether there is a photo is settled once, in the constructor,
 * and the lower layer, the cursor and the click all follow from it; only the online state changes
 * later, through setOnline.
 */
#include "ui/chat/header/chat_header_avatar.h"

#include "ui/components/profile_avatar.h"
#include "ui/theme/material_icons.h"
#include "ui/theme/theme_constants.h"

#include <QMouseEvent>
#include <QPainter>

namespace velorin {

namespace {

constexpr QRgb kFallbackFill = 0xFF424242;
constexpr QRgb kFallbackSymbol = 0xFF9E9E9E;
constexpr QRgb kDotBorder = 0xFF000000;
constexpr int kDotBorderWidth = 2;
constexpr int kFallbackSymbolSize = 26;

// The grey disc with the chat's kind as a symbol.
class FallbackIcon : public QWidget {
public:
    FallbackIcon(bool isGroup, QWidget *parent) : QWidget(parent), m_isGroup(isGroup) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgba(kFallbackFill));
        painter.drawEllipse(rect());
        MaterialIcons::paint(painter, QRectF(rect()), m_isGroup ? "group" : "person", kFallbackSymbolSize,
                             QColor::fromRgba(kFallbackSymbol));
    }

private:
    bool m_isGroup;
};

class OnlineDot : public QWidget {
public:
    explicit OnlineDot(QWidget *parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedSize(ChatHeaderAvatar::kDotSize, ChatHeaderAvatar::kDotSize);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor::fromRgba(kDotBorder), kDotBorderWidth));
        painter.setBrush(QColor::fromRgba(ChatHeaderAvatar::kOnlineDot));
        // A pen is centred on its path, so half its width, 2 / 2.0 = 1 px, comes off each side.
        // The border then ends at the widget's edge instead of being clipped by it.
        const qreal half = kDotBorderWidth / 2.0;
        painter.drawEllipse(QRectF(rect()).adjusted(half, half, -half, -half));
    }
};

} // namespace

ChatHeaderAvatar::ChatHeaderAvatar(std::shared_ptr<MediaCache> cache, QString ownerId,
                                   std::optional<QString> photoUrl, bool isGroup, QWidget *parent)
    : QWidget(parent), m_photoUrl(photoUrl.value_or(QString())), m_isGroup(isGroup) {
    setObjectName(QStringLiteral("chatHeaderAvatar"));
    setFixedSize(kSize, kSize);
    QWidget *picture = nullptr;
    if (hasPhoto()) {
        picture = new ProfileAvatar(std::move(cache), std::move(ownerId), m_photoUrl, kSize,
                                    [this] { return fallbackIcon(); }, this);
        picture->setAttribute(Qt::WA_TransparentForMouseEvents);
    } else {
        picture = fallbackIcon();
        picture->setParent(this);
    }
    picture->setGeometry(rect());
    m_dot = new OnlineDot(this);
    // 44 - 10 = 34, so the dot fills the last 10 px of both axes.
    m_dot->move(kSize - kDotSize, kSize - kDotSize);
    m_dot->hide();
    if (hasPhoto()) setCursor(Qt::PointingHandCursor);
}

// The icon comes without a parent, so the caller has to adopt it, as the constructor does with
// setParent.
QWidget *ChatHeaderAvatar::fallbackIcon() {
    return new FallbackIcon(m_isGroup, nullptr);
}

void ChatHeaderAvatar::setOnline(bool isOnline) {
    m_isOnline = isOnline;
    m_dot->setVisible(showsOnlineDot());
    m_dot->raise();
}

bool ChatHeaderAvatar::showsOnlineDot() const {
    return m_isOnline && !m_isGroup;
}

void ChatHeaderAvatar::mouseReleaseEvent(QMouseEvent *event) {
    // Qt sends the release to the pressed widget even when the pointer has left it, so dragging
    // off the picture cancels the tap.
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
    // The callback may be unset, and calling an empty std::function throws.
    if (hasPhoto() && showZoomedPhoto) showZoomedPhoto(m_photoUrl);
}

} // namespace velorin
