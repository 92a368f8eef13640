#pragma once

#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace velorin {
class AppDatabase;
class Preferences;
class Providers;
} // namespace velorin

namespace velorin::bench {

// A registry over a database and preferences of their own in a temporary
// folder, with the test fakes as the platform's facilities: what a benchmark
// of a screen needs to run the program's own code without a server.
class BenchRegistry {
public:
    BenchRegistry();
    ~BenchRegistry();

    Providers &providers() { return *m_providers; }
    AppDatabase &database() { return *m_database; }
    Preferences &preferences() { return *m_preferences; }
    // A file of that name in the registry's folder.
    QString path(const QString &name) const;
    // The media cache answers `file` for every key, so every media row is shown.
    void cacheEveryMediaAs(const QString &file);
    // The media cache answers the file `fileOf` names for each key.
    void cacheMediaWith(std::function<QString(const QString &key)> fileOf);

private:
    QTemporaryDir m_dir;
    std::shared_ptr<AppDatabase> m_database;
    std::shared_ptr<Preferences> m_preferences;
    std::unique_ptr<Providers> m_providers;
};

} // namespace velorin::bench
