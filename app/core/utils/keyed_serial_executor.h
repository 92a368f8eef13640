#pragma once

#include "core/utils/async_event.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <memory>
#include <type_traits>

namespace velorin {

// Runs asynchronous operations one after another per key, in call order.
// A failed operation does not hold up the next; different keys don't wait
// for each other.
class KeyedSerialExecutor {
public:
    KeyedSerialExecutor();

    template <typename T>
    QCoro::Task<T> run(QString key, std::function<QCoro::Task<T>()> operation);

    // Keys with an operation queued or running.
    int busyKeyCount() const;

private:
    struct Chains {
        std::map<QString, std::shared_ptr<AsyncEvent>> tails;
    };

    // Marks the end of one operation, however it ended.
    class Turn {
    public:
        Turn(std::shared_ptr<Chains> chains, QString key);
        ~Turn();
        Turn(const Turn &) = delete;
        Turn &operator=(const Turn &) = delete;
        std::shared_ptr<AsyncEvent> previous() const { return m_previous; }

    private:
        std::shared_ptr<Chains> m_chains;
        QString m_key;
        std::shared_ptr<AsyncEvent> m_previous;
        std::shared_ptr<AsyncEvent> m_mine;
    };

    std::shared_ptr<Chains> m_chains;
};

template <typename T>
QCoro::Task<T> KeyedSerialExecutor::run(QString key, std::function<QCoro::Task<T>()> operation) {
    Turn turn(m_chains, key);
    if (auto previous = turn.previous()) co_await previous->wait();
    if constexpr (std::is_void_v<T>) {
        co_await operation();
    } else {
        auto result = co_await operation();
        co_return result;
    }
}

} // namespace velorin
