/*
 * Times how photos reach the carousel pages of a chat, from one JPEG decoded alone up to a whole
 * chat scrolled with the wheel. Each benchmark first writes its own JPEG files to disk, then has
 * the registry or the cache hand them out by path, so no network is involved. The page benchmarks
 * go straight to DecodedPhotoCache or to a single CarouselPicturePage, while the scroll benchmark
 * seeds a database and drives the real app shell and chat screen. Results are reported as counters
 * beside a goal or a budget, which are printed for comparison and not enforced.
 */
#include "bench_registry.h"
#include "camera_picture.h"
#include "composition/providers/providers.h"
#include "composition/providers/ui_providers.h"
#include "core/utils/preferences.h"
#include "data/local/app_database.h"
#include "data/local/daos/contact_dao.h"
#include "data/local/daos/message_dao.h"
#include "data/local/tables/contact_table.h"
#include "data/local/tables/message_table.h"
#include "percentile.h"
#include "resident_memory.h"
#include "run_to_end.h"
#include "ui/chat/chat_screen.h"
#include "ui/chat/list/message_list_model.h"
#include "ui/chat/list/message_list_view.h"
#include "ui/chat/media/carousel_picture_page.h"
#include "ui/chat/media/decoded_photo_cache.h"
#include "ui/chat/media/message_media_services.h"
#include "ui/components/navigator.h"
#include "ui/main/chat_list/responsive_main_shell.h"
#include "velorin_app.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace {

using namespace velorin;

constexpr int kPhotoMessages = 200;
// Milliseconds since the epoch. Message i is stamped kStart + i * 1000, so m0 is the oldest and
// m199 the newest.
constexpr qint64 kStart = 1'700'000'000'000;
const QString kOwnPhone = QStringLiteral("420111222333");
const QString kPeer = QStringLiteral("420777123456");
const QSize kWindow(700, 900);
// One notch of an ordinary wheel in Qt's angle units, eighths of a degree: 120 is 15 degrees.
constexpr int kWheelStep = 120;

// A camera-like photo written as a JPEG.
QString writePhoto(const QString &path, QSize size, int seed) {
    const QImage image = bench::cameraPicture(size, seed);
    image.save(path, "JPEG", 88);
    return path;
}

// The statics make the 12-megapixel encode happen once, on the first call, and both callers share
// the file. The directory must be static too, since QTemporaryDir deletes its contents when it is
// destroyed.
QString bigPhoto() {
    static QTemporaryDir dir;
    static const QString path = writePhoto(dir.filePath(QStringLiteral("camera.jpg")), QSize(4000, 3000), 1);
    return path;
}

