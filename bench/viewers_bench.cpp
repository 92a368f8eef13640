// The viewers and the image editor over camera-sized files: the pager's first
// frame of a 12-megapixel photo and its zoom and paging frames, the media
// gallery of 2,000 entries (its first tiles beside the serial decode of the
// same tiles, its scrolling frames and the memory of its decoded tiles), the gallery of a chat of 100,000 messages
// opened from the tap, its read of the chat included, the first page of a 100-page PDF, the
// editor's export of a 4000 × 3000 picture with strokes and a filter, and the
// filter strip's thumbnails.

#include "bench_registry.h"
#include "camera_picture.h"
#include "composition/providers/providers.h"
#include "composition/providers/ui_providers.h"
#include "core/utils/async.h"
#include "data/local/app_database.h"
#include "data/local/daos/message_dao.h"
#include "data/local/media_cache.h"
#include "data/local/sql_connection.h"
#include "data/local/tables/message_table.h"
#include "data/repository/default_message_repository.h"
#include "data/repository/room_message_queries.h"
#include "models/message.h"
#include "percentile.h"
#include "resident_memory.h"
#include "run_to_end.h"
#include "thread_cpu_times.h"
#include "timing_counters.h"
#include "ui/chat/editor/image_edit_canvas.h"
#include "ui/chat/editor/image_edit_dialog.h"
#include "ui/chat/viewers/chat_viewers.h"
#include "ui/chat/viewers/gallery_item.h"
#include "ui/chat/viewers/image_bubble_pager.h"
#include "ui/chat/viewers/media_gallery_dialog.h"
#include "ui/chat/media/media_module.h"
#include "ui/chat/viewers/media_viewer_services.h"
#include "ui/chat/viewers/pdf_viewer_screen.h"
#include "ui/chat/viewers/photo_entry.h"
#include "ui/chat/viewers/zoomable_image.h"
#include "ui/components/overlay_host.h"
#include "ui/theme/typography.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QAbstractScrollArea>
#include <QPdfWriter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QThreadPool>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

using namespace velorin;

const QSize kWindow(1280, 720);
const QSize kCamera(4000, 3000);
constexpr int kGalleryEntries = 2000;
// The gallery's photos cycle through this many different files.
constexpr int kDistinctPhotos = 12;

double msSince(const QElapsedTimer &clock) {
    return double(clock.nsecsElapsed()) / 1e6;
}

QByteArray jpegOf(const QImage &image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 88);
    return bytes;
}

// Camera photos on disk, made once for every benchmark of the run.
const QStringList &cameraFiles() {
    static QTemporaryDir dir;
    static const QStringList files = [] {
        QStringList paths;
        for (int seed = 0; seed < kDistinctPhotos; ++seed) {
            const QString path = dir.filePath(QStringLiteral("camera%1.jpg").arg(seed));
            bench::cameraPicture(kCamera, seed).save(path, "JPEG", 88);
            paths << path;
        }
        return paths;
    }();
    return files;
}

// A shown window with its overlays and the services the viewers reach, over
// a registry whose media cache answers a camera photo for every key.
class ViewerWindow {
public:
    ViewerWindow() : m_typography(m_registry.providers().uiSettings()->fontScale()) {
        m_root.resize(kWindow);
        m_root.show();
        const QStringList &files = cameraFiles();
        m_registry.cacheMediaWith([files](const QString &key) {
            return files[int(qHash(key) % uint(files.size()))];
        });
        services.mediaCache = m_registry.providers().mediaCache();
        services.overlays = &m_host;
        services.typography = &m_typography;
        services.settings = m_registry.providers().uiSettings().get();
    }

    QWidget &root() { return m_root; }
    OverlayHost &overlays() { return m_host; }
    bench::BenchRegistry &registry() { return m_registry; }
    Typography &typography() { return m_typography; }

    MediaViewerServices services;

private:
    bench::BenchRegistry m_registry;
    Typography m_typography;
    QWidget m_root;
    OverlayHost m_host{&m_root};
};

// Every turn of the loop and the paint that follows count as one frame.
double repaintedFrame(QWidget &widget) {
    QElapsedTimer clock;
    clock.start();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    widget.repaint();
    return msSince(clock);
}

