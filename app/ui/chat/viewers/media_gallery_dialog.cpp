/*
 * Shows a chat's media as a scrolling grid that grows from two sides: older pages append entries,
 * and scrolling raises the number of tiles allowed. Both meet in addTiles, which creates the
 * missing tiles and has layoutGrid place them; that ends in keepPicturesNearView, which decides
 * which tiles hold pictures. Entries and tiles share one index and are only appended, so the
 * positions stored in m_photoPositions and m_mayHold stay valid. The selection is a list of cache
 * keys, and whether it is empty decides what a tap and the close button do. Coroutines check a
 * QPointer after each await, since the dialog may be gone.
 */
#include "ui/chat/viewers/media_gallery_dialog.h"

#include "composition/providers/ui_providers.h"
#include "core/utils/async.h"
#include "data/local/media_cache.h"
#include "data/repository/room_message_queries.h"
#include "l10n/viewer_texts.h"
#include "ui/chat/viewers/full_screen_video_viewer.h"
#include "ui/chat/viewers/gallery_deletion.h"
#include "ui/chat/viewers/gallery_item.h"
#include "ui/chat/viewers/image_bubble_pager.h"
#include "ui/components/busy_spinner.h"
#include "ui/components/flying_network.h"
#include "ui/components/icon_tool_button.h"
#include "ui/components/overlay.h"
#include "ui/components/overlay_host.h"
#include "ui/theme/theme_constants.h"
#include "ui/theme/typography.h"
#include "ui/theme/widget_colors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace velorin {

namespace {

constexpr const char *kTag = "[Velorin gallery]";
constexpr int kNetworkNodes = 50;
constexpr int kHeaderHeight = 56;
constexpr int kIconSize = 24;
constexpr double kTitleSize = 18;
constexpr double kHeadingSize = 12;
constexpr int kSidePadding = 8;
constexpr int kHeadingTop = 12;
constexpr int kHeadingGap = 6;
constexpr int kSpinnerSize = 28;
// Height added below the last row while the spinner shows; layoutGrid centres the spinner in it.
constexpr int kSpinnerRoom = 56;
constexpr int kBottomRoom = 80;

// The time is made local before the date is taken, so 23:30 UTC falls under the next day for a
// user at UTC+2. layoutGrid compares these strings to find where a new day starts.
QString longDate(const QDateTime &timestamp, const QLocale &locale) {
    return locale.toString(timestamp.toLocalTime().date(), QLocale::LongFormat);
}

} // namespace

MediaGalleryDialog::MediaGalleryDialog(const QList<Message> &messages, MediaViewerServices services, QWidget *parent)
    : QWidget(parent), m_services(std::move(services)), m_entries(mediaEntriesOf(messages)) {
    setObjectName(QStringLiteral("mediaGalleryDialog"));
    // Remembers which entries are photos, so that openPhoto can build the pager's list without the
    // videos.
    for (int i = 0; i < m_entries.size(); ++i)
        if (!m_entries[i].isVideo) m_photoPositions.append(i);

    if (m_services.settings) {
        // Mouse events pass through the network, which covers the whole dialog and would otherwise
        // take them.
        m_network = new FlyingNetwork(m_services.settings->networkTheme().get(), kNetworkNodes, this);
        m_network->setAttribute(Qt::WA_TransparentForMouseEvents);
        // Dropping the cached image makes the next paint draw the new wallpaper; the size alone
        // would not show that it changed.
        connect(&m_services.settings->appWallpaper(), &StateValueSignals::changed, this, [this] {
            m_wallpaper = QImage();
            update();
        });
    }

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("mediaGalleryScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    m_grid = new QWidget;
    m_grid->setObjectName(QStringLiteral("mediaGalleryGrid"));
    m_scroll->setWidget(m_grid);
    // layoutGrid sets the grid's size itself, from the viewport's width and the height the rows
    // need.
    m_scroll->setWidgetResizable(false);
    column->addWidget(m_scroll, 1);
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &MediaGalleryDialog::scrolled);
    // The tiles follow the width the list really has.
    m_scroll->viewport()->installEventFilter(this);

    // The spinner is a child of the grid, so it scrolls along with the tiles and is placed by
    // layoutGrid.
    m_more = new BusySpinner(kSpinnerSize, QColor::fromRgba(kMidGrey), m_grid);
    m_empty = new QLabel(viewer_texts::kNoMedia.in(m_services.strings), this);
    m_empty->setObjectName(QStringLiteral("mediaGalleryEmpty"));
    m_empty->setAlignment(Qt::AlignCenter);
    setTextColor(m_empty, QColor::fromRgba(kMidGrey));
    m_empty->setVisible(m_entries.isEmpty());
    m_scroll->setVisible(!m_entries.isEmpty());
    column->addWidget(m_empty, 1);

    // Needs the scroll area, the grid and the spinner, which is why it comes after they are built.
    addTiles();
    refreshHeader();
    if (m_network) m_network->lower();
}

