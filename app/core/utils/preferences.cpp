/*
 * Keeps the values as one JSON object in memory and saves numbered snapshots of the whole object.
 * A setter raises the version and starts a single-shot timer; when that fires, the text is made on
 * the UI thread, written on a pool thread, and the outcome returns to the shared state, which
 * decides whether the timer must run again. `flush` and `flushNow` take the same path without
 * waiting for the timer. Running saves share ownership of the state, and only the writer, guarded
 * by its mutex, is touched from other threads.
 */
#include "core/utils/preferences.h"

#include "core/utils/async.h"
#include "core/utils/log.h"
#include "core/utils/run_in_background.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTimer>
#include <nlohmann/json.hpp>

#include <atomic>
#include <mutex>

namespace velorin {

namespace {

constexpr const char *kTag = "[Velorin prefs]";

// Writes numbered snapshots of the whole file, from any thread. A snapshot
// older than the one on disk is dropped, so saves that finish out of order
// never bring back an earlier state.
class SnapshotWriter {
public:
    struct Outcome {
        // The newest snapshot on disk.
        quint64 onDisk = 0;
        // Empty when the offered snapshot is on disk or was overtaken.
        QString error;
    };

    explicit SnapshotWriter(QString filePath) : m_filePath(std::move(filePath)) {}

    Outcome write(quint64 version, const std::string &text) {
        std::lock_guard lock(m_mutex);
        // Compared under the same lock as the write: if version 7 landed first, a late 5 returns 7
        // with no error and leaves the file alone.
        if (version <= m_onDisk) return {m_onDisk, {}};
        QDir().mkpath(QFileInfo(m_filePath).absolutePath());
        QSaveFile file(m_filePath);
        if (!file.open(QIODevice::WriteOnly)) return {m_onDisk, file.errorString()};
        file.write(text.data(), static_cast<qint64>(text.size()));
        if (!file.commit()) return {m_onDisk, file.errorString()};
        // Moves on only after `commit` has renamed the finished file into place, so a failed
        // version can be offered again.
        m_onDisk = version;
        ++m_writes;
        return {m_onDisk, {}};
    }

    int writes() const { return m_writes.load(); }

private:
    const QString m_filePath;
    std::mutex m_mutex;
    quint64 m_onDisk = 0;
    std::atomic<int> m_writes{0};
};

} // namespace

namespace detail {

// Lives on the UI thread; a save that finishes after the store is gone still
// finds it.
struct PreferencesState {
    using Timing = Preferences::Timing;

    nlohmann::json object = nlohmann::json::object();
    Timing timing;
    std::shared_ptr<SnapshotWriter> writer;
    QTimer timer;
    // Every change moves `version` on; `onDisk` is the newest version known
    // to be saved.
    quint64 version = 0;
    quint64 onDisk = 0;
    // Set only while a save started by the timer runs; `flush` leaves it alone.
    bool backgroundSave = false;
    bool failing = false;
    bool closed = false;
    QString filePath;

    // Null when the key is absent. The pointer leads into `object`, so it must not be kept across
    // a change.
    const nlohmann::json *find(const QString &key) const {
        auto it = object.find(key.toStdString());
        return it == object.end() ? nullptr : &*it;
    }

    void schedule() {
        // A running timer is not restarted, so steady changes cannot put a save off: with a 250 ms
        // window, changes at 0, 100 and 200 ms all go out with the timer started at 0.
        if (closed || onDisk >= version || backgroundSave || timer.isActive()) return;
        timer.start(failing ? timing.retryDelay : timing.saveWindow);
    }