QList<PhotoEntry> photoEntries(int count) {
    QList<PhotoEntry> photos;
    for (int i = 0; i < count; ++i)
        photos.append(PhotoEntry{QStringLiteral("photo%1").arg(i), 0, QStringLiteral("https://chat.velorin.app/m/%1.jpg").arg(i)});
    return photos;
}

// A cached 12-megapixel photo opened in the pager, to its first painted
// frame, with the longest turn of the UI thread meanwhile.
void BM_PagerFirstFrameOfACameraPhoto(benchmark::State &state) {
    ViewerWindow window;
    std::vector<double> times, turns;
    int round = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        auto *pager = new ImageBubblePager(photoEntries(kDistinctPhotos), round++ % kDistinctPhotos, window.services,
                                           ImageBubblePager::Mode::chat, &window.root());
        pager->setGeometry(window.root().rect());
        pager->show();
        double longest = msSince(clock);
        longest = std::max(longest, bench::longestTurnUntil([&] {
                               return pager->page() && pager->page()->state() != ZoomableImage::State::loading;
                           }));
        QElapsedTimer paint;
        paint.start();
        pager->repaint();
        longest = std::max(longest, msSince(paint));
        times.push_back(msSince(clock));
        turns.push_back(longest);
        if (pager->page()->state() != ZoomableImage::State::shown) state.SkipWithError("the photo did not show");
        delete pager;
    }
    bench::reportTimes(state, times, 150);
    state.counters["median_worst_ui_turn_ms"] = bench::percentile(turns, 0.5);
    state.counters["worst_ui_turn_ms"] = bench::percentile(turns, 1.0);
}
BENCHMARK(BM_PagerFirstFrameOfACameraPhoto)->Unit(benchmark::kMillisecond)->Iterations(12)->UseRealTime();

// Zooming in and out with the wheel's steps, then paging through five
// photos: every frame, each a turn of the loop and a paint of the pager.
void BM_PagerZoomAndPagingFrames(benchmark::State &state) {
    ViewerWindow window;
    std::vector<double> frames;
    for (auto _ : state) {
        auto *pager = new ImageBubblePager(photoEntries(5), 0, window.services, ImageBubblePager::Mode::gallery,
                                           &window.root());
        pager->setGeometry(window.root().rect());
        pager->show();
        bench::spinUntil([&] { return pager->page() && pager->page()->state() != ZoomableImage::State::loading; });
        const QPointF middle = QRectF(pager->rect()).center();
        for (double factor : {1.1, 1.1, 1.1, 1.1, 1.1, 1.1, 1.1, 1.1, 0.9, 0.9, 0.9, 0.9, 0.9, 0.9, 0.9, 0.9, 0.9}) {
            QElapsedTimer clock;
            clock.start();
            pager->page()->zoomBy(factor, middle);
            pager->repaint();
            frames.push_back(msSince(clock));
        }
        pager->page()->handleDoubleTap(middle);
        pager->page()->handleDoubleTap(middle);
        for (int page = 1; page < 5; ++page) {
            QElapsedTimer clock;
            clock.start();
            pager->turnTo(page);
            pager->repaint();
            frames.push_back(msSince(clock));
            bench::WaitDeadline deadline;
            while (pager->page()->state() == ZoomableImage::State::loading) {
                deadline.check();
                frames.push_back(repaintedFrame(*pager));
            }
            frames.push_back(repaintedFrame(*pager));
        }
        delete pager;
    }
    bench::reportFrames(state, frames, "frames");
    state.counters["goal_ms"] = 16;
}
BENCHMARK(BM_PagerZoomAndPagingFrames)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

QList<Message> galleryMessages() {
    QList<Message> messages;
    const QDateTime newest(QDate(2026, 12, 16), QTime(12, 0));
    for (int i = 0; i < kGalleryEntries; ++i) {
        Message message;
        message.id = QStringLiteral("m%1").arg(i);
        message.imageUrl = QStringLiteral("https://chat.velorin.app/m/%1.jpg").arg(i);
        // Ten photos a day, so the headings come as they would.
        message.timestamp = newest.addSecs(-i * 8640);
        messages.append(message);
    }
    return messages;
}

// The tiles the first screen of the gallery shows.
QList<GalleryItem *> tilesOnTheFirstScreen(const MediaGalleryDialog &gallery) {
    const QRect screen(QPoint(), gallery.scrollArea()->viewport()->size());
    QList<GalleryItem *> shown;
    for (GalleryItem *tile : gallery.tiles())
        if (tile->geometry().intersects(screen)) shown.append(tile);
    return shown;
}

