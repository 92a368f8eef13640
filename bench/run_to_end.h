#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <qcoro/qcorotask.h>

#include <algorithm>
#include <optional>
#include <utility>

namespace velorin::bench {

// Runs the event loop until `task` ends and hands back its result.
template <typename T>
T await(QCoro::Task<T> task) {
    std::optional<T> result;
    QEventLoop loop;
    auto drive = [](QCoro::Task<T> work, std::optional<T> *out, QEventLoop *l) -> QCoro::Task<void> {
        auto value = co_await work;
        out->emplace(std::move(value));
        l->quit();
    };
    auto driver = drive(std::move(task), &result, &loop);
    if (!result) loop.exec();
    return std::move(*result);
}

inline void await(QCoro::Task<void> task) {
    bool done = false;
    QEventLoop loop;
    auto drive = [](QCoro::Task<void> work, bool *out, QEventLoop *l) -> QCoro::Task<void> {
        co_await work;
        *out = true;
        l->quit();
    };
    auto driver = drive(std::move(task), &done, &loop);
    if (!done) loop.exec();
}

// Runs the event loop until `done` holds.
template <typename Condition>
void spinUntil(Condition done) {
    while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// Runs the event loop until `done` holds; answers the longest single turn of
// the loop meanwhile, in ms: the longest the UI thread was kept from the user.
template <typename Condition>
double longestTurnUntil(Condition done) {
    double longest = 0;
    while (!done()) {
        QElapsedTimer turn;
        turn.start();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        longest = std::max(longest, double(turn.nsecsElapsed()) / 1e6);
    }
    return longest;
}

} // namespace velorin::bench
