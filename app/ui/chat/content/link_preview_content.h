#pragma once

#include "ui/chat/content/message_content_services.h"
#include "ui/chat/content/slot_content.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace velorin {

// The card under a text with a link: the page's picture, title and
// description once a preview is there, else a placeholder with the
// address; below it the link as written. Previews of the user's own links
// load by themselves; a link someone else sent loads only after a tap on
// its placeholder, so a message alone never makes the program fetch an
// address. A tap on the preview asks before opening the link; a tap on
// the line below copies it.
class LinkPreviewContent : public SlotContent {
public:
    static constexpr int kAboveCard = 8;
    static constexpr int kImageHeight = 130;

    LinkPreviewContent(QString link, bool isMine, double textScale, std::shared_ptr<const MessageContentServices> services);

    // What a tap on the card does now.
    enum class CardTap { load, open, nothing };
    CardTap cardTap() const;
    // The address previewed: "https://" in front of a bare name.
    const QString &address() const { return m_address; }
    bool showsPreview() const;

    QSize layout(int maxWidth) override;
    void paint(QPainter &painter, const QRect &rect) const override;
    void tap(QPoint at, const BubbleActions &actions) const override;

    QRect cardRect() const { return m_card; }
    QRect linkLineRect() const { return m_linkLine; }

private:
    void paintPreview(QPainter &painter, const QRect &card) const;
    void paintPlaceholder(QPainter &painter, const QRect &card) const;

    QString m_link;
    QString m_address;
    bool m_isMine;
    double m_textScale;
    std::shared_ptr<const MessageContentServices> m_services;
    QRect m_card;
    QRect m_linkLine;
    QStringList m_titleLines;
    QStringList m_descriptionLines;
    QString m_imageUrl;
};

// `text` broken into lines of at most `width` px in `font`, at most
// `maxLines` of them, the last ending in an ellipsis when text is left over.
QStringList wrapLines(const QString &text, const QFont &font, int width, int maxLines);

} // namespace velorin
