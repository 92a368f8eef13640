/*
 * Shows one photo at a time in a single page widget that is thrown away and rebuilt at every turn.
 * Keys and finished drags meet in turnTo, which sets the index and calls buildPage; that raises
 * the page number and queues a decode. The queued decode reads the page's laid-out size, loads the
 * photo from the cache or its URL and hands the image to the page. The page number ties a running
 * decode to its page: after each wait showPhoto compares it and leaves if another page has been
 * built.
 */
#include "ui/chat/viewers/image_bubble_pager.h"

#include "core/utils/async.h"
#include "core/utils/image_at_width.h"
#include "data/local/media_cache.h"
#include "data/services/url_image_loader.h"
#include "l10n/viewer_texts.h"
#include "ui/chat/viewers/image_save_share_sheet.h"
#include "ui/chat/viewers/zoomable_image.h"
#include "ui/components/icon_tool_button.h"
#include "ui/components/overlay.h"
#include "ui/components/overlay_host.h"
#include "ui/theme/typography.h"
#include "ui/theme/widget_colors.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QToolButton>
#include <QVariantAnimation>

namespace velorin {

namespace {

constexpr const char *kTag = "[Velorin gallery]";
constexpr int kCounterBottom = 48;
constexpr double kCounterSize = 16;
constexpr int kButtonIcon = 24;
constexpr int kButtonSize = 48;
constexpr int kButtonInset = 8;
// A drag turns the page past a fifth of its width; at the first or last page
// it only bounces, held back to a third of the drag.
constexpr double kTurnShare = 0.2;
constexpr double kEdgeResistance = 3;
constexpr int kSettleMs = 180;

// The entry's photo fitted inside `bound`, from the cache or else from its
// URL; null when neither gives a picture.
QCoro::Task<QImage> loadPhoto(PhotoEntry entry, MediaViewerServices services, QSize bound) {
    // The cache is asked first and the network only on a miss. Both give a file path, so one
    // decode below serves either source.
    std::optional<QString> path = services.mediaCache->localPathFor(entry.cacheKey());
    if (!path && services.images && !entry.url.isEmpty()) {
        auto images = services.images;
        path = co_await images->fetch(entry.url);
    }
    if (!path) co_return QImage();
    const QString file = *path;
    std::function<QImage()> decode = [file, bound] { return readImageWithin(file, bound); };
    auto image = co_await decodePhoto(services.photoDecoder, std::move(decode));
    if (image.isNull()) qDebug().noquote() << kTag << "photo could not be decoded:" << entry.cacheKey();
    co_return image;
}

QToolButton *iconButton(std::string_view icon, const QString &tooltip, QWidget *parent) {
    auto *button = iconToolButton(icon, kButtonIcon, Qt::white, parent);
    button->setFixedSize(kButtonSize, kButtonSize);
    button->setToolTip(tooltip);
    return button;
}

} // namespace

// The index is clamped into the list: with 3 photos, 7 becomes 2 and -1 becomes 0. For an empty
// list the upper bound is held at 0 instead of -1, because std::clamp needs its bounds in order.
ImageBubblePager::ImageBubblePager(QList<PhotoEntry> photos, int initialIndex, MediaViewerServices services, Mode mode,
                                   QWidget *parent)
    : QWidget(parent), m_photos(std::move(photos)), m_services(std::move(services)), m_mode(mode),
      m_currentPage(std::clamp(initialIndex, 0, int(std::max<qsizetype>(0, m_photos.size() - 1)))),
      m_tapDelay(QApplication::doubleClickInterval()), m_counter(new QLabel(this)), m_settle(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("imageBubblePager"));
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(true);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);

    m_counter->setObjectName(QStringLiteral("pagerCounter"));
    m_counter->setAlignment(Qt::AlignCenter);
    setTextColor(m_counter, Qt::white);
    QFont bold = m_counter->font();
    bold.setBold(true);
    m_counter->setFont(bold);
    if (m_services.typography) m_services.typography->apply(m_counter, kCounterSize);

    // Both buttons are made or neither: layoutChrome tests only the close button before it moves
    // the two.
    if (m_mode == Mode::chat) {
        m_saveButton = iconButton("download", viewer_texts::kSaveShare.in(m_services.strings), this);
        m_saveButton->setObjectName(QStringLiteral("pagerSaveShare"));
        connect(m_saveButton, &QToolButton::clicked, this, &ImageBubblePager::openSaveShareSheet);
        m_closeButton = iconButton("close", viewer_texts::kClose.in(m_services.strings), this);
        m_closeButton->setObjectName(QStringLiteral("pagerClose"));
        connect(m_closeButton, &QToolButton::clicked, this, [this] {
            if (onClose) onClose();
        });
    }

    m_settle->setDuration(kSettleMs);
    m_settle->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_settle, &QVariantAnimation::valueChanged, this, [this](const QVariant &x) {
        if (m_page) m_page->move(x.toInt(), 0);
    });
    // The pager usually has no final size yet. The page is built all the same, and the resize and
    // show events queue its decode again.
    buildPage();
}

