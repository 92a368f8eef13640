#pragma once

#include "models/contact.h"
#include "ui/main/chat_list/contact_tile_texts.h"

#include <QColor>
#include <QPixmap>
#include <QRect>
#include <QString>

#include <memory>
#include <optional>

class QPainter;

namespace velorin {

// Everything one chat row shows, decided by the list; the painter only draws.
struct ContactTileLook {
    Contact contact;
    // The name, or the phone when the chat has no name: what one line shows
    // of it, as the second line's text.
    QString title;
    bool unread = false;
    bool muted = false;
    // Empty for a group.
    QString presenceWord;
    QColor presenceColor;
    TileSecondLine secondLine;
    // Set while sharing: whether the chat is among the chosen ones.
    std::optional<bool> shareSelected;
    // Null: the placeholder circle with a person or group icon.
    QPixmap photo;
    std::optional<QString> category;
    QColor categoryColor;
    // Row highlight, already blended while it changes.
    QColor fill = Qt::transparent;
    QColor border = Qt::transparent;
    // How much of the row shows while it joins or leaves (height and opacity).
    double visibleShare = 1.0;
    // Turn of the sending spinner, 0 to 1.
    double spinnerTurn = 0;
};

// Draws the chat rows of the list: selection mark, 54 px avatar with unread
// dot and category badge, name with mute mark and presence, and the second
// line. Sizes of text follow the app's text scale.
class ContactTilePainter {
public:
    static constexpr int kAvatarSize = 54;
    static constexpr int kRowHeight = 76;
    static constexpr int kCategoryMaxWidth = 70;
    static constexpr QRgb kSelectedChatFill = 0xFF1D3A5F;

    explicit ContactTilePainter(double textScale = 1.0);
    ~ContactTilePainter();
    void setTextScale(double scale);

    // Height of a fully shown row, without a menu under it.
    int rowHeight() const;
    // `rect` is the row's whole box as the list lays it out.
    void paint(QPainter &painter, const QRect &rect, const ContactTileLook &look) const;

private:
    void paintAvatar(QPainter &painter, const QRect &circle, const ContactTileLook &look) const;
    void paintBadge(QPainter &painter, const QRect &avatar, const QString &category, const QColor &color) const;
    void paintFirstLine(QPainter &painter, const QRect &line, const ContactTileLook &look) const;
    void paintSecondLine(QPainter &painter, const QRect &line, const ContactTileLook &look) const;
    int px(double logical) const;
    // The circle with a person or group icon, drawn once per kind and pixel ratio.
    const QPixmap &placeholder(bool group, qreal ratio) const;

    // Fonts and their measures at the current text scale, made once: a row
    // painted while scrolling must not build them again.
    struct Fonts;
    double m_textScale;
    std::unique_ptr<Fonts> m_fonts;
    mutable QPixmap m_placeholders[2];
};

} // namespace velorin