// The anchor of a first screen: the photos of its tiles decoded one after
// another on this thread with bare Qt, each read just large enough to cover
// its tile, as the tiles read theirs.
double serialBareDecode(const QList<GalleryItem *> &tiles, MediaCache &cache) {
    QElapsedTimer clock;
    clock.start();
    for (const GalleryItem *tile : tiles) {
        QImageReader reader(cache.localPathFor(tile->entry().cacheKey()).value_or(QString()));
        reader.setScaledSize(reader.size().scaled(tile->size() * tile->devicePixelRatioF(), Qt::KeepAspectRatioByExpanding));
        const QImage picture = reader.read();
        if (picture.isNull()) throw std::runtime_error("a photo of the first screen did not decode");
    }
    return msSince(clock);
}

// The gallery of 2,000 photos opened over the window, to the tiles of its
// first screen painted with their pictures (21 tiles are made; a 1280 × 720
// window shows the first six to nine): the time, and those tiles.
struct FirstScreen {
    MediaGalleryDialog *gallery = nullptr;
    QList<GalleryItem *> tiles;
    double ms = 0;
};

FirstScreen openToFirstScreen(ViewerWindow &window, const QList<Message> &messages) {
    QElapsedTimer clock;
    clock.start();
    FirstScreen shown;
    shown.gallery = new MediaGalleryDialog(messages, window.services, &window.root());
    shown.gallery->setGeometry(window.root().rect());
    shown.gallery->show();
    bench::spinUntil([&] {
        shown.tiles = tilesOnTheFirstScreen(*shown.gallery);
        return !shown.tiles.isEmpty() &&
               std::all_of(shown.tiles.begin(), shown.tiles.end(), [](GalleryItem *tile) { return tile->hasPicture(); });
    });
    shown.gallery->repaint();
    shown.ms = msSince(clock);
    return shown;
}

// The first screen of the gallery of 2,000 photos, each opening beside its
// anchor: the serial bare decode of the same tiles right after it, under the
// same load. The first opening of the process pays for the first use of its
// window and memory as well: it is the worst.
void BM_GalleryFirstScreenBesideItsSerialDecode(benchmark::State &state) {
    ViewerWindow window;
    const QList<Message> messages = galleryMessages();
    std::vector<double> firstScreens, anchors, ratios;
    int tiles = 0;
    for (auto _ : state) {
        const FirstScreen shown = openToFirstScreen(window, messages);
        state.PauseTiming();
        bench::spinUntil([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; });
        firstScreens.push_back(shown.ms);
        anchors.push_back(serialBareDecode(shown.tiles, *window.services.mediaCache));
        ratios.push_back(firstScreens.back() / anchors.back());
        tiles = int(shown.tiles.size());
        delete shown.gallery;
        state.ResumeTiming();
    }
    state.counters["first_screen_tiles"] = tiles;
    state.counters["first_screen_ms"] = bench::percentile(firstScreens, 0.5);
    state.counters["first_screen_worst_ms"] = bench::percentile(firstScreens, 1.0);
    state.counters["anchor_serial_bare_decode_ms"] = bench::percentile(anchors, 0.5);
    state.counters["first_screen_per_anchor"] = bench::percentile(ratios, 0.5);
    state.counters["first_screen_per_anchor_worst"] = bench::percentile(ratios, 1.0);
    state.counters["goal_first_per_anchor"] = 1.3;
}
BENCHMARK(BM_GalleryFirstScreenBesideItsSerialDecode)->Unit(benchmark::kMillisecond)->Iterations(9)->UseRealTime();