// A 4000 × 3000 JPEG to its page as the worker makes it: read at the page's
// width (240 px, and 480 on a doubled screen), scaled to cover, cut square.
void BM_CameraJpegToItsPage(benchmark::State &state) {
    const QString path = bigPhoto();
    const int side = int(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(DecodedPhotoCache::pageOf(path, side));
    state.counters["goal_ms"] = 40;
}
BENCHMARK(BM_CameraJpegToItsPage)->Arg(240)->Arg(480)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same page built in a shown carousel page: the longest the UI thread is
// held at once (building the page, each pass of the event loop, the paint)
// while the photo is decoded on a worker.
void BM_UiThreadWhileAPhotoDecodes(benchmark::State &state) {
    const QString path = bigPhoto();
    QWidget root;
    root.resize(300, 300);
    root.show();
    auto cache = std::make_shared<bench::BenchRegistry>();
    cache->cacheEveryMediaAs(path);
    std::vector<double> stalls;
    for (auto _ : state) {
        auto services = std::make_shared<MessageMediaServices>();
        services->mediaCache = cache->providers().mediaCache();
        // A new cache for each iteration makes the photo decode again; a shared one could answer
        // from the previous round and leave nothing to wait for.
        services->photos = std::make_shared<DecodedPhotoCache>();
        QElapsedTimer clock;
        clock.start();
        auto *page = new CarouselPicturePage(QStringLiteral("m::0"), QString(), false, 10, services, &root);
        page->setGeometry(0, 0, 240, 240);
        page->show();
        // The build, geometry and show count as the first stall. Later stalls are compared with
        // it, not added: a build of 2 ms followed by passes of 1 and 3 ms gives 3.
        double worst = double(clock.nsecsElapsed()) / 1e6;
        bench::WaitDeadline deadline;
        // Each pass of the event loop is timed alone, because a user feels the longest single hold
        // and not the total wait. The deadline ends the wait if the picture does not arrive.
        while (page->shows() != CarouselPicturePage::Shows::picture) {
            deadline.check();
            clock.restart();
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            worst = std::max(worst, double(clock.nsecsElapsed()) / 1e6);
        }
        clock.restart();
        // repaint() paints before it returns, unlike update(), so the paint falls inside the
        // clock.
        page->repaint();
        worst = std::max(worst, double(clock.nsecsElapsed()) / 1e6);
        stalls.push_back(worst);
        // The root would otherwise keep every page as a child and later rounds would run with more
        // widgets. The deletion comes after the stall is recorded, so it is not part of it.
        delete page;
    }
    state.counters["worst_ui_ms"] = bench::percentile(stalls, 1.0);
    state.counters["median_worst_ui_ms"] = bench::percentile(stalls, 0.5);
    state.counters["goal_ui_ms"] = 4;
}
BENCHMARK(BM_UiThreadWhileAPhotoDecodes)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

// How much the decoded pages of 200 different photos take, against the budget.
void BM_DecodedPagesOfTwoHundredPhotos(benchmark::State &state) {
    QTemporaryDir dir;
    std::vector<QString> paths;
    for (int i = 0; i < kPhotoMessages; ++i)
        paths.push_back(writePhoto(dir.filePath(QStringLiteral("p%1.jpg").arg(i)), QSize(1600, 1200), i));
    const int side = int(state.range(0));
    qint64 used = 0;
    qint64 budget = 0;
    for (auto _ : state) {
        // Starts empty, so the usage read after the last photo belongs to this run alone. The
        // photos are decoded one after another. At four bytes a pixel, a 240-pixel square is
        // 230,400 bytes and 200 of them come to about 44 MB; at 480 pixels it is about 176 MB,
        // before anything is dropped to keep to the budget.
        auto cache = std::make_shared<DecodedPhotoCache>();
        for (const auto &path : paths) bench::await(DecodedPhotoCache::decode(cache, path, side));
        used = cache->usedBytes();
        budget = cache->budgetBytes();
    }
    state.counters["decoded_mb"] = double(used) / (1024 * 1024);
    state.counters["budget_mb"] = double(budget) / (1024 * 1024);
}
BENCHMARK(BM_DecodedPagesOfTwoHundredPhotos)->Arg(240)->Arg(480)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// A chat of 200 photo messages, each its own 1600 × 1200 photo: scrolled
// once to decode its pages, then scrolled back in wheel steps with each
// step's layout and paint timed.
class PhotoChat {
public:
    PhotoChat() {
        m_registry.preferences().setString(QStringLiteral("phone"), kOwnPhone);
        m_registry.preferences().setString(QStringLiteral("name"), QStringLiteral("Me"));
        for (int i = 0; i < kPhotoMessages; ++i)
            writePhoto(m_registry.path(QStringLiteral("m%1.jpg").arg(i)), QSize(1600, 1200), i);
        auto *registry = &m_registry;
        // Media is looked up by key, not by the message's URL: "m7::0" is cut at the first "::"
        // and gives m7.jpg, the file written above for that message. The callback holds a pointer
        // to the member registry, so a PhotoChat must stay where it was built.
        m_registry.cacheMediaWith([registry](const QString &key) {
            return registry->path(key.section(QStringLiteral("::"), 0, 0) + QStringLiteral(".jpg"));
        });
        auto contact = ContactEntryCompanion::insert(kPeer, QStringLiteral("Eva"));
        contact.lastMessageTimestamp =
            std::optional<QDateTime>(QDateTime::fromMSecsSinceEpoch(kStart + kPhotoMessages * 1000LL));
        bench::await(m_registry.database().contactDao().insertContact(contact));
        QList<MessageEntryCompanion> batch;
        for (int i = 0; i < kPhotoMessages; ++i) {
            auto entry = MessageEntryCompanion::insert(QStringLiteral("m%1").arg(i), kPeer, i % 2 ? kOwnPhone : kPeer,
                                                       QStringLiteral("📷 Fotka"), kStart + i * 1000LL);
            entry.isRead = true;
            entry.imageUrl = std::optional<QString>(QStringLiteral("https://server/api/uploads/p%1.jpg").arg(i));
            batch.append(entry);
        }
        bench::await(m_registry.database().messageDao().insertMessages(batch));
    }

    Providers &providers() { return m_registry.providers(); }

private:
    bench::BenchRegistry m_registry;
};

Contact eva() {
    Contact contact;
    contact.phone = kPeer;
    contact.name = QStringLiteral("Eva");
    return contact;
}

// Hidden pages are skipped, since they need no picture to be painted. A viewport without pages
// counts as shown, so waits on this do not hang on an empty screen.
bool allPagesShown(MessageListView *view) {
    const auto pages = view->viewport()->findChildren<CarouselPicturePage *>();
    return std::all_of(pages.begin(), pages.end(), [](CarouselPicturePage *page) {
        return !page->isVisible() || page->shows() == CarouselPicturePage::Shows::picture;
    });
}

void BM_ScrollAChatOfTwoHundredPhotos(benchmark::State &state) {
    PhotoChat chat;
    auto &providers = chat.providers();
    // Declared after the chat, so it is destroyed first and its widgets go while the providers
    // they refer to still exist.
    VelorinApp root(*providers.uiSettings(), *providers.customKeyboardTarget());
    root.navigator()->replaceAll(new ResponsiveMainShell(providers, root));
    root.resize(kWindow);
    root.show();
    // Taken with the shell already on screen but before the chat opens, so the later difference
    // covers the chat and its decoded pages and not the app itself.
    const double idle = bench::residentMegabytes();
    QPointer<ChatScreen> screen = ChatScreen::push(providers, root, eva());
    bench::spinUntil([&] {
        return screen->listModel()->state() == MessageListModel::State::ready && screen->listModel()->rowCount() > 0;
    });
    auto *view = screen->listView();
    auto *model = screen->listModel();
    QImage frame(kWindow, QImage::Format_ARGB32_Premultiplied);
    // sendEvent() delivers the wheel before it returns, so the render that follows paints the new
    // position. A positive delta moves towards older messages and raises the offset; a negative
    // one lowers it towards 0, the newest end.
    const auto step = [&](int delta) {
        QWheelEvent wheel(QPointF(100, 100), QPointF(100, 100), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view->viewport(), &wheel);
        QPainter painter(&frame);
        view->viewport()->render(&painter);
    };
    // Up to the oldest message, each screen's pages decoded before going on.
    int stuck = 0;
    bench::WaitDeadline deadline;
    // The top is reached after three steps in a row without movement while no older messages
    // remain and none are loading. Any step that moves starts the count again.
    while (stuck < 3) {
        deadline.check();
        const double before = view->offset();
        step(kWheelStep);
        bench::spinUntil([&] { return allPagesShown(view); });
        if (view->offset() > before) {
            stuck = 0;
        } else if (!model->hasOlder() && !model->isLoadingPage()) {
            ++stuck;
        } else {
            // Older messages are still to come, so this sleeps until an event arrives instead of
            // sending more wheel steps at the edge.
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
    }
    const double decoded = bench::residentMegabytes();
    std::vector<double> steps;
    int undecodedFrames = 0;
    for (auto _ : state) {
        bench::WaitDeadline deadline;
        // The first pass ends at offset 0 and nothing scrolls up again, so a second iteration
        // would record no steps. That is why the benchmark is registered with one iteration.
        while (view->offset() > 0) {
            deadline.check();
            QElapsedTimer clock;
            clock.start();
            step(-kWheelStep);
            steps.push_back(double(clock.nsecsElapsed()) / 1e6);
            // Checked after the step's time is taken and before events run, so it tells whether
            // the frame just painted lacked a picture, without adding to the measured step.
            if (!allPagesShown(view)) ++undecodedFrames;
            QCoreApplication::processEvents();
        }
    }
    state.counters["steps"] = double(steps.size());
    state.counters["median_step_ms"] = bench::percentile(steps, 0.5);
    state.counters["p99_step_ms"] = bench::percentile(steps, 0.99);
    state.counters["worst_step_ms"] = bench::percentile(steps, 1.0);
    state.counters["frames_with_a_page_not_decoded"] = undecodedFrames;
    state.counters["resident_above_idle_mb"] = decoded - idle;
    state.counters["goal_ms"] = 16;
}
BENCHMARK(BM_ScrollAChatOfTwoHundredPhotos)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace
