#pragma once

#include "data/local/database_job_runner.h"

#include <memory>

namespace velorin::test {

// Passes every job on to a real database, or, while `failing` holds, fails
// it without running it. Counts the jobs it was given.
class FailingJobRunner : public DatabaseJobRunner {
    Q_OBJECT
public:
    explicit FailingJobRunner(std::shared_ptr<DatabaseJobRunner> database);

    void submit(Job job, QObject *context, std::function<void(std::exception_ptr)> done) override;

    bool failing = false;
    int jobs = 0;
    int failures = 0;

private:
    std::shared_ptr<DatabaseJobRunner> m_database;
};

} // namespace velorin::test
