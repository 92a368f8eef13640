/*
 * Shows a link in a bubble as a card, either a fetched preview or a placeholder, with the link
 * itself on a line below. layout asks the preview service for the address, copies what is ready
 * into wrapped lines and an image URL, and fixes the two rects; paint draws from these, and tap
 * compares its point with them, so layout has to come first. What a tap on the card does depends
 * on the preview's state at that moment, not on what was last painted.
 */
#include "ui/chat/content/link_preview_content.h"

#include "core/utils/link_utils.h"
#include "data/services/link_preview_fetcher.h"
#include "l10n/chat_content_texts.h"
#include "ui/chat/bubble/message_bubble.h"
#include "ui/chat/content/content_images.h"
#include "ui/theme/material_icons.h"
#include "ui/theme/shown_text.h"
#include "ui/theme/theme_constants.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

namespace velorin {

namespace {

constexpr int kWidth = 260;
constexpr int kRadius = 12;
constexpr int kPad = 10;
constexpr int kSquare = 40;
constexpr int kBelowCard = 4;
constexpr int kLineGap = 4;
constexpr QRgb kOthersLink = kLightBlue;

} // namespace

// Breaks a text into at most maxLines lines of the given width, the last one elided when more text
// remains. Empty text, or a width or line count of zero or less, gives no lines.
QStringList wrapLines(const QString &fullText, const QFont &font, int width, int maxLines) {
    QStringList lines;
    if (fullText.isEmpty() || width <= 0 || maxLines <= 0) return lines;
    // A page's title can be as long as the page: what its few lines can
    // show is laid out, not the rest.
    const QString text = shown_text::cut(fullText, shown_text::kLinePrefixLength * maxLines);
    QTextLayout layout(text, font);
    QTextOption option;
    // A word longer than the line, such as an address, is broken inside instead of running past
    // the edge.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        // With maxLines 2 the first pass appends a normal line, and the second comes here and
        // takes everything from its start. simplified() turns line breaks into spaces, so the rest
        // is one line.
        if (lines.size() == maxLines - 1) {
            // The last line takes the rest and ends in an ellipsis.
            lines.append(QFontMetrics(font).elidedText(text.mid(line.textStart()).simplified(), Qt::ElideRight, width));
            break;
        }
        lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

// m_link keeps the link as written, for the line below the card, copying and opening; m_address is
// its normalized form, used to ask the preview service. m_address reads the member, so m_link must
// be declared before it.
LinkPreviewContent::LinkPreviewContent(QString link, bool isMine, double textScale,
                                       std::shared_ptr<const MessageContentServices> services)
    : m_link(std::move(link)), m_address(LinkUtils::normalizeUrl(m_link)), m_isMine(isMine), m_textScale(textScale),
      m_services(std::move(services)) {}

bool LinkPreviewContent::showsPreview() const {
    return m_services && m_services->linkPreviews &&
           m_services->linkPreviews->state(m_address) == LinkPreviewFetcher::State::ready;
}

// A tap while the preview's state is unknown fetches it, taps during the load do nothing, and
// later ones open the link. A failed preview also opens it, so a tap does not retry. Without a
// preview service the card simply opens.
LinkPreviewContent::CardTap LinkPreviewContent::cardTap() const {
    if (!m_services || !m_services->linkPreviews) return CardTap::open;
    switch (m_services->linkPreviews->state(m_address)) {
    case LinkPreviewFetcher::State::unknown:
        return CardTap::load;
    case LinkPreviewFetcher::State::loading:
        return CardTap::nothing;
    case LinkPreviewFetcher::State::ready:
    case LinkPreviewFetcher::State::failed:
        return CardTap::open;
    }
    return CardTap::nothing;
}

QSize LinkPreviewContent::layout(int maxWidth) {
    const int width = std::min(maxWidth, kWidth);
    auto *previews = m_services ? m_services->linkPreviews.get() : nullptr;
    if (previews) {
        // A received link is only recalled here; its fetch waits for a tap on the card, through
        // cardTap.
        if (m_isMine)
            previews->fetch(m_address);
        else
            previews->recall(m_address);
    }
    m_titleLines.clear();
    m_descriptionLines.clear();
    m_imageUrl.clear();
    int cardHeight = kSquare + 2 * kPad;
    const auto preview = showsPreview() ? previews->preview(m_address) : std::nullopt;
    if (preview) {
        const QFont title = contentFont(14, m_textScale, QFont::Bold);
        const QFont description = contentFont(12, m_textScale);
        m_titleLines = wrapLines(preview->title, title, width - 2 * kPad, 2);
        m_descriptionLines = wrapLines(preview->description, description, width - 2 * kPad, 3);
        m_imageUrl = preview->imageUrl;
        // Without an image, two title lines of 18 and three description lines of 15 give 10 + 36 +
        // 4 + 45 + 10 = 105. paintPreview steps down by the same parts, so both must change
        // together.
        cardHeight = (m_imageUrl.isEmpty() ? 0 : kImageHeight) + kPad +
                     int(m_titleLines.size()) * QFontMetrics(title).height() +
                     (m_titleLines.isEmpty() || m_descriptionLines.isEmpty() ? 0 : kLineGap) +
                     int(m_descriptionLines.size()) * QFontMetrics(description).height() + kPad;
    }
    m_card = QRect(0, kAboveCard, width, cardHeight);
    const QFontMetrics line(contentFont(11, m_textScale));
    const int lineWidth = std::min(width, line.horizontalAdvance(m_link) + 1);
    // QRect::bottom() is the last row inside, hence the 1. An own link sits at the right edge, a
    // received one at the left.
    m_linkLine = QRect(m_isMine ? width - lineWidth : 0, m_card.bottom() + 1 + kBelowCard, lineWidth, line.height());
    return {width, m_linkLine.bottom() + 1};
}

void LinkPreviewContent::paintPreview(QPainter &painter, const QRect &card) const {
    int y = card.top();
    if (!m_imageUrl.isEmpty()) {
        const QRect box(card.left(), y, card.width(), kImageHeight);
        // An image URL is stored only from a ready preview, so m_services is set here. Asking for
        // the state also starts the load; until the image is ready, or without an image store, the
        // icon stands in.
        const auto state = m_services->images ? m_services->images->state(m_imageUrl) : ContentImages::State::failed;
        if (state == ContentImages::State::ready) {
            const QImage image = m_services->images->image(m_imageUrl);
            // The image covers the box and its middle is shown. For a 260 × 130 box and a 600 ×
            // 600 image, cover is 260 × 260, and the source is 600 × 300 starting 150 down.
            const QSize cover = image.size().scaled(box.size(), Qt::KeepAspectRatioByExpanding);
            const double sx = double(image.width()) / cover.width();
            const double sy = double(image.height()) / cover.height();
            const QRectF source((image.width() - box.width() * sx) / 2, (image.height() - box.height() * sy) / 2,
                                box.width() * sx, box.height() * sy);
            painter.drawImage(QRectF(box), image, source);
        } else {
            painter.fillRect(box, withAlpha(Qt::white, 0.05));
            MaterialIcons::paint(painter, QRectF(box), "image", 36, withAlpha(Qt::white, 0.24));
        }
        y += kImageHeight;
    }
    y += kPad;
    const QFont title = contentFont(14, m_textScale, QFont::Bold);
    const int titleHeight = QFontMetrics(title).height();
    painter.setFont(title);
    painter.setPen(Qt::white);
    for (const QString &line : m_titleLines) {
        painter.drawText(QRect(card.left() + kPad, y, card.width() - 2 * kPad, titleHeight), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += titleHeight;
    }
    if (!m_titleLines.isEmpty() && !m_descriptionLines.isEmpty()) y += kLineGap;
    const QFont description = contentFont(12, m_textScale);
    const int descriptionHeight = QFontMetrics(description).height();
    painter.setFont(description);
    painter.setPen(withAlpha(Qt::white, 0.7));
    for (const QString &line : m_descriptionLines) {
        painter.drawText(QRect(card.left() + kPad, y, card.width() - 2 * kPad, descriptionHeight),
                         Qt::AlignLeft | Qt::AlignVCenter, line);
        y += descriptionHeight;
    }
}

void LinkPreviewContent::paintPlaceholder(QPainter &painter, const QRect &card) const {
    const QRectF square(card.left() + kPad, card.top() + kPad, kSquare, kSquare);
    QPainterPath squarePath;
    squarePath.addRoundedRect(square, 8, 8);
    painter.fillPath(squarePath, withAlpha(Qt::white, 0.1));
    MaterialIcons::paint(painter, square, "link", 24, Qt::white);
    const int textLeft = int(square.right()) + 10;
    const int textWidth = card.right() - kPad - textLeft;
    const QFont heading = contentFont(13, m_textScale, QFont::Bold);
    const QFont address = contentFont(12, m_textScale);
    const int headingHeight = QFontMetrics(heading).height();
    const int addressHeight = QFontMetrics(address).height();
    const int top = int(square.center().y()) - (headingHeight + addressHeight) / 2;
    painter.setFont(heading);
    painter.setPen(Qt::white);
    painter.drawText(QRect(textLeft, top, textWidth, headingHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     chat_content_texts::kExternalLink.in(m_services ? m_services->strings : AppLocalizationsEn()));
    painter.setFont(address);
    painter.setPen(withAlpha(Qt::white, 0.7));
    painter.drawText(QRect(textLeft, top + headingHeight, textWidth, addressHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(address).elidedText(m_address, Qt::ElideRight, textWidth));
}

void LinkPreviewContent::paint(QPainter &painter, const QRect &rect) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect card = m_card.translated(rect.topLeft());
    QPainterPath shape;
    // Moved in by half a pixel so that the 1 px outline falls on whole pixels.
    shape.addRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
    painter.fillPath(shape, withAlpha(Qt::black, 0.25));
    painter.save();
    painter.setClipPath(shape);
    // Goes by what layout stored, so a preview that became ready since is drawn only after the
    // next layout.
    if (!m_titleLines.isEmpty() || !m_descriptionLines.isEmpty() || !m_imageUrl.isEmpty())
        paintPreview(painter, card);
    else
        paintPlaceholder(painter, card);
    // The clip ends before the outline is drawn, or it would cut off the stroke's outer half.
    painter.restore();
    painter.setPen(QPen(withAlpha(Qt::white, 0.15), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);

    QFont lineFont = contentFont(11, m_textScale);
    lineFont.setUnderline(true);
    painter.setFont(lineFont);
    painter.setPen(m_isMine ? withAlpha(Qt::white, 0.7) : QColor::fromRgba(kOthersLink));
    const QRect line = m_linkLine.translated(rect.topLeft());
    painter.drawText(line, (m_isMine ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter,
                     QFontMetrics(lineFont).elidedText(m_link, Qt::ElideRight, line.width()));
    painter.restore();
}

void LinkPreviewContent::tap(QPoint at, const BubbleActions &actions) const {
    if (m_linkLine.contains(at)) {
        if (m_services && m_services->copyLink) m_services->copyLink(m_link);
        return;
    }
    if (!m_card.contains(at)) return;
    switch (cardTap()) {
    case CardTap::load:
        // cardTap returns load only when the services and the previews exist, so no check is
        // needed here.
        m_services->linkPreviews->fetch(m_address);
        break;
    case CardTap::open:
        if (actions.openLink) actions.openLink(m_link);
        break;
    case CardTap::nothing:
        break;
    }
}

} // namespace velorin
