// Building and painting the structured contents of a bubble: a poll of ten
// options with twelve voters each, and a link card whose preview is stored.
// Goal: each build and paint within 8 ms.

#include "core/utils/paths.h"
#include "data/services/link_preview_fetcher.h"
#include "ui/chat/bubble/message_bubble.h"
#include "ui/chat/content/message_content_services.h"
#include "run_to_end.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QThread>

namespace velorin {
namespace {

constexpr int kWidth = 600;

// The window is wider than the 600-pixel row the bubble is laid out in, and the group flag is set
// for both benchmarks. The services are moved in, so the context keeps them alive while the
// bubbles are painted.
BubbleContext contextWith(std::shared_ptr<MessageContentServices> services) {
    BubbleContext context;
    context.windowWidth = 900;
    context.isGroup = true;
    context.myColor = QColor(0x1E, 0x5A, 0xA8);
    context.otherColor = QColor(0x2A, 0x2A, 0x2E);
    context.contents = std::move(services);
    return context;
}

// The bubble is built anew in each iteration, so construction, layout and paint are all measured,
// while the canvas is allocated once outside the loop. Layout has to come first because it gives
// the height of the rectangle to paint. Anything below 1400 pixels would be clipped by the canvas
// and cost less to paint.
void paintRow(benchmark::State &state, const Message &message, const BubbleContext &context) {
    QImage canvas(kWidth, 1400, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        MessageBubble bubble(message, false, std::nullopt, context);
        const int height = bubble.layout(kWidth);
        QPainter painter(&canvas);
        bubble.paint(painter, QRect(0, 0, kWidth, height), nullptr, false);
        benchmark::DoNotOptimize(height);
    }
}

void PollOfTenOptionsWithTwelveVoters(benchmark::State &state) {
    auto services = std::make_shared<MessageContentServices>();
    services->myPhone = [] { return QStringLiteral("420777000111"); };
    Message message;
    message.id = QStringLiteral("poll");
    message.sender = QStringLiteral("420777111222");
    message.text = QStringLiteral("📊");
    PollData poll;
    poll.question = QStringLiteral("Which day suits everyone best for the trip?");
    for (int option = 0; option < 10; ++option) {
        PollOption entry{QString::number(option), QStringLiteral("Option number %1").arg(option), {}};
        // The running number is padded to four digits, giving 120 different voters from
        // 420777000000 to 420777000119. Option 9, voter 3 is 9 * 12 + 3 = 111, which is the user's
        // own number set above, so one option holds the user's vote.
        for (int voter = 0; voter < 12; ++voter) entry.votes << QStringLiteral("42077700%1").arg(option * 12 + voter, 4, 10, QLatin1Char('0'));
        poll.options << entry;
    }
    message.pollData = poll;
    // The poll writes a debug line at every build; the benchmark keeps it out of the measured output.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    paintRow(state, message, contextWith(services));
    // A null handler brings back Qt's default one, so the benchmarks that run later print their
    // messages again.
    qInstallMessageHandler(nullptr);
}
BENCHMARK(PollOfTenOptionsWithTwelveVoters)->Unit(benchmark::kMillisecond);

void LinkCardFromTheStore(benchmark::State &state) {
    QTemporaryDir dir;
    const Paths paths(dir.filePath("s"), dir.filePath("t"), dir.filePath("c"));
    // A separate instance from the writer below, so it does not share the writer's memory and has
    // to recall the preview from the store.
    auto previews = std::make_shared<LinkPreviewFetcher>(paths, std::nullopt);
    // A preview stored earlier, read back into memory before measuring.
    const QString url = QStringLiteral("https://example.org");
    QDir().mkpath(paths.cacheDir() + QStringLiteral("/link_previews"));
    {
        LinkFetchLimits limits;
        // The resolver and the download are replaced by fixed answers, so storing the preview
        // needs no network and gives the same card on each run.
        auto writer = std::make_shared<LinkPreviewFetcher>(paths, std::nullopt, limits,
            [](QString) -> QCoro::Task<QList<QHostAddress>> { co_return QList<QHostAddress>{QHostAddress("93.184.216.34")}; },
            [](QUrl, QHostAddress, std::chrono::milliseconds, qint64) -> QCoro::Task<LinkPreviewFetcher::Answer> {
                co_return LinkPreviewFetcher::Answer{
                    200, {}, "<meta property=\"og:title\" content=\"Example Domain\"><meta property=\"og:description\" "
                             "content=\"This domain is for use in illustrative examples in documents.\">"};
            });
        writer->fetch(url);
        // The wait ends when loading stops, whether it succeeded or failed; the preview counter at
        // the end shows which.
        bench::spinUntil([&] { return writer->state(url) != LinkPreviewFetcher::State::loading; });
    }
    previews->recall(url);
    bench::spinUntil([&] { return previews->state(url) != LinkPreviewFetcher::State::loading; });
    auto services = std::make_shared<MessageContentServices>();
    services->linkPreviews = previews;
    Message message;
    message.id = QStringLiteral("link");
    message.sender = QStringLiteral("420777111222");
    // The text names the host without a scheme, while the preview is stored under the full https
    // form.
    message.text = QStringLiteral("Have a look at example.org before Friday");
    paintRow(state, message, contextWith(services));
    // 1 when the preview was ready, 0 when the timings belong to a bubble without it.
    state.counters["preview"] = previews->state(url) == LinkPreviewFetcher::State::ready ? 1 : 0;
}
BENCHMARK(LinkCardFromTheStore)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace velorin