ImageBubblePager::~ImageBubblePager() = default;

ImageBubblePager *ImageBubblePager::open(QList<PhotoEntry> photos, int initialIndex, MediaViewerServices services) {
    if (photos.isEmpty() || !services.overlays) return nullptr;
    // Read here because `services` is moved into the pager on the next line.
    OverlayHost *overlays = services.overlays;
    auto *pager = new ImageBubblePager(std::move(photos), initialIndex, std::move(services), Mode::chat);
    QPointer<Overlay> overlay = overlays->showFullWindow(pager);
    pager->onClose = [overlay] {
        if (overlay) overlay->dismiss();
    };
    // Without the focus the arrow keys and Esc would not reach keyPressEvent.
    pager->setFocus();
    return pager;
}

ZoomableImage *ImageBubblePager::page() const {
    return m_page;
}

QString ImageBubblePager::counterText() const {
    return QStringLiteral("%1 / %2").arg(m_currentPage + 1).arg(m_photos.size());
}

// The index moves with its photo. At index 2 of 5 the counter reads "3 / 5"; with 3 photos added
// before and 2 after, the index is 5 and the counter "6 / 10". The page is not rebuilt, so its
// zoom and a running decode go on undisturbed.
void ImageBubblePager::addPhotos(QList<PhotoEntry> before, QList<PhotoEntry> after) {
    if (before.isEmpty() && after.isEmpty()) return;
    m_currentPage += int(before.size());
    before.append(std::move(m_photos));
    before.append(std::move(after));
    m_photos = std::move(before);
    m_counter->setText(counterText());
    layoutChrome();
}

bool ImageBubblePager::turnTo(int index) {
    if (index < 0 || index >= m_photos.size() || index == m_currentPage) return false;
    if (m_zoomed && m_mode == Mode::chat) return false;
    m_currentPage = index;
    // The flag told of the page being replaced. Left true, it would block the chat pager's next
    // turn although the new page is unzoomed.
    m_zoomed = false;
    buildPage();
    return true;
}

void ImageBubblePager::openSaveShareSheet() {
    if (m_photos.isEmpty()) return;
    detach(showImageSaveShareSheet(m_photos[m_currentPage].cacheKey(), QPointer<QWidget>(this), m_services), kTag);
}

void ImageBubblePager::setTapDelay(std::chrono::milliseconds delay) {
    // Kept as well as passed on, since buildPage gives it to later pages.
    m_tapDelay = delay;
    if (m_page) m_page->setTapDelay(delay);
}

void ImageBubblePager::buildPage() {
    // A settle still running would push the new page sideways.
    m_settle->stop();
    // Deleted later, not at once: a turn by dragging comes from this page's own onSwipe callback,
    // which is still running here.
    if (m_page) m_page->deleteLater();
    if (m_photos.isEmpty()) return;
    auto *page = new ZoomableImage(this);
    m_page = page;
    page->setGeometry(rect());
    page->setTapDelay(m_tapDelay);
    page->setDoubleClickZooms(m_mode == Mode::chat);
    QPointer self(this);
    page->onTap = [self] {
        if (!self) return;
        if (self->m_mode == Mode::chat) self->openSaveShareSheet();
        else if (self->onClose) self->onClose();
    };
    page->onZoomChanged = [self](bool zoomed) {
        if (self) self->setZoomed(zoomed);
    };
    page->onSwipe = [self](qreal dx, bool finished) {
        if (self) self->swipe(dx, finished);
    };
    // A child made while its parent is already visible stays hidden until it is shown.
    page->show();
    page->lower();
    m_counter->setText(counterText());
    layoutChrome();
    // The old page's decode now finds a foreign number and leaves without touching m_decoding, so
    // the flag is cleared here or the new page would never start its own. The empty size matches
    // no real page size, so the first decode is not skipped.
    ++m_pageNumber;
    m_decodedFor = QSize();
    m_decoding = false;
    queueDecode();
}