MediaGalleryDialog::~MediaGalleryDialog() = default;

// Returns null when there are no overlays to show in. Otherwise the dialog is shown at once with
// the first page, and the older pages are read without waiting for them.
MediaGalleryDialog *MediaGalleryDialog::open(const QList<Message> &firstPage, MediaViewerServices services,
                                             MediaPages olderPages) {
    if (!services.overlays) return nullptr;
    // Taken before the services are moved into the dialog, as the pointer is still needed
    // afterwards.
    OverlayHost *overlays = services.overlays;
    auto *gallery = new MediaGalleryDialog(firstPage, std::move(services));
    QPointer<Overlay> overlay = overlays->showFullWindow(gallery);
    // The overlay is held weakly, so closing does nothing if it is already gone.
    gallery->onClose = [overlay] {
        if (overlay) overlay->dismiss();
    };
    // A first page that is not full, say 29 of 30, means nothing older exists. The last message is
    // the oldest of the page, so reading goes on from there.
    if (olderPages && firstPage.size() >= kFirstPage)
        detach(gallery->readOlderPages(std::move(olderPages), RoomMessageQueries::cursorOf(firstPage.last())), kTag);
    return gallery;
}

// Reads page after page until one comes back short. The flag m_readingOlder keeps the spinner
// showing meanwhile, even when every entry so far has its tile.
QCoro::Task<void> MediaGalleryDialog::readOlderPages(MediaPages pages, MessageCursor before) {
    QPointer self(this);
    m_readingOlder = true;
    // Adds no tile unless one is due; called here so that the spinner appears.
    addTiles();
    // Uses the dialog itself, so it may run only after self was found alive.
    const auto stop = [this] {
        m_readingOlder = false;
        addTiles();
    };
    try {
        for (;;) {
            auto page = co_await pages(before, kOlderPage);
            if (!self) co_return;
            // The oldest message of this page becomes the bound of the next read. An empty page
            // has no last message and leaves the bound alone.
            if (!page.isEmpty()) before = RoomMessageQueries::cursorOf(page.last());
            addOlder(page);
            // With 620 older messages the pages hold 500 and 120, and the second ends the loop.
            // With exactly 500, one more read returns an empty page and ends it.
            if (page.size() < kOlderPage) break;
        }
    } catch (...) {
        // The entries read so far stay; the spinner does not turn forever.
        if (self) stop();
        throw;
    }
    stop();
}

void MediaGalleryDialog::addOlder(const QList<Message> &messages) {
    for (MediaEntry &entry : mediaEntriesOf(messages)) {
        // The size before the append is the index this entry is about to get.
        if (!entry.isVideo) m_photoPositions.append(int(m_entries.size()));
        m_entries.append(std::move(entry));
    }
    refreshHeader();
    // Creates tiles only if the display count still has room; otherwise the new entries wait for
    // the user to scroll.
    addTiles();
}

QWidget *MediaGalleryDialog::buildHeader() {
    auto *header = new QWidget(this);
    header->setFixedHeight(kHeaderHeight);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(4, 0, 8, 0);
    m_close = iconToolButton("close", kIconSize, Qt::white, header);
    m_close->setObjectName(QStringLiteral("mediaGalleryClose"));
    m_close->setToolTip(viewer_texts::kClose.in(m_services.strings));
    connect(m_close, &QToolButton::clicked, this, &MediaGalleryDialog::closeOrClearSelection);
    row->addWidget(m_close);
    m_title = new QLabel(header);
    m_title->setObjectName(QStringLiteral("mediaGalleryTitle"));
    setTextColor(m_title, Qt::white);
    QFont bold = m_title->font();
    bold.setBold(true);
    m_title->setFont(bold);
    if (m_services.typography) m_services.typography->apply(m_title, kTitleSize);
    row->addWidget(m_title, 1);
    m_delete = iconToolButton("delete", kIconSize, QColor::fromRgba(kErrorColor), header);
    m_delete->setObjectName(QStringLiteral("mediaGalleryDelete"));
    m_delete->setToolTip(viewer_texts::kDeleteFromStorage.in(m_services.strings));
    connect(m_delete, &QToolButton::clicked, this, [this] { detach(deleteSelected(), kTag); });
    row->addWidget(m_delete);
    return header;
}

