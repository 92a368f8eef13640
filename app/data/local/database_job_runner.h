#pragma once

#include "data/local/table_changes.h"

#include <QObject>
#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace velorin {

class SqlConnection;

// What the DAOs and the watched queries need of a database: jobs run one at
// a time on its connection, off the UI thread, in the order they were
// submitted; after each job it tells what the job changed.
class DatabaseJobRunner : public QObject {
    Q_OBJECT
public:
    using Job = std::function<void(SqlConnection &)>;

    using QObject::QObject;

    // Runs `job` and calls `done` on this object's thread with its failure
    // (null on success), unless `context` is gone by then.
    virtual void submit(Job job, QObject *context, std::function<void(std::exception_ptr)> done) = 0;

    // Runs `job` and answers its result. `job` must own copies of everything it touches.
    template <typename Work>
    auto run(Work job) -> QCoro::Task<std::invoke_result_t<Work, SqlConnection &>>;

    QCoro::Task<void> execute(Job job);

Q_SIGNALS:
    // What a finished job changed.
    void tablesChanged(const TableChanges &changes);
};

template <typename Work>
auto DatabaseJobRunner::run(Work job) -> QCoro::Task<std::invoke_result_t<Work, SqlConnection &>> {
    using Result = std::invoke_result_t<Work, SqlConnection &>;
    if constexpr (std::is_void_v<Result>) {
        co_await execute(std::move(job));
    } else {
        auto result = std::make_shared<std::optional<Result>>();
        Job work = [result, job = std::move(job)](SqlConnection &connection) { result->emplace(job(connection)); };
        co_await execute(std::move(work));
        Result value = std::move(**result);
        co_return value;
    }
}

} // namespace velorin
