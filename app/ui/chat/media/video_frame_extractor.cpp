#include "ui/chat/media/video_frame_extractor.h"

#include "core/utils/async_event.h"
#include "core/utils/log.h"
#include "core/utils/run_in_background.h"
#include "ui/chat/media/media_module.h"
#include "ui/chat/media/media_module_loader.h"

#include <QUrl>

namespace velorin {

namespace {

QUrl urlOf(const QString &source) {
    if (source.startsWith(QLatin1String("http"))) return QUrl(source);
    return QUrl::fromLocalFile(source);
}

} // namespace

VideoFrameExtractor::VideoFrameExtractor() : VideoFrameExtractor(Limits{}) {}

VideoFrameExtractor::VideoFrameExtractor(Limits limits) : m_limits(limits), m_frames(kBudgetBytes) {}

QString VideoFrameExtractor::keyOf(const QString &source, int width) {
    return QString::number(width) + QLatin1Char('\n') + source;
}

std::optional<QImage> VideoFrameExtractor::known(const QString &source, int width) {
    if (const QImage *frame = m_frames.object(keyOf(source, width))) return *frame;
    return std::nullopt;
}

QCoro::Task<std::optional<QImage>> VideoFrameExtractor::firstFrame(std::shared_ptr<VideoFrameExtractor> self,
                                                                   QString source, int width) {
    if (auto frame = self->known(source, width)) co_return frame->isNull() ? std::nullopt : frame;
    VideoFrameExtractor *extractor = self.get();
    std::function<QCoro::Task<QImage>()> grabOne = [extractor, source, width] { return extractor->grab(source, width); };
    const QString oneQueue;
    auto frame = co_await self->m_oneAtATime.run<QImage>(oneQueue, std::move(grabOne));
    // A video that gave nothing is remembered too, so a row scrolled back
    // does not try it again.
    self->m_frames.insert(keyOf(source, width), new QImage(frame), std::max<qsizetype>(1, frame.sizeInBytes()));
    if (frame.isNull()) co_return std::nullopt;
    co_return frame;
}

QCoro::Task<QImage> VideoFrameExtractor::grab(QString source, int width) {
    // An earlier request for the same video may have finished while this
    // one waited its turn.
    if (auto frame = known(source, width)) co_return *frame;
    MediaModule *module = MediaModuleLoader::module();
    if (!module) co_return QImage();
    struct Outcome {
        AsyncEvent done;
        FrameToImage toImage;
    };
    // A player can stall without a word: its renderer gives up starting when
    // the UI thread is busy for a while, and a server can go quiet. Silence
    // earns the video one fresh player; only a failure to open it or a
    // second silence leaves it without a frame.
    const std::chrono::milliseconds patience[] = {m_limits.firstPlayer, m_limits.secondPlayer};
    std::shared_ptr<Outcome> outcome;
    bool answered = false;
    for (const auto limit : patience) {
        if (answered) break;
        outcome = std::make_shared<Outcome>();
        ++m_playersOpened;
        m_mostAtOnce = std::max(m_mostAtOnce, ++m_playersOpen);
        std::unique_ptr<FirstFrameGrab> player =
            module->grabFirstFrame(urlOf(source), [outcome](FrameToImage toImage) {
                if (outcome->done.isSet()) return;
                outcome->toImage = std::move(toImage);
                outcome->done.set();
            });
        answered = co_await outcome->done.wait(limit);
        player.reset();
        --m_playersOpen;
    }
    if (!outcome->toImage) {
        const QString why = answered ? QStringLiteral("it cannot be opened")
                                     : QStringLiteral("two players showed nothing within %1 and %2 ms")
                                                   .arg(m_limits.firstPlayer.count())
                                                   .arg(m_limits.secondPlayer.count());
        logTagged("[Velorin gallery]") << "No first frame of a video:" << why;
        co_return QImage();
    }
    FrameToImage toImage = outcome->toImage;
    auto convert = [toImage, width] {
        QImage image = toImage();
        if (width > 0 && image.width() > width) image = image.scaledToWidth(width, Qt::SmoothTransformation);
        return image;
    };
    auto image = co_await runInBackground(std::move(convert));
    co_return image;
}

} // namespace velorin
