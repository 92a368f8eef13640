#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <any>
#include <atomic>
#include <optional>
#include <functional>
#include <memory>

namespace velorin {

class DatabaseJobRunner;
class SqlConnection;
class TableChanges;

// What a watched query reads: whole tables, or in one table the rows of one
// watch key (the messages of one chat).
class WatchScope {
public:
    WatchScope(QSet<QString> tables) : m_tables(std::move(tables)) {}
    static WatchScope rowsOf(const QString &table, QString key);

    bool isTouchedBy(const TableChanges &changes) const;

private:
    QSet<QString> m_tables;
    std::optional<QString> m_key;
};

// The untyped machinery of a watched query; see LiveQuery.
class LiveQueryBase : public QObject {
    Q_OBJECT
public:
    ~LiveQueryBase() override;

    bool hasResult() const { return m_result.has_value() || m_error.has_value(); }

Q_SIGNALS:
    // A run finished; listeners read its result.
    void resultReady();

protected:
    using Fetch = std::function<std::any(SqlConnection &)>;

    LiveQueryBase(DatabaseJobRunner &database, WatchScope scope, Fetch fetch);

    QMetaObject::Connection listenAny(QObject *context, std::function<void(const std::any &)> onValue,
                                      std::function<void(const QString &)> onError);
    const std::any &result() const { return m_result; }
    DatabaseJobRunner &database() const;
    const WatchScope &scope() const { return m_scope; }
    const Fetch &fetch() const { return m_fetch; }

private:
    void tablesChanged(const TableChanges &changes);
    bool hasListeners() const;
    void rerun();

    QPointer<DatabaseJobRunner> m_database;
    WatchScope m_scope;
    Fetch m_fetch;
    std::any m_result;
    std::optional<QString> m_error;
    quint64 m_generation = 0;
    std::shared_ptr<std::atomic<quint64>> m_latestGeneration;
    bool m_running = false;
    bool m_stale = true;
};

// A query that runs when first listened to and again after every write
// through the same database object that changed what it reads. Only the
// newest run reports: a run overtaken by a later write is dropped (or
// skipped when it has not started yet). Results are copies made on the
// database worker.
template <typename T>
class LiveQuery : public LiveQueryBase {
public:
    LiveQuery(DatabaseJobRunner &database, WatchScope scope, std::function<T(SqlConnection &)> fetch)
        : LiveQueryBase(database, std::move(scope), [fetch](SqlConnection &c) { return std::any(fetch(c)); }) {}

    // The newest successful result; null before the first one.
    const T *value() const { return std::any_cast<T>(&result()); }

    // The same query and scope, each result passed through `convert` on the
    // database worker, so that a layer above the rows gets its own values
    // without a second pass on the UI thread. This query stays as it was.
    template <typename U>
    std::unique_ptr<LiveQuery<U>> mapped(std::function<U(const T &)> convert) const {
        auto rows = fetch();
        auto fetchConverted = [rows, convert](SqlConnection &connection) {
            const std::any value = rows(connection);
            return convert(std::any_cast<const T &>(value));
        };
        return std::make_unique<LiveQuery<U>>(database(), scope(), std::move(fetchConverted));
    }

    // Calls `onValue` with the current result as soon as there is one and
    // with every later one, `onError` with the message of a failed run (the
    // query stays live). Ends when `context` is destroyed or the returned
    // connection is disconnected.
    QMetaObject::Connection listen(QObject *context, std::function<void(const T &)> onValue,
                                   std::function<void(const QString &)> onError = {}) {
        return listenAny(
            context, [onValue = std::move(onValue)](const std::any &value) { onValue(std::any_cast<const T &>(value)); },
            std::move(onError));
    }
};

} // namespace velorin