// Several requests in one turn of the event loop become one decode.
void ImageBubblePager::queueDecode() {
    if (m_decodeQueued) return;
    m_decodeQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_decodeQueued = false;
            decodeForPageSize();
        },
        Qt::QueuedConnection);
}

void ImageBubblePager::decodeForPageSize() {
    // A hidden pager waits for its show event, a running decode checks the size itself when it
    // ends, and a broken page is not tried again.
    if (!m_page || !isVisible() || m_decoding || m_page->state() == ZoomableImage::State::broken) return;
    const QSize bound = m_page->pixelSize();
    if (bound.isEmpty() || bound == m_decodedFor) return;
    detach(showPhoto(m_pageNumber), kTag);
}

QCoro::Task<void> ImageBubblePager::showPhoto(quint64 pageNumber) {
    QPointer self(this);
    m_decoding = true;
    // Copied before the wait, as addPhotos may change the list and the index meanwhile.
    const PhotoEntry entry = m_photos[m_currentPage];
    const MediaViewerServices services = m_services;
    // Goes round again when the page was resized during the decode. Begun for 800 x 600 and
    // resized to 1200 x 900, it shows the first picture, sees the sizes differ and decodes for
    // 1200 x 900. The request queued by that resize was turned away while m_decoding was set.
    for (;;) {
        const QSize bound = m_page->pixelSize();
        m_decodedFor = bound;
        auto image = co_await loadPhoto(entry, services, bound);
        // `self` is tested first, since the other tests read members. m_decoding is left alone
        // here: by now it may belong to a newer page's decode.
        if (!self || pageNumber != m_pageNumber || !m_page) co_return;
        if (image.isNull()) {
            m_page->showBroken();
            break;
        }
        m_page->setImage(std::move(image));
        // Once hidden it stops at this picture; the next show event compares the sizes again.
        if (!isVisible() || m_page->pixelSize() == m_decodedFor) break;
    }
    m_decoding = false;
}

void ImageBubblePager::setZoomed(bool zoomed) {
    m_zoomed = zoomed;
}

// A negative `dx` pulls in the next page, a positive one the previous. In a pager 1000 wide a
// finished drag must pass 200 to turn; at the first page a drag of 300 moves the page by only 100.
void ImageBubblePager::swipe(qreal dx, bool finished) {
    if (!m_page) return;
    const int target = dx < 0 ? m_currentPage + 1 : m_currentPage - 1;
    const bool canTurn = target >= 0 && target < m_photos.size();
    if (!finished) {
        m_settle->stop();
        m_page->move(int(canTurn ? dx : dx / kEdgeResistance), 0);
        return;
    }
    // turnTo refuses while a chat photo is zoomed, and the page then slides back like after a
    // short drag. After a turn, m_page is already the new page, so nothing is left to settle.
    if (canTurn && std::abs(dx) > width() * kTurnShare && turnTo(target)) return;
    m_settle->setStartValue(m_page->x());
    m_settle->setEndValue(0);
    m_settle->start();
}

void ImageBubblePager::keyPressEvent(QKeyEvent *event) {
    switch (event->key()) {
    // The arrow keys are used up even at the ends of the list, where turnTo rejects the index.
    case Qt::Key_Left:
        turnTo(m_currentPage - 1);
        return;
    case Qt::Key_Right:
        turnTo(m_currentPage + 1);
        return;
    case Qt::Key_Escape:
        if (onClose) onClose();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void ImageBubblePager::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    if (m_page) m_page->setGeometry(rect());
    layoutChrome();
    queueDecode();
}

void ImageBubblePager::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    queueDecode();
}

// In a width of 1000 the close button stands at 944 and the save button directly left of it at
// 896. Raising keeps all of them above the page.
void ImageBubblePager::layoutChrome() {
    const int counterHeight = m_counter->sizeHint().height();
    m_counter->setGeometry(0, height() - kCounterBottom - counterHeight, width(), counterHeight);
    m_counter->raise();
    if (m_closeButton) {
        m_closeButton->move(width() - kButtonInset - kButtonSize, kButtonInset);
        m_saveButton->move(m_closeButton->x() - kButtonSize, kButtonInset);
        m_closeButton->raise();
        m_saveButton->raise();
    }
}

} // namespace velorin
