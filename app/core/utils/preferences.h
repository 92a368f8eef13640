#pragma once

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

namespace velorin {

namespace detail {
struct PreferencesState;
}

// The preferences store: typed values (64-bit integers, bools, doubles, texts,
// lists of texts) kept in one JSON file. Reads and writes are served from
// memory: a write is visible to the next read at once. The file is replaced
// atomically off the UI thread, at most once per save window, so a burst of
// writes costs one file write and a crash loses at most one window. A save
// that fails is logged and tried again until it succeeds.
// A value read under another type than it was written with reads as absent.
class Preferences {
public:
    struct Timing {
        // How long changes gather before the file is written.
        std::chrono::milliseconds saveWindow{250};
        // How long after a failed save the next one is tried.
        std::chrono::milliseconds retryDelay{2000};
    };

    // Reads `filePath` now. A file that cannot be parsed is kept beside it
    // with the suffix ".corrupt" and the store starts empty.
    explicit Preferences(QString filePath);
    Preferences(QString filePath, Timing timing);
    // Saves what is not saved yet, waiting for it.
    ~Preferences();
    Preferences(const Preferences &) = delete;
    Preferences &operator=(const Preferences &) = delete;

    std::optional<qint64> getInt(const QString &key) const;
    std::optional<bool> getBool(const QString &key) const;
    // Integers read as doubles too.
    std::optional<double> getDouble(const QString &key) const;
    std::optional<QString> getString(const QString &key) const;
    std::optional<QStringList> getStringList(const QString &key) const;
    bool contains(const QString &key) const;
    QStringList keys() const;

    // In memory at once; on disk by the end of the save window. A caller
    // that must know the value reached the disk awaits `flush`.
    void setInt(const QString &key, qint64 value);
    void setBool(const QString &key, bool value);
    void setDouble(const QString &key, double value);
    void setString(const QString &key, const QString &value);
    void setStringList(const QString &key, const QStringList &value);
    void remove(const QString &key);
    void clear();

    // Saves every change made so far without waiting for the window, off the
    // UI thread; answers whether the file now holds them.
    QCoro::Task<bool> flush();
    // The same, waiting on the calling thread: for teardown and for callers
    // that cannot await.
    bool flushNow();

    const QString &filePath() const { return m_filePath; }
    // True when the file could not be read at load and was kept aside.
    bool startedEmptyFromUnreadableFile() const { return m_keptAside; }
    // Times the file was replaced since this object was made.
    int fileWrites() const;

private:
    void changed();

    QString m_filePath;
    std::shared_ptr<detail::PreferencesState> m_state;
    bool m_keptAside = false;
};

} // namespace velorin