// The gallery of 2,000 photos opened to its first screen, then scrolled to
// its end a wheel step at a time, every frame measured, and the memory its
// decoded tiles hold.
void BM_GalleryOfTwoThousandEntries(benchmark::State &state) {
    ViewerWindow window;
    const QList<Message> messages = galleryMessages();
    // Besides each frame's time, the processor time the UI thread spent on
    // it: what a frame costs on a quiet machine, whatever else runs here.
    std::vector<double> firstTiles, frames, frameWork;
    double tileMemory = 0;
    int tilesOnFirstScreen = 0;
    for (auto _ : state) {
        const double before = bench::residentMegabytes();
        const FirstScreen shown = openToFirstScreen(window, messages);
        MediaGalleryDialog *gallery = shown.gallery;
        firstTiles.push_back(shown.ms);
        tilesOnFirstScreen = int(shown.tiles.size());

        QScrollBar *bar = gallery->scrollArea()->verticalScrollBar();
        bench::WaitDeadline deadline;
        while (gallery->displayCount() < int(gallery->entries().size()) || bar->value() < bar->maximum()) {
            deadline.check();
            QElapsedTimer frame;
            frame.start();
            const auto cpuBefore = bench::currentThreadCpuTime();
            bar->setValue(bar->value() + 120);
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            gallery->repaint();
            frames.push_back(msSince(frame));
            frameWork.push_back(double((bench::currentThreadCpuTime() - cpuBefore).count()) / 1e6);
        }
        bench::spinUntil([&] { return QThreadPool::globalInstance()->activeThreadCount() == 0; });
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        tileMemory = std::max(tileMemory, bench::residentMegabytes() - before);
        delete gallery;
    }
    state.counters["first_screen_tiles"] = tilesOnFirstScreen;
    state.counters["first_screen_ms"] = bench::percentile(firstTiles, 0.5);
    state.counters["first_screen_worst_ms"] = bench::percentile(firstTiles, 1.0);
    state.counters["goal_first_ms"] = 100;
    bench::reportFrames(state, frames, "scroll_frames");
    state.counters["ui_cpu_p99_frame_ms"] = bench::percentile(frameWork, 0.99);
    state.counters["ui_cpu_worst_frame_ms"] = bench::percentile(frameWork, 1.0);
    state.counters["ui_cpu_frames_over_16ms"] =
        double(std::count_if(frameWork.begin(), frameWork.end(), [](double work) { return work > 16; }));
    state.counters["tiles_resident_MB"] = tileMemory;
}
BENCHMARK(BM_GalleryOfTwoThousandEntries)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// One chat of 100,000 messages, one in ten a photo, in the window's store.
constexpr int kChatMessages = 100'000;
constexpr int kPhotoEvery = 10;
const QString kGalleryChat = QStringLiteral("420777123456");

void seedChatWithPhotos(AppDatabase &database) {
    const qint64 start = 1'700'000'000'000;
    QList<MessageEntryCompanion> batch;
    for (int index = 0; index < kChatMessages; ++index) {
        const bool photo = index % kPhotoEvery == kPhotoEvery - 1;
        auto entry = MessageEntryCompanion::insert(QStringLiteral("m%1").arg(index), kGalleryChat, kGalleryChat,
                                                   photo ? QStringLiteral("📷 Fotka") : QStringLiteral("See you at six"),
                                                   start + index * 60'000LL);
        if (photo) entry.imageUrl = std::optional<QString>(QStringLiteral("https://server/api/uploads/p%1.jpg").arg(index));
        batch.append(entry);
        if (batch.size() >= 10'000) bench::await(database.messageDao().insertMessages(std::exchange(batch, {})));
    }
    if (!batch.isEmpty()) bench::await(database.messageDao().insertMessages(batch));
}

// Dismissed overlays are deleted later: let them go.
void waitUntilClosed(QWidget &root) {
    bench::spinUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !root.findChild<MediaGalleryDialog *>();
    });
}

// The chat's photos read as before they had an index: every message of the
// chat looked at.
qsizetype photosReadByScanningTheChat(AppDatabase &database) {
    auto rows = bench::await(database.run([](SqlConnection &connection) {
        QList<MessageEntry> entries;
        for (const auto &row : connection.query(
                 QStringLiteral("SELECT * FROM messages INDEXED BY idx_messages_chat_timestamp WHERE chat_id = ? AND ") +
                     MessagesTable::photoOrVideoCondition() + QStringLiteral(" ORDER BY timestamp DESC, id DESC"),
                 {kGalleryChat}))
            entries.append(MessagesTable::map(row));
        return entries;
    }));
    return rows.size();
}

bool firstScreenShown(const MediaGalleryDialog &gallery) {
    const auto firstScreen = tilesOnTheFirstScreen(gallery);
    return !firstScreen.isEmpty() &&
           std::all_of(firstScreen.begin(), firstScreen.end(), [](GalleryItem *tile) { return tile->hasPicture(); });
}

