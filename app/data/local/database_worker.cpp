/*
 * Runs posted jobs one at a time, in order, on one thread, which waits on a mutex-guarded queue
 * and stop flag.
 */
#include "data/local/database_worker.h"

#include "data/local/sql_connection.h"

namespace velorin {

DatabaseWorker::DatabaseWorker() : m_thread([this] { runLoop(); }) {}

DatabaseWorker::~DatabaseWorker() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void DatabaseWorker::post(Job job) {
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
}

void DatabaseWorker::runLoop() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            // Stopping ends the loop only once the queue is empty: jobs already posted still run
            // before join returns.
            if (m_jobs.empty()) break;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        // The lock is released here, so a job can itself post another.
        job(m_connection);
    }
    m_connection.reset();
}

} // namespace velorin