// Null again once the pager has closed and been deleted, because m_pager is a QPointer.
ImageBubblePager *MediaGalleryDialog::photoPager() const {
    return m_pager;
}

FullScreenVideoViewer *MediaGalleryDialog::videoViewer() const {
    return m_video;
}

QString MediaGalleryDialog::title() const {
    return m_title->text();
}

// Must run after each change to the selection or the entries, as the title shows the count of one
// or the other. The gallery title gets its closing bracket here, after the number.
void MediaGalleryDialog::refreshHeader() {
    const AppLocalizations &strings = m_services.strings;
    m_title->setText(isSelecting() ? viewer_texts::kSelected.in(strings) + QString::number(m_selected.size())
                                   : viewer_texts::kMediaGalleryTitle.in(strings) + QString::number(m_entries.size()) +
                                         QLatin1Char(')'));
    m_delete->setVisible(isSelecting());
}

QStringList MediaGalleryDialog::dayHeadings() const {
    QStringList headings;
    for (const QLabel *heading : m_headings) headings << heading->text();
    return headings;
}

// Asks about visibility relative to the grid, so the answer is right even while the dialog itself
// is not on screen.
bool MediaGalleryDialog::showsMoreIndicator() const {
    return m_more->isVisibleTo(m_grid);
}

// Kept for the tiles still to be created as well as passed to those that exist.
void MediaGalleryDialog::setLongPressDelay(std::chrono::milliseconds delay) {
    m_longPressDelay = delay;
    for (GalleryItem *tile : m_tiles) tile->setLongPressDelay(delay);
}

void MediaGalleryDialog::setEntranceDuration(std::chrono::milliseconds duration) {
    m_entranceDuration = duration;
    for (GalleryItem *tile : m_tiles) tile->setEntranceDuration(duration);
}

// Creates tiles from the first entry without one up to the display count. With 50 entries, a count
// of 21 gives tiles 0 to 20, 42 adds 21 to 41, and 63 adds the last eight. Calling it with nothing
// to add is fine and just updates the spinner and the layout.
void MediaGalleryDialog::addTiles() {
    const int shown = int(std::min<qsizetype>(m_displayCount, m_entries.size()));
    const int first = int(m_tiles.size());
    for (int i = first; i < shown; ++i) {
        auto *tile = new GalleryItem(m_entries[i], m_services, m_grid);
        tile->setLongPressDelay(m_longPressDelay);
        tile->setEntranceDuration(m_entranceDuration);
        // The selection is looked up by key, so a tile created while files are selected starts
        // with the right mark.
        tile->setSelected(m_selected.contains(m_entries[i].cacheKey()));
        QPointer<GalleryItem> guard(tile);
        tile->onTap = [this, guard] {
            if (guard) tapped(guard);
        };
        // The key is copied into the callback, which therefore needs neither the tile nor the
        // entry.
        tile->onLongPress = [this, key = m_entries[i].cacheKey()] { toggleSelection(key); };
        // A finished picture may have been the last one decoding in view, so the pass is run again
        // to start those ahead and behind.
        tile->onLoaded = [this] { keepPicturesNearView(); };
        tile->show();
        m_tiles.append(tile);
    }
    // Has to be settled before layoutGrid, which reserves room for the spinner only if it is
    // visible.
    m_more->setVisible(m_displayCount < m_entries.size() || m_readingOlder);
    layoutGrid(first);
}

