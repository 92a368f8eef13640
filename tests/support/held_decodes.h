#pragma once

#include <QImage>
#include <QList>
#include <QPromise>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace velorin::test {

// Photo decodes held until the test lets them end: hand `decoder()` to the
// viewers' services in place of the pool.
class HeldDecodes {
public:
    ~HeldDecodes();
    std::function<QCoro::Task<QImage>(std::function<QImage()>)> decoder();
    // How many were asked for so far, ended or not.
    qsizetype asked() const { return m_held.size(); }
    // Runs every decode still held, on this thread, and hands its result back.
    void endAll();

private:
    struct Held {
        std::function<QImage()> job;
        std::shared_ptr<QPromise<QImage>> promise;
    };
    static void end(Held &held, QImage image);
    QCoro::Task<QImage> hold(std::function<QImage()> job);

    QList<Held> m_held;
};

} // namespace velorin::test
