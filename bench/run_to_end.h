#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <qcoro/qcorotask.h>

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

} // namespace velorin::bench