// Walks the tiles from `first` in order, keeping the top of the current row in y and the next free
// column. Each change of day ends the row and puts a heading above the next one. Starting past
// zero takes up this state from m_gridEnd.
void MediaGalleryDialog::layoutGrid(int first) {
    const int width = m_scroll->viewport()->width();
    // Three tiles share what the side paddings and two gaps leave: at width 400 that is 400 - 16 -
    // 8 = 376, so each side is 125. The lower bound of 1 keeps the side positive for a viewport
    // with hardly any width.
    const int tileSide = std::max(1, (width - 2 * kSidePadding - (kColumns - 1) * kSpacing) / kColumns);
    QFont headingFont = font();
    if (m_services.typography) headingFont.setPixelSize(m_services.typography->pixelSize(kHeadingSize));
    const int headingHeight = QFontMetrics(headingFont).height();
    const QLocale locale(m_services.strings.localeName());
    // The stored end is usable only if the width is the same and exactly the tiles before `first`
    // were placed; otherwise everything is placed anew.
    if (width != m_gridEnd.width || first != m_gridEnd.placed) first = 0;
    int y = first > 0 ? m_gridEnd.y : 0;
    int headingsUsed = first > 0 ? int(m_headings.size()) : 0;
    QString day = first > 0 ? m_gridEnd.day : QString();
    int column = first > 0 ? m_gridEnd.column : 0;
    for (GalleryItem *tile : m_tiles.sliced(first)) {
        const QString tileDay = longDate(tile->entry().timestamp, locale);
        // The second test gives the first tile a heading even when its date text is empty, as for
        // an invalid timestamp, and so equals the empty starting day.
        if (tileDay != day || headingsUsed == 0) {
            // Leaves a partly filled row of the previous day. After a full row the column is
            // already 0 and y has moved on.
            if (headingsUsed > 0 && column > 0) y += tileSide + kSpacing;
            day = tileDay;
            column = 0;
            QLabel *heading = nullptr;
            // Labels from an earlier layout are reused in order; new ones are made only when they
            // run out.
            if (headingsUsed < m_headings.size()) {
                heading = m_headings[headingsUsed];
            } else {
                heading = new QLabel(m_grid);
                heading->setObjectName(QStringLiteral("mediaGalleryDay"));
                setTextColor(heading, QColor::fromRgba(kMidGrey));
                m_headings.append(heading);
            }
            heading->setFont(headingFont);
            heading->setText(day);
            y += kHeadingTop;
            heading->setGeometry(kSidePadding, y, width - 2 * kSidePadding, headingHeight);
            heading->show();
            y += headingHeight + kHeadingGap;
            ++headingsUsed;
        }
        // At width 400 the three columns start at 8, 137 and 266.
        tile->setGeometry(kSidePadding + column * (tileSide + kSpacing), y, tileSide, tileSide);
        if (++column == kColumns) {
            column = 0;
            y += tileSide + kSpacing;
        }
    }
    // Saved before the last row is closed off and before the spinner and bottom room are added. If
    // a batch ends with one tile in its row, the column is 1 and the next batch fills that same
    // row when the day matches.
    m_gridEnd = {width, int(m_tiles.size()), y, column, day};
    if (column > 0) y += tileSide + kSpacing;
    while (m_headings.size() > headingsUsed) delete m_headings.takeLast();
    if (m_more->isVisibleTo(m_grid)) {
        m_more->move((width - m_more->width()) / 2, y + (kSpinnerRoom - m_more->height()) / 2);
        y += kSpinnerRoom;
    }
    y += kBottomRoom;
    m_grid->setFixedSize(width, y);
    // Tiles may have moved or been added, so which of them are near the view is worked out again.
    keepPicturesNearView();
}

// Allows another 21 tiles once the view is within 200 pixels of the end: with a maximum of 3000,
// from 2800 on. The count may run past the entries; older pages arriving later then fill it
// without a scroll.
void MediaGalleryDialog::scrolled() {
    const QScrollBar *bar = m_scroll->verticalScrollBar();
    if (m_displayCount < m_entries.size() && bar->value() >= bar->maximum() - kLoadMoreWithin) {
        m_displayCount += kStep;
        addTiles();
        // addTiles has already updated the pictures through layoutGrid.
        return;
    }
    keepPicturesNearView();
}

