/*
 * Awaits a photo decode, moving the job into either the supplied decoder or a background run, so
 * just one of them executes it.
 */
#include "ui/chat/viewers/media_viewer_services.h"

#include "core/utils/run_in_background.h"

namespace velorin {

QCoro::Task<QImage> decodePhoto(PhotoDecoder decoder, std::function<QImage()> job) {
    if (decoder) {
        auto image = co_await decoder(std::move(job));
        co_return image;
    }
    auto image = co_await runInBackground(std::move(job));
    co_return image;
}

} // namespace velorin
