/*
 * Loads pictures by URL, shrinks them in the background and keeps a bounded number of them.
 * state() starts a load, and load() records how it ended, then emits changed so that painting asks
 * again.
 */
#include "ui/chat/content/content_images.h"

#include "core/utils/async.h"
#include "core/utils/run_in_background.h"

#include <QPointer>

namespace velorin {

namespace {
// A few screens of maps and preview pictures, at most 450 × 250 px each.
constexpr int kKeptImages = 60;
constexpr int kLargestSide = 900;
} // namespace

ContentImages::ContentImages(Loader loader, QObject *parent)
    : QObject(parent), m_loader(std::move(loader)), m_images(kKeptImages) {}

ContentImages::State ContentImages::state(const QString &url) {
    const auto known = m_states.constFind(url);
    // A ready entry counts only while the cache still holds its image; failed is final and not
    // retried.
    if (known != m_states.constEnd() && (*known != State::ready || m_images.contains(url))) return *known;
    // Not asked for yet, or pushed out of the kept images: load it (again).
    m_states.insert(url, State::loading);
    // Loading is recorded first, so that the result of a load finishing at once is not
    // overwritten.
    detach(load(url), "[Velorin image]");
    return State::loading;
}

QImage ContentImages::image(const QString &url) const {
    const QImage *kept = m_images.object(url);
    return kept ? *kept : QImage();
}

QCoro::Task<void> ContentImages::load(QString url) {
    QPointer self(this);
    auto loaded = co_await m_loader(url);
    // The object can be destroyed during the await.
    if (!self) co_return;
    if (!loaded || loaded->isNull()) {
        m_states.insert(url, State::failed);
    } else {
        const QImage original = *loaded;
        auto shrink = [original] {
            if (std::max(original.width(), original.height()) <= kLargestSide) return original;
            // 1800 × 1200 becomes 900 × 600.
            return original.scaled(kLargestSide, kLargestSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        };
        auto image = co_await runInBackground(std::move(shrink));
        if (!self) co_return;
        // The cache takes ownership.
        m_images.insert(url, new QImage(std::move(image)));
        m_states.insert(url, State::ready);
    }
    Q_EMIT changed();
}

} // namespace velorin