void MediaGalleryDialog::keepPicturesNearView() {
    // Before the list is shown its tiles have no size of their own yet: a
    // picture read then would be read again at the size they get.
    if (!m_scroll->viewport()->isVisible()) return;
    const int viewHeight = m_scroll->viewport()->height();
    const int top = m_scroll->verticalScrollBar()->value();
    // A screen ahead either way is decoded before it scrolls in; pictures
    // are let go only well past that, so scrolling back and forth near one
    // place does not decode the same tiles again and again.
    const QRect shown(0, top, m_grid->width(), viewHeight);
    // For a view 600 high scrolled to 1000, this covers 400 to 2199, and the kept range covers
    // -800 to 3399.
    const QRect wanted(0, top - viewHeight, m_grid->width(), 3 * viewHeight);
    const QRect kept(0, top - 3 * viewHeight, m_grid->width(), 7 * viewHeight);
    // The tiles go down the grid in order, so the few near the view are
    // found without looking at the thousands elsewhere.
    const auto firstReaching = [this](int y) {
        // The binary search relies on tile edges never decreasing along the list, which holds
        // because the tiles are all the same size and are placed row by row.
        return int(std::partition_point(m_tiles.cbegin(), m_tiles.cend(),
                                        [y](const GalleryItem *tile) { return tile->geometry().bottom() < y; }) -
                   m_tiles.cbegin());
    };
    const auto firstPast = [this](int y) {
        return int(std::partition_point(m_tiles.cbegin(), m_tiles.cend(),
                                        [y](const GalleryItem *tile) { return tile->geometry().top() <= y; }) -
                   m_tiles.cbegin());
    };
    // The tiles in view come first; those ahead and behind only once none
    // in view is still decoding, so a screen's decodes never share the
    // threads with decodes for tiles nobody sees yet.
    bool viewDecoding = false;
    for (int i = firstReaching(shown.top()), end = firstPast(shown.bottom()); i < end; ++i) {
        // Asked for before isDecoding is read, so that a decode started by this call counts too.
        m_tiles[i]->setPictureWanted(true);
        viewDecoding = viewDecoding || m_tiles[i]->isDecoding();
    }
    if (!viewDecoding)
        for (int i = firstReaching(wanted.top()), end = firstPast(wanted.bottom()); i < end; ++i)
            m_tiles[i]->setPictureWanted(true);
    const int keptFrom = firstReaching(kept.top());
    const int keptTo = firstPast(kept.bottom());
    // Only tiles in the previous kept range can hold a picture, since the wanted range always lies
    // within the kept one. Checking that range is therefore enough to let go of all that fell
    // outside.
    for (int i = m_mayHold.first, end = std::min(m_mayHold.second, int(m_tiles.size())); i < end; ++i)
        if (i < keptFrom || i >= keptTo) m_tiles[i]->setPictureWanted(false);
    m_mayHold = {keptFrom, keptTo};
}

void MediaGalleryDialog::tapped(GalleryItem *tile) {
    const MediaEntry &entry = tile->entry();
    if (isSelecting()) {
        toggleSelection(entry.cacheKey());
        return;
    }
    if (entry.isVideo) openVideo(entry);
    else openPhoto(entry);
}

void MediaGalleryDialog::toggleSelection(const QString &cacheKey) {
    // Taking out the last key empties the list, which by itself ends the selection mode.
    if (!m_selected.removeOne(cacheKey)) m_selected.append(cacheKey);
    for (GalleryItem *tile : m_tiles) tile->setSelected(m_selected.contains(tile->entry().cacheKey()));
    refreshHeader();
}

// With files selected, the first press only clears the selection; the next one closes the gallery.
void MediaGalleryDialog::closeOrClearSelection() {
    if (isSelecting()) {
        m_selected.clear();
        for (GalleryItem *tile : m_tiles) tile->setSelected(false);
        refreshHeader();
        return;
    }
    if (onClose) onClose();
}

// Asks for confirmation, evicts the files and then updates the tiles. If the user declines or the
// eviction reports failure, the selection stays and no notice appears.
QCoro::Task<void> MediaGalleryDialog::deleteSelected() {
    QPointer self(this);
    // What is evicted is the selection as it stood when the user confirmed.
    const QStringList keys = m_selected;
    const int count = int(keys.size());
    if (count == 0) co_return;
    auto confirmed = co_await gallery_deletion::confirm(m_services.overlays, m_services.typography, m_services.strings,
                                                        count, viewer_texts::kDeleteMediaExplanation);
    if (!self || !confirmed) co_return;
    // A shared pointer of its own keeps the cache alive during the eviction, even if the dialog is
    // deleted.
    auto cache = m_services.mediaCache;
    auto evicted = co_await gallery_deletion::evictInOrder(cache, keys);
    if (!self || !evicted) co_return;
    m_selected.clear();
    for (GalleryItem *tile : m_tiles) {
        tile->setSelected(false);
        // Only the photo tiles among the evicted keys are loaded again; video tiles are left as
        // they are.
        if (keys.contains(tile->entry().cacheKey()) && !tile->entry().isVideo) tile->reload();
    }
    refreshHeader();
    if (m_services.overlays) {
        Snackbar notice;
        notice.text = gallery_deletion::deletedNotice(m_services.strings, count);
        m_services.overlays->showSnackbar(notice);
    }
}