// The tap on the media gallery of a chat of 100,000 messages with 10,000
// photos, to the tiles of its first screen painted with their pictures: the
// read of the chat's photos included. Beside it, in the same run, the
// anchor: the same gallery opened over the same photos already read, and the
// read alone, through the index and as a scan of the whole chat.
void BM_GalleryOfAChatFromTheTap(benchmark::State &state) {
    ViewerWindow window;
    AppDatabase &database = window.registry().database();
    seedChatWithPhotos(database);
    auto repository = window.registry().providers().messageRepository();
    ChatViewers viewers(repository, kGalleryChat, false, &window.root(), window.services, {});
    std::vector<double> fromTap, anchor, indexedReads, scans;
    QList<Message> photos;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        auto opening = viewers.openMediaGallery();
        MediaGalleryDialog *gallery = nullptr;
        bench::spinUntil([&] {
            gallery = window.root().findChild<MediaGalleryDialog *>();
            return gallery && firstScreenShown(*gallery);
        });
        gallery->repaint();
        fromTap.push_back(msSince(clock));
        gallery->onClose();
        waitUntilClosed(window.root());

        state.PauseTiming();
        clock.start();
        photos = bench::await(repository->queriesFor(kGalleryChat).photosAndVideosBefore(std::nullopt, kChatMessages));
        indexedReads.push_back(msSince(clock));
        clock.start();
        if (photosReadByScanningTheChat(database) != photos.size()) state.SkipWithError("the scan read other photos");
        scans.push_back(msSince(clock));
        clock.start();
        auto *shown = MediaGalleryDialog::open(photos, window.services);
        bench::spinUntil([&] { return firstScreenShown(*shown); });
        shown->repaint();
        anchor.push_back(msSince(clock));
        shown->onClose();
        waitUntilClosed(window.root());
        state.ResumeTiming();
    }
    if (photos.size() != kChatMessages / kPhotoEvery) state.SkipWithError("expected every photo of the chat");
    state.counters["photos"] = double(photos.size());
    state.counters["tap_to_first_screen_ms"] = bench::percentile(fromTap, 0.5);
    state.counters["anchor_photos_in_memory_ms"] = bench::percentile(anchor, 0.5);
    state.counters["read_by_index_ms"] = bench::percentile(indexedReads, 0.5);
    state.counters["read_by_scan_ms"] = bench::percentile(scans, 0.5);
    state.counters["goal_first_ms"] = 100;
}
BENCHMARK(BM_GalleryOfAChatFromTheTap)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

QString hundredPagePdf() {
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString file = dir.filePath(QStringLiteral("report.pdf"));
        QPdfWriter writer(file);
        writer.setPageSize(QPageSize(QPageSize::A4));
        QPainter painter(&writer);
        QFont font = painter.font();
        font.setPointSize(11);
        painter.setFont(font);
        for (int page = 0; page < 100; ++page) {
            if (page > 0) writer.newPage();
            for (int line = 0; line < 60; ++line)
                painter.drawText(QPoint(200, 300 + line * 220),
                                 QStringLiteral("Page %1, line %2: the quarterly figures of the northern region")
                                     .arg(page + 1)
                                     .arg(line + 1));
        }
        return file;
    }();
    return path;
}

// Whether the first page shows in the view: its middle is no longer the
// black behind the pages.
bool firstPageShows(PdfViewerScreen &screen) {
    const QImage shot = screen.pages()->view()->viewport()->grab().toImage();
    const QPoint probe(shot.width() / 2, std::min(shot.height() - 1, 40));
    return qGray(shot.pixel(probe)) > 200;
}

// A 100-page PDF opened in the viewer, to its first page painted, with the
// longest turn of the UI thread meanwhile.
void BM_PdfFirstPageOfAHundredPages(benchmark::State &state) {
    ViewerWindow window;
    const QString path = hundredPagePdf();
    std::vector<double> times, turns;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        auto *screen = new PdfViewerScreen(path, QStringLiteral("report.pdf"), window.typography(), AppLocalizationsEn(),
                                           &window.root());
        screen->setGeometry(window.root().rect());
        screen->show();
        double longest = msSince(clock);
        longest = std::max(longest, bench::longestTurnUntil([&] { return firstPageShows(*screen); }));
        times.push_back(msSince(clock));
        turns.push_back(longest);
        delete screen;
    }
    bench::reportTimes(state, times, 300);
    state.counters["median_worst_ui_turn_ms"] = bench::percentile(turns, 0.5);
    state.counters["worst_ui_turn_ms"] = bench::percentile(turns, 1.0);
}
BENCHMARK(BM_PdfFirstPageOfAHundredPages)->Unit(benchmark::kMillisecond)->Iterations(8)->UseRealTime();