    void settle(const SnapshotWriter::Outcome &outcome) {
        // Outcomes may be settled out of order, so an older one must not lower the number.
        onDisk = std::max(onDisk, outcome.onDisk);
        if (outcome.error.isEmpty()) {
            if (failing) logTagged(kTag) << "saved" << filePath << "again";
            failing = false;
        } else if (!failing) {
            // Logged once per run of failures; the retries go on quietly.
            logTagged(kTag) << "cannot save" << filePath << outcome.error << "-- trying again";
            failing = true;
        }
        // A failed save, or a change made while it ran, leaves `onDisk` below `version` and gets a
        // new timer here.
        schedule();
    }
};

} // namespace detail

namespace {

using State = detail::PreferencesState;

struct Snapshot {
    quint64 version;
    std::string text;
};

Snapshot takeSnapshot(State &state) {
    // The snapshot holds every pending change, so the waiting timer would only save the same state
    // again.
    state.timer.stop();
    return Snapshot{state.version, state.object.dump()};
}

QCoro::Task<bool> saveInBackground(std::shared_ptr<State> state) {
    auto snapshot = takeSnapshot(*state);
    const quint64 wanted = snapshot.version;
    // The job owns the text and a share of the writer but not the state, which stays with the
    // awaiting thread.
    auto job = [writer = state->writer, snapshot = std::move(snapshot)] {
        return writer->write(snapshot.version, snapshot.text);
    };
    auto outcome = co_await runInBackground(std::move(job));
    state->settle(outcome);
    // Judged by the version taken at the start: a change made during the save does not turn the
    // answer false.
    co_return state->onDisk >= wanted;
}

QCoro::Task<void> saveWindowEnded(std::shared_ptr<State> state) {
    state->backgroundSave = true;
    auto saving = saveInBackground(state);
    co_await std::move(saving);
    state->backgroundSave = false;
    // `settle` ran while `backgroundSave` was still set and could start no timer. Without this
    // call a retry, or a change made during the save, would wait for the next setter.
    state->schedule();
}

} // namespace

Preferences::Preferences(QString filePath) : Preferences(std::move(filePath), Timing{}) {}

Preferences::Preferences(QString filePath, Timing timing)
    : m_filePath(std::move(filePath)), m_state(std::make_shared<State>()) {
    m_state->timing = timing;
    m_state->filePath = m_filePath;
    m_state->writer = std::make_shared<SnapshotWriter>(m_filePath);
    m_state->timer.setSingleShot(true);
    // The timer is part of the state, so a shared pointer held here would keep the state alive for
    // ever.
    QObject::connect(&m_state->timer, &QTimer::timeout, [weak = std::weak_ptr<State>(m_state)] {
        if (auto state = weak.lock()) detach(saveWindowEnded(std::move(state)), kTag);
    });

    QFile file(m_filePath);
    if (!file.exists()) return;
    if (!file.open(QIODevice::ReadOnly)) {
        logTagged(kTag) << "cannot read" << m_filePath << file.errorString();
        return;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    // With exceptions turned off, bad text yields a value that is no object. Valid JSON of another
    // kind, such as `[1]`, is set aside the same way.
    auto parsed = nlohmann::json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    if (parsed.is_object()) {
        m_state->object = std::move(parsed);
        return;
    }
    logTagged(kTag) << "unreadable preferences file kept as .corrupt";
    const QString aside = m_filePath + QStringLiteral(".corrupt");
    // `QFile::rename` does not replace an existing file, so an older copy goes first and only the
    // latest is kept.
    QFile::remove(aside);
    QFile::rename(m_filePath, aside);
    m_keptAside = true;
}

Preferences::~Preferences() {
    // Comes before the last save, because `settle` calls `schedule`, which would otherwise start a
    // retry timer if that save failed.
    m_state->closed = true;
    if (!flushNow()) logTagged(kTag) << "changes to" << m_filePath << "were not saved";
    m_state->timer.stop();
}

std::optional<qint64> Preferences::getInt(const QString &key) const {
    const auto *v = m_state->find(key);
    // A stored 3.0 is no integer to JSON and reads as none, while `getDouble` accepts a stored 3.
    if (!v || !v->is_number_integer()) return std::nullopt;
    return v->get<qint64>();
}

std::optional<bool> Preferences::getBool(const QString &key) const {
    const auto *v = m_state->find(key);
    if (!v || !v->is_boolean()) return std::nullopt;
    return v->get<bool>();
}

std::optional<double> Preferences::getDouble(const QString &key) const {
    const auto *v = m_state->find(key);
    if (!v || !v->is_number()) return std::nullopt;
    return v->get<double>();
}

std::optional<QString> Preferences::getString(const QString &key) const {
    const auto *v = m_state->find(key);
    if (!v || !v->is_string()) return std::nullopt;
    return QString::fromStdString(v->get<std::string>());
}

std::optional<QStringList> Preferences::getStringList(const QString &key) const {
    const auto *v = m_state->find(key);
    if (!v || !v->is_array()) return std::nullopt;
    QStringList list;
    for (const auto &item : *v) {
        // One item that is not a text makes the whole list read as none, rather than a shortened
        // list.
        if (!item.is_string()) return std::nullopt;
        list.append(QString::fromStdString(item.get<std::string>()));
    }
    return list;
}

bool Preferences::contains(const QString &key) const {
    return m_state->find(key) != nullptr;
}

QStringList Preferences::keys() const {
    QStringList list;
    for (auto it = m_state->object.begin(); it != m_state->object.end(); ++it)
        list.append(QString::fromStdString(it.key()));
    return list;
}

void Preferences::setInt(const QString &key, qint64 value) {
    m_state->object[key.toStdString()] = static_cast<std::int64_t>(value);
    changed();
}

void Preferences::setBool(const QString &key, bool value) {
    m_state->object[key.toStdString()] = value;
    changed();
}

void Preferences::setDouble(const QString &key, double value) {
    m_state->object[key.toStdString()] = value;
    changed();
}

void Preferences::setString(const QString &key, const QString &value) {
    m_state->object[key.toStdString()] = value.toStdString();
    changed();
}

void Preferences::setStringList(const QString &key, const QStringList &value) {
    auto array = nlohmann::json::array();
    for (const auto &item : value) array.push_back(item.toStdString());
    m_state->object[key.toStdString()] = std::move(array);
    changed();
}

void Preferences::remove(const QString &key) {
    // Removing an absent key changes nothing and so causes no save.
    if (m_state->object.erase(key.toStdString()) > 0) changed();
}

void Preferences::clear() {
    m_state->object = nlohmann::json::object();
    changed();
}

void Preferences::changed() {
    ++m_state->version;
    m_state->schedule();
}

QCoro::Task<bool> Preferences::flush() {
    if (m_state->onDisk >= m_state->version) co_return true;
    // A save already under way is not waited for; this one offers its own snapshot and the writer
    // settles the order.
    auto saving = saveInBackground(m_state);
    auto saved = co_await std::move(saving);
    co_return saved;
}

bool Preferences::flushNow() {
    if (m_state->onDisk >= m_state->version) return true;
    const auto snapshot = takeSnapshot(*m_state);
    // Waits on the writer's mutex as well, so a pool thread in the middle of a write finishes
    // first.
    m_state->settle(m_state->writer->write(snapshot.version, snapshot.text));
    return m_state->onDisk >= snapshot.version;
}

int Preferences::fileWrites() const {
    return m_state->writer->writes();
}

} // namespace velorin
