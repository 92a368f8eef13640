#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace velorin {

class SqlConnection;

// The thread that owns one database connection and runs jobs on it one at a
// time, in the order they were posted. A job receives the connection slot:
// the opening job fills it, later jobs use it (it is empty while the
// database is not open).
class DatabaseWorker {
public:
    using Job = std::function<void(std::unique_ptr<SqlConnection> &connection)>;

    DatabaseWorker();
    // Finishes the jobs already posted, closes the connection and ends the thread.
    ~DatabaseWorker();
    DatabaseWorker(const DatabaseWorker &) = delete;
    DatabaseWorker &operator=(const DatabaseWorker &) = delete;

    void post(Job job);

private:
    void runLoop();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    bool m_stopping = false;
    std::unique_ptr<SqlConnection> m_connection;
    std::thread m_thread;
};

} // namespace velorin
