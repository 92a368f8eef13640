/*
 * Draws one attached file and turns taps on it into a download or an opening. What it shows and
 * what a tap does both follow from a fresh look in the media cache, so no copy of the path is kept
 * that could go stale. The one state held here is the running-download flag, which picks the
 * status text and blocks a second download. When the cache changes the item repaints, and the next
 * paint or tap sees the new state.
 */
#include "ui/chat/media/message_file_item.h"

#include "core/utils/async.h"
#include "core/utils/log.h"
#include "data/local/media_cache.h"
#include "data/local/media_cache_keys.h"
#include "l10n/chat_media_texts.h"
#include "ui/chat/readable_text_color.h"
#include "ui/theme/material_icons.h"
#include "ui/theme/shown_text.h"
#include "ui/theme/theme_constants.h"
#include "ui/theme/typography.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include <exception>

namespace velorin {

namespace {

constexpr const char *kTag = "[Velorin file]";
constexpr QRgb kStatusCyan = 0xFF00FFFF;
constexpr int kGap = 10;
// A room id that starts with this marks a group chat, even when the services do not say so.
const QString kGroupPrefix = QStringLiteral("group_");

QFont fontAt(double px, double scale, int weight = QFont::Normal, bool italic = false) {
    QFont font;
    font.setPixelSize(Typography::pixelSizeAt(px, scale));
    font.setWeight(QFont::Weight(weight));
    font.setItalic(italic);
    return font;
}

} // namespace

MessageFileItem::MessageFileItem(Message message, std::shared_ptr<const MessageMediaServices> services,
                                 QColor bubbleColor, QWidget *parent)
    : QWidget(parent), m_message(std::move(message)), m_services(std::move(services)),
      m_bubbleColor(std::move(bubbleColor)) {
    setObjectName(QStringLiteral("messageFileItem"));
    setAttribute(Qt::WA_TranslucentBackground);
    // The cache may be absent. With `this` as the receiver, the connection ends when the item is
    // destroyed.
    if (m_services->mediaCache)
        connect(m_services->mediaCache.get(), &MediaCache::changed, this, qOverload<>(&QWidget::update));
}

// The unit is chosen before rounding: 1536 bytes give "1.5 KB", while 1048575, one byte short of a
// megabyte, gives "1024.0 KB".
QString MessageFileItem::formatSize(qint64 bytes) {
    if (bytes < 1024) return QString::number(bytes) + QStringLiteral(" B");
    if (bytes < 1048576) return QString::number(double(bytes) / 1024, 'f', 1) + QStringLiteral(" KB");
    return QString::number(double(bytes) / 1048576, 'f', 1) + QStringLiteral(" MB");
}

// Returns the name as the message has it; painting passes it through `shown_text::fileName` first,
// while the openers get it as it is.
QString MessageFileItem::shownName(const Message &message, const AppLocalizations &strings) {
    if (message.fileName && !message.fileName->isEmpty()) return *message.fileName;
    return chat_media_texts::kFile.in(strings);
}

QString MessageFileItem::deletedLine(const Message &message, const AppLocalizations &strings) {
    return QStringLiteral("📄 ") + shown_text::fileName(shownName(message, strings)) +
           chat_media_texts::kDeletedFromStorage.in(strings);
}

bool MessageFileItem::isPdf(const QString &name) {
    return name.toLower().endsWith(QLatin1String(".pdf"));
}

// The card reserves both small lines even when the size or status is absent, so its height stays
// the same when a download ends. With lines of 17, 14 and 14 pixels the text needs 45 + 8 = 53,
// and the minimum of 56 wins.
int MessageFileItem::heightFor(bool card, double textScale) {
    if (!card) return QFontMetrics(fontAt(13, textScale, QFont::Normal, true)).height();
    const int lines = QFontMetrics(fontAt(14, textScale, QFont::Bold)).height() +
                      2 * QFontMetrics(fontAt(11, textScale)).height();
    return std::max(kCardHeight, lines + 8);
}

// Without a cache each file counts as not cached, which makes a one-to-one chat show the grey
// line.
std::optional<QString> MessageFileItem::localPath() const {
    if (!m_services->mediaCache) return std::nullopt;
    return m_services->mediaCache->localPathFor(MediaCacheKeys::single(m_message.id));
}

QString MessageFileItem::statusText() const {
    if (localPath()) return {};
    return (m_downloading ? chat_media_texts::kDownloading : chat_media_texts::kTapToDownload).in(m_services->strings);
}

void MessageFileItem::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto &strings = m_services->strings;
    const double scale = m_services->textScale;
    const QString name = shownName(m_message, strings);
    const bool local = localPath().has_value();
    if (!showsCard(isGroup(), local)) {
        painter.setFont(fontAt(13, scale, QFont::Normal, true));
        painter.setPen(Qt::gray);
        const QString line = deletedLine(m_message, strings);
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetrics(painter.font()).elidedText(line, Qt::ElideRight, width()));
        return;
    }
    const QColor text = readableTextColorFor(m_bubbleColor);
    const QRectF icon(0, (height() - kIconSize) / 2.0, kIconSize, kIconSize);
    if (isPdf(name))
        MaterialIcons::paint(painter, icon, "picture_as_pdf", kIconSize, QColor::fromRgba(kAlertRed));
    else
        MaterialIcons::paint(painter, icon, "insert_drive_file", kIconSize, text);

    const QFont nameFont = fontAt(14, scale, QFont::Bold);
    const QFont smallFont = fontAt(11, scale);
    const QFontMetrics nameMetrics(nameFont);
    const QFontMetrics smallMetrics(smallFont);
    QStringList lines;
    const QString size = m_message.fileSizeBytes ? formatSize(*m_message.fileSizeBytes) : QString();
    const QString status = statusText();
    // Only the lines really drawn are counted, so the block stays centred: in a 56 pixel card,
    // lines of 17, 14 and 14 start at (56 - 45) / 2 = 5.
    int total = nameMetrics.height();
    if (!size.isEmpty()) total += smallMetrics.height();
    if (!status.isEmpty()) total += smallMetrics.height();
    const int left = kIconSize + kGap;
    // An item narrower than its icon and gap would otherwise give a negative text width.
    const int textWidth = std::max(0, width() - left);
    int y = (height() - total) / 2;
    painter.setFont(nameFont);
    painter.setPen(text);
    // Cut in the middle, so the end of a long name, with its extension, stays readable.
    painter.drawText(QRect(left, y, textWidth, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     nameMetrics.elidedText(shown_text::fileName(name), Qt::ElideMiddle, textWidth));
    y += nameMetrics.height();
    painter.setFont(smallFont);
    if (!size.isEmpty()) {
        painter.setPen(withAlpha(text, 0.7));
        painter.drawText(QRect(left, y, textWidth, smallMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter, size);
        y += smallMetrics.height();
    }
    if (!status.isEmpty()) {
        painter.setPen(QColor::fromRgba(kStatusCyan));
        painter.drawText(QRect(left, y, textWidth, smallMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter, status);
    }
}

bool MessageFileItem::isGroup() const {
    return m_services->isGroup || m_message.roomId.startsWith(kGroupPrefix);
}

// The card takes the presses of its taps; the message list watches them too
// and makes a long press or a sideways drag the row's, without the tap. The
// grey line has no tap and leaves them.
void MessageFileItem::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton && showsCard(isGroup(), localPath().has_value())) {
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void MessageFileItem::mouseReleaseEvent(QMouseEvent *event) {
    // A release outside the item cancels the tap. The grey line needs no test here, since
    // `activate()` makes its own.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) activate();
    event->accept();
}

void MessageFileItem::activate() {
    // Looked up once, so the card test, the download choice and the opening all work from the same
    // answer.
    const auto path = localPath();
    if (!showsCard(isGroup(), path.has_value())) return;
    if (!path) {
        if (m_downloading) return;
        detach(download(), kTag);
        return;
    }
    const QString name = shownName(m_message, m_services->strings);
    // With no PDF viewer set, a PDF goes on to the general opener below.
    if (isPdf(name) && m_services->openPdf) {
        m_services->openPdf(*path, name);
        return;
    }
    if (m_services->openFile) m_services->openFile(*path, name, QPointer<QWidget>(this));
}

// Runs across a suspension during which the item may be destroyed, for instance when its row goes.
// What the download needs is therefore copied into locals first, and members are touched
// afterwards only once `self` has been checked.
QCoro::Task<void> MessageFileItem::download() {
    QPointer self(this);
    m_downloading = true;
    update();
    auto refs = MessageMediaRefs::of(m_message);
    auto download = m_services->download;
    try {
        // With no download function set, the flag is simply cleared again below.
        if (download) co_await download(std::move(refs));
    } catch (const std::exception &error) {
        logTagged(kTag) << "download failed:" << error.what();
    }
    // Must come before any use of a member: if the item went while the download ran, `this` no
    // longer points to a live object.
    if (!self) co_return;
    m_downloading = false;
    update();
}

} // namespace velorin
