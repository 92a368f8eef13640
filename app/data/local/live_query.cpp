/*
 * Runs a fetch as a database job and hands its outcome to listeners through `resultReady`. A table
 * change inside the scope marks the query stale and, if someone listens, starts a new run;
 * otherwise the next `listenAny` does. Each run takes a generation number, and both the job and
 * its completion compare it with the newest one, so an overtaken run leaves the stored result and
 * error alone.
 */
#include "data/local/live_query.h"

#include "data/local/database_job_runner.h"

#include <QMetaMethod>

namespace velorin {

WatchScope WatchScope::rowsOf(const QString &table, QString key) {
    WatchScope scope(QSet<QString>{table});
    scope.m_key = std::move(key);
    return scope;
}

bool WatchScope::isTouchedBy(const TableChanges &changes) const {
    for (const auto &table : m_tables)
        if (m_key ? changes.touches(table, *m_key) : changes.touches(table)) return true;
    return false;
}

LiveQueryBase::LiveQueryBase(DatabaseJobRunner &database, WatchScope scope, Fetch fetch)
    : m_database(&database), m_scope(std::move(scope)), m_fetch(std::move(fetch)),
      m_latestGeneration(std::make_shared<std::atomic<quint64>>(0)) {
    connect(&database, &DatabaseJobRunner::tablesChanged, this, &LiveQueryBase::tablesChanged);
}

LiveQueryBase::~LiveQueryBase() = default;

DatabaseJobRunner &LiveQueryBase::database() const { return *m_database; }

QMetaObject::Connection LiveQueryBase::listenAny(QObject *context, std::function<void(const std::any &)> onValue,
                                                 std::function<void(const QString &)> onError) {
    auto deliver = [this, onValue, onError] {
        // The error is checked first because a failed run keeps the last good result in
        // `m_result`.
        if (m_error) {
            if (onError) onError(*m_error);
        } else if (m_result.has_value()) {
            onValue(m_result);
        }
    };
    auto connection = connect(this, &LiveQueryBase::resultReady, context, deliver);
    // The run under way will emit `resultReady`, which reaches the connection just made.
    if (m_running) return connection;
    if (m_stale || !hasResult()) {
        rerun();
    } else {
        // A late listener gets the current result without a new run.
        QPointer<LiveQueryBase> self(this);
        // Queued, so the callback never runs before `listenAny` has returned; the guard covers a
        // query destroyed in the meantime.
        QMetaObject::invokeMethod(
            context, [self, deliver] { if (self) deliver(); }, Qt::QueuedConnection);
    }
    return connection;
}

bool LiveQueryBase::hasListeners() const {
    // Every connection to `resultReady` counts, not only those made by `listenAny`.
    return isSignalConnected(QMetaMethod::fromSignal(&LiveQueryBase::resultReady));
}

void LiveQueryBase::tablesChanged(const TableChanges &changes) {
    if (!m_scope.isTouchedBy(changes)) return;
    m_stale = true;
    // Without listeners nothing runs; the next listener starts a fresh run.
    if (hasListeners()) rerun();
}

void LiveQueryBase::rerun() {
    if (!m_database) return;
    const quint64 generation = ++m_generation;
    m_latestGeneration->store(generation);
    m_running = true;
    m_stale = false;
    auto outcome = std::make_shared<std::any>();
    // The job captures copies and the shared counter but not `this`, so it can run after the query
    // is gone.
    auto latest = m_latestGeneration;
    auto fetch = m_fetch;
    m_database->submit(
        [outcome, latest, generation, fetch](SqlConnection &connection) {
            if (latest->load() != generation) return;
            *outcome = fetch(connection);
        },
        this,
        [this, outcome, generation](std::exception_ptr error) {
            // If a write starts run 2 during run 1, run 1 ends here as 1 != 2, and `m_running`
            // stays true until run 2 completes.
            if (generation != m_generation) return;
            m_running = false;
            if (error) {
                try {
                    std::rethrow_exception(error);
                } catch (const std::exception &failure) {
                    m_error = QString::fromUtf8(failure.what());
                } catch (...) {
                    m_error = QStringLiteral("The query failed.");
                }
            } else {
                // A success clears the earlier error, or `deliver` would go on reporting it.
                m_error.reset();
                m_result = std::move(*outcome);
            }
            Q_EMIT resultReady();
        });
}

} // namespace velorin
