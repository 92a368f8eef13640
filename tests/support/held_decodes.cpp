/*
 * Parks each decode job beside a promise whose future the calling coroutine awaits, until `endAll`
 * runs the job or the destructor answers with a null image. Entries stay in the list after they
 * end, so a finished future marks those already answered.
 */
#include "support/held_decodes.h"

#include <qcoro/qcorofuture.h>

#include <utility>

namespace velorin::test {

HeldDecodes::~HeldDecodes() {
    for (Held &held : m_held) end(held, QImage());
}

std::function<QCoro::Task<QImage>(std::function<QImage()>)> HeldDecodes::decoder() {
    // The returned function captures this object and must not be called after it is gone.
    return [this](std::function<QImage()> job) { return hold(std::move(job)); };
}

void HeldDecodes::endAll() {
    // The job is emptied before it runs, so a later `endAll` skips this entry.
    for (Held &held : m_held)
        if (held.job) end(held, std::exchange(held.job, nullptr)());
}

void HeldDecodes::end(Held &held, QImage image) {
    // The destructor visits ended entries as well; a promise is answered once only.
    if (held.promise->future().isFinished()) return;
    held.promise->addResult(std::move(image));
    held.promise->finish();
}

QCoro::Task<QImage> HeldDecodes::hold(std::function<QImage()> job) {
    auto promise = std::make_shared<QPromise<QImage>>();
    promise->start();
    m_held.append({std::move(job), promise});
    auto image = co_await promise->future();
    co_return image;
}

} // namespace velorin::test
