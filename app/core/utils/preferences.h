#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace velorin {

// The preferences store: typed values (64-bit integers, bools, doubles, texts,
// lists of texts) kept in one JSON file. Reads are served from memory and see
// every earlier write at once; each write saves the whole file atomically.
// A value read under another type than it was written with reads as absent.
class Preferences {
public:
    // Reads `filePath` now. A file that cannot be parsed is kept beside it
    // with the suffix ".corrupt" and the store starts empty.
    explicit Preferences(QString filePath);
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

    // Each setter answers whether the file was saved; the value is in memory
    // either way.
    bool setInt(const QString &key, qint64 value);
    bool setBool(const QString &key, bool value);
    bool setDouble(const QString &key, double value);
    bool setString(const QString &key, const QString &value);
    bool setStringList(const QString &key, const QStringList &value);
    bool remove(const QString &key);
    bool clear();

    const QString &filePath() const { return m_filePath; }

private:
    struct Values;
    bool save();

    QString m_filePath;
    std::unique_ptr<Values> m_values;
};

} // namespace velorin