// Builds the pager's list from the photos alone and finds the tapped one in it by key. For photo,
// video, photo, photo the stored positions are 0, 2, 3, and tapping the last gives an initial page
// of 2.
void MediaGalleryDialog::openPhoto(const MediaEntry &entry) {
    QList<PhotoEntry> photos;
    int initial = 0;
    for (int position : m_photoPositions) {
        const MediaEntry &photo = m_entries[position];
        if (photo.cacheKey() == entry.cacheKey()) initial = int(photos.size());
        photos.append({photo.messageId, photo.index, photo.url});
    }
    if (photos.isEmpty()) return;
    // Only one pager exists at a time; deleting a null pointer does nothing.
    delete m_pager;
    m_pager = new ImageBubblePager(std::move(photos), initial, m_services, ImageBubblePager::Mode::gallery, this);
    QPointer<ImageBubblePager> pager = m_pager;
    // Deletion is deferred because the callback is called by the pager itself, which must not be
    // destroyed while its own code is running.
    m_pager->onClose = [pager] {
        if (pager) pager->deleteLater();
    };
    m_pager->setGeometry(rect());
    m_pager->show();
    m_pager->raise();
    m_pager->setFocus();
}

void MediaGalleryDialog::openVideo(const MediaEntry &entry) {
    delete m_video;
    // The viewer gets the cache lookup's result beside the URL, both for the same entry.
    const auto local = m_services.mediaCache->localPathFor(entry.cacheKey());
    m_video = new FullScreenVideoViewer(entry.url, local, entry.cacheKey(), m_services, this);
    QPointer<FullScreenVideoViewer> viewer = m_video;
    m_video->onClose = [viewer] {
        if (viewer) viewer->deleteLater();
    };
    m_video->setGeometry(rect());
    m_video->show();
    m_video->raise();
}

const QImage &MediaGalleryDialog::wallpaper() {
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (!m_wallpaper.isNull() && m_wallpaper.size() == pixels) return m_wallpaper;
    const QList<QColor> colours = m_services.settings ? m_services.settings->appWallpaper().get().colors() : QList<QColor>();
    // An opaque wallpaper is copied onto the screen rather than blended.
    const bool opaque = std::all_of(colours.begin(), colours.end(), [](const QColor &colour) { return colour.alpha() == 255; });
    m_wallpaper = QImage(pixels, opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
    // Lets the painter below work in the widget's own coordinates while filling every device
    // pixel.
    m_wallpaper.setDevicePixelRatio(ratio);
    // A new QImage has undefined contents, and a translucent wallpaper would blend with them.
    m_wallpaper.fill(Qt::transparent);
    QPainter painter(&m_wallpaper);
    if (m_services.settings) painter.fillRect(rect(), m_services.settings->appWallpaper().get().buildDecoration(QRectF(rect())));
    else painter.fillRect(rect(), Qt::black);
    return m_wallpaper;
}

void MediaGalleryDialog::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), wallpaper());
}

// These layers are in no layout and have to follow the size by hand. The grid follows through the
// viewport's own resize, seen in eventFilter.
void MediaGalleryDialog::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    if (m_network) m_network->setGeometry(rect());
    if (m_pager) m_pager->setGeometry(rect());
    if (m_video) m_video->setGeometry(rect());
}

bool MediaGalleryDialog::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize) layoutGrid();
    // Earlier passes returned at once while the viewport was hidden, so the first pictures are
    // asked for here.
    if (watched == m_scroll->viewport() && event->type() == QEvent::Show) keepPicturesNearView();
    // The viewport's events are only observed and still reach it.
    return QWidget::eventFilter(watched, event);
}

} // namespace velorin