// The editor open on a picked 4000 × 3000 JPEG, decoded and shown.
ImageEditDialog *openEditor(ViewerWindow &window, const QByteArray &jpeg, double *longestTurn = nullptr) {
    auto *dialog = new ImageEditDialog(jpeg, &window.overlays(), window.typography(), AppLocalizationsEn(), &window.root());
    dialog->setGeometry(window.root().rect());
    dialog->show();
    const double turn = bench::longestTurnUntil([&] { return dialog->isDecoded() || dialog->cannotOpen(); });
    if (longestTurn) *longestTurn = std::max(*longestTurn, turn);
    return dialog;
}

void drainThePool() {
    bench::spinUntil([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; });
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Ten strokes drawn, a filter chosen, then DONE: the time from DONE to the
// PNG handed back, and the longest turn of the UI thread from opening on.
void BM_EditorExportOfACameraPictureWithStrokesAndAFilter(benchmark::State &state) {
    ViewerWindow window;
    const QByteArray jpeg = jpegOf(bench::cameraPicture(kCamera, 3));
    std::vector<double> times, openTurns, filterTurns, exportTurns;
    qint64 pngBytes = 0;
    for (auto _ : state) {
        double openTurn = 0;
        ImageEditDialog *dialog = openEditor(window, jpeg, &openTurn);
        openTurns.push_back(openTurn);
        dialog->startEditing();
        const QRect canvas = dialog->canvas()->rect();
        for (int stroke = 0; stroke < 10; ++stroke) {
            dialog->state().beginStroke(QPointF(canvas.left() + 20 + stroke * 30, canvas.top() + 20));
            for (int point = 1; point < 50; ++point)
                dialog->state().extendStroke(QPointF(canvas.left() + 20 + stroke * 30 + point * 4, canvas.top() + 20 + point * 6));
            dialog->state().endStroke();
        }
        dialog->selectTool(EditTool::filter);
        dialog->chooseFilter(2);
        filterTurns.push_back(bench::longestTurnUntil([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }));
        std::optional<QByteArray> result;
        bool closed = false;
        dialog->onClose = [&](std::optional<QByteArray> png) {
            closed = true;
            result = std::move(png);
        };
        QElapsedTimer clock;
        clock.start();
        detach(dialog->exportCanvas(), "[bench]");
        exportTurns.push_back(bench::longestTurnUntil([&] { return closed; }));
        times.push_back(msSince(clock));
        if (!result) state.SkipWithError("the export made no PNG");
        else pngBytes = result->size();
        delete dialog;
    }
    bench::reportTimes(state, times, 500);
    state.counters["worst_ui_turn_opening_ms"] = bench::percentile(openTurns, 1.0);
    state.counters["worst_ui_turn_filtering_ms"] = bench::percentile(filterTurns, 1.0);
    state.counters["worst_ui_turn_exporting_ms"] = bench::percentile(exportTurns, 1.0);
    state.counters["goal_ui_turn_ms"] = 16;
    state.counters["png_MB"] = double(pngBytes) / (1024.0 * 1024.0);
}
BENCHMARK(BM_EditorExportOfACameraPictureWithStrokesAndAFilter)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// The filter tool chosen on a decoded camera picture: the time to the five
// thumbnails of the strip.
void BM_FilterStripFiveThumbnails(benchmark::State &state) {
    ViewerWindow window;
    const QByteArray jpeg = jpegOf(bench::cameraPicture(kCamera, 5));
    std::vector<double> times;
    for (auto _ : state) {
        ImageEditDialog *dialog = openEditor(window, jpeg);
        drainThePool();
        dialog->startEditing();
        QElapsedTimer clock;
        clock.start();
        dialog->selectTool(EditTool::filter);
        bench::spinUntil([&] { return dialog->filterThumbnails().size() == 5; });
        times.push_back(msSince(clock));
        delete dialog;
    }
    bench::reportTimes(state, times, 50);
}
BENCHMARK(BM_FilterStripFiveThumbnails)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

} // namespace
