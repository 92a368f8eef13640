/*
 * Stands in front of a database runner, forwarding jobs and table changes, or failing jobs on
 * demand.
 */
#include "support/fakes/failing_job_runner.h"

#include "data/local/database_exception.h"

#include <QPointer>
#include <QTimer>

namespace velorin::test {

FailingJobRunner::FailingJobRunner(std::shared_ptr<DatabaseJobRunner> database) : m_database(std::move(database)) {
    connect(m_database.get(), &DatabaseJobRunner::tablesChanged, this, &DatabaseJobRunner::tablesChanged);
}

// `failing` is read at each submit, so switching it leaves jobs already passed on untouched.
void FailingJobRunner::submit(Job job, QObject *context, std::function<void(std::exception_ptr)> done) {
    ++jobs;
    if (!failing) return m_database->submit(std::move(job), context, std::move(done));
    ++failures;
    // Reported later, as a real database reports, never inside the submit.
    QTimer::singleShot(0, this, [context = QPointer(context), done = std::move(done)] {
        // A context destroyed before the timer fires gets no callback.
        if (context) done(std::make_exception_ptr(DatabaseException(QStringLiteral("injected failure"))));
    });
}

} // namespace velorin::test
