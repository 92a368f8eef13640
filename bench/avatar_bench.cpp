/*
 * Times the avatar code from its smallest step to whole screens: parsing paths, encoding a
 * sticker, painting one tile with and without a cache, then showing the editor and the sticker
 * grid. The screen benchmarks paint into a QImage and go through the process-wide
 * AvatarPixmapCache, whose content outlives an iteration and a benchmark. Cold runs therefore
 * clear it inside the timed loop, while warm ones live on what was painted before.
 */
#include "core/avatar/avatar_config.h"
#include "core/avatar/avatar_pose.h"
#include "core/avatar/avatar_renderer.h"
#include "core/avatar/avatar_store.h"
#include "core/avatar/avatar_tables.h"
#include "core/avatar/svg_path_parser.h"
#include "core/utils/preferences.h"
#include "ui/avatar/avatar_editor_screen.h"
#include "ui/avatar/avatar_option_rows.h"
#include "ui/avatar/avatar_pixmap_cache.h"
#include "ui/avatar/avatar_sticker_grid.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentRun>
#include <benchmark/benchmark.h>

namespace {

using namespace velorin;

// Every path text of the tables and the poses.
QStringList allPathTexts() {
    // In the tables, a missing path2 or path3 becomes an empty text and is left out, as is a text
    // starting with two underscores. The hair-back and pose paths are added unfiltered. Repeats
    // stay, so a path used twice is parsed twice.
    const AvatarTables &t = AvatarTables::get();
    QStringList texts;
    for (const AvatarParts *table : {&t.faces, &t.ears, &t.noses, &t.eyes, &t.brows, &t.mouths, &t.hair, &t.facialHair,
                                     &t.glasses, &t.headwear, &t.earrings, &t.piercings, &t.tattoos, &t.freckles,
                                     &t.ageLines, &t.clothing})
        for (const AvatarPart &row : *table)
            for (const QString &text : {row.path, row.path2.value_or(QString()), row.path3.value_or(QString())})
                if (!text.isEmpty() && !text.startsWith(QLatin1String("__"))) texts << text;
    for (const QString &text : t.hairBackPaths) texts << text;
    for (const AvatarPose &pose : AvatarPose::all())
        for (const PoseShape &shape : pose.shapes) texts << shape.path;
    return texts;
}

// Reading every shape of the artwork, as the first use in a process does.
void BM_ParseAllPaths(benchmark::State &state) {
    // Gathered before the loop, so that only the parsing is timed.
    const QStringList texts = allPathTexts();
    for (auto _ : state)
        for (const QString &text : texts) benchmark::DoNotOptimize(parseSvgPath(text));
    state.counters["paths"] = double(texts.size());
}
BENCHMARK(BM_ParseAllPaths)->Unit(benchmark::kMillisecond);

// A sticker as the chat sends it: painted and encoded on a pool thread,
// waited for here.
void BM_RenderAvatarPngOnAWorker(benchmark::State &state) {
    const AvatarConfig config = AvatarConfig().copyWith({.hair = QStringLiteral("afro"), .glasses = QStringLiteral("round")});
    const AvatarPose *pose = AvatarPose::byId(QStringLiteral("wave"));
    for (auto _ : state) {
        // The lambda copies the configuration and the pose pointer. result() blocks until the
        // worker is done, so the figure includes the hand-over to the pool.
        auto png = QtConcurrent::run([config, pose] { return encodeAvatarPng(config, false, pose); }).result();
        benchmark::DoNotOptimize(png);
    }
}
// Wall time, because the processor time of the waiting main thread would leave out the worker's.
BENCHMARK(BM_RenderAvatarPngOnAWorker)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly();

// One 52 px option tile painted from nothing, each time another avatar.
void BM_OptionTileUncached(benchmark::State &state) {
    const auto &hair = AvatarTables::get().hair;
    // Walks the hair rows and wraps around: with n rows, iterations 0 and n paint the same one.
    int i = 0;
    for (auto _ : state) {
        const AvatarConfig config = AvatarConfig().copyWith({.hair = hair[i++ % hair.size()].id});
        benchmark::DoNotOptimize(renderAvatarImage(config, true, nullptr, 52));
    }
}
BENCHMARK(BM_OptionTileUncached)->Unit(benchmark::kMicrosecond);

// The same tile again from the shared cache, key built from the configuration.
void BM_OptionTileFromCache(benchmark::State &state) {
    // This cache belongs to the benchmark alone, so what other benchmarks left in the shared one
    // has no effect here.
    AvatarPixmapCache cache;
    const AvatarConfig config;
    // Fills the entry that the loop then asks for with equal arguments. The loop encodes the
    // configuration again each time, so building the key counts.
    cache.pixmap(config, config.encode(), nullptr, true, 52, 1.0);
    for (auto _ : state) benchmark::DoNotOptimize(cache.pixmap(config, config.encode(), nullptr, true, 52, 1.0));
}
BENCHMARK(BM_OptionTileFromCache)->Unit(benchmark::kMicrosecond);

// An avatar store over preferences in a temporary folder. A given avatar is saved before the store
// is made, so it is there for the store to read from the start.
struct Profile {
    explicit Profile(std::optional<AvatarConfig> avatar = std::nullopt) {
        if (avatar) prefs->setString(QStringLiteral("my_avatar"), avatar->encode());
        store = std::make_shared<AvatarStore>(prefs);
    }
    // Declared before prefs, whose initializer needs its path; in destruction the folder then goes
    // last.
    QTemporaryDir dir;
    std::shared_ptr<Preferences> prefs = std::make_shared<Preferences>(dir.filePath(QStringLiteral("prefs.json")));
    std::shared_ptr<AvatarStore> store;
};

// The editor's "Vlasy" tab shown and painted once: cold with an empty cache,
// warm when its tiles were painted before.
void BM_EditorHairTabFirstFrame(benchmark::State &state) {
    // Nothing fills the cache ahead of the warm case: it uses tiles left by the cold runs or by
    // its own earlier iterations.
    const bool warm = state.range(0) != 0;
    Profile profile;
    AvatarEditorServices services;
    services.store = profile.store;
    QImage frame(420, 760, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        if (!warm) AvatarPixmapCache::shared().clear();
        // Building and destroying the screen are part of the measured time.
        AvatarEditorScreen screen(std::nullopt, services);
        screen.resize(420, 760);
        screen.selectTab(3);
        screen.show();
        // Handles the events that show() posted before the screen is painted into the image.
        QCoreApplication::processEvents();
        screen.render(&frame);
    }
    state.counters["cache_bytes"] = double(AvatarPixmapCache::shared().bytesHeld());
}
BENCHMARK(BM_EditorHairTabFirstFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A new hair colour picked on the open "Vlasy" tab, until the rows on show
// are painted again.
void BM_EditorColourChange(benchmark::State &state) {
    Profile profile;
    AvatarEditorServices services;
    services.store = profile.store;
    AvatarEditorScreen screen(std::nullopt, services);
    screen.resize(420, 760);
    screen.selectTab(3);
    screen.show();
    QCoreApplication::processEvents();
    // The loop relies on the open tab having a row of swatches.
    auto *swatches = screen.rowsPage()->findChild<AvatarColorSwatches *>();
    QImage frame(420, 760, QImage::Format_ARGB32_Premultiplied);
    int colour = 0;
    for (auto _ : state) {
        // Without this, a colour coming round again after 16 iterations could find its tiles still
        // cached.
        AvatarPixmapCache::shared().clear();
        // Picks swatches 0 to 15 in turn; the 17th iteration is back at 0.
        const QPoint at = swatches->centreOf(colour++ % 16);
        QMouseEvent release(QEvent::MouseButtonRelease, at, swatches->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        // Delivered synchronously, so the swatches have handled the release when render() paints.
        QCoreApplication::sendEvent(swatches, &release);
        screen.render(&frame);
    }
}
BENCHMARK(BM_EditorColourChange)->Unit(benchmark::kMillisecond)->UseRealTime();

// The sticker tab first shown (empty cache) and shown again.
void BM_StickerGridShow(benchmark::State &state) {
    const bool again = state.range(0) != 0;
    // Saves a default avatar, so the grid's store starts with one.
    Profile profile(AvatarConfig{});
    AvatarStickerServices services;
    services.store = profile.store;
    QImage frame(420, 520, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        if (!again) AvatarPixmapCache::shared().clear();
        AvatarStickerGrid grid(services, [](const AvatarPose &) {});
        grid.resize(420, 520);
        grid.show();
        QCoreApplication::processEvents();
        grid.render(&frame);
    }
    // Read once after the last iteration, to set what the cache holds against its budget.
    state.counters["cache_bytes"] = double(AvatarPixmapCache::shared().bytesHeld());
    state.counters["budget_bytes"] = double(AvatarPixmapCache::shared().budgetBytes());
}
BENCHMARK(BM_StickerGridShow)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
