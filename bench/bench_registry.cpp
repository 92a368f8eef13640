/*
 * Sets up the program's providers to run locally: database and preferences live in a temporary
 * folder, and secure storage, notifications and locale are test fakes. The constructor fills the
 * platform, builds the providers from it and then overrides two of their entries with its own
 * objects. The media cache is overridden only when one of the two cache methods is called.
 */
#include "bench_registry.h"

#include "composition/providers/providers.h"
#include "core/utils/preferences.h"
#include "data/local/app_database.h"
#include "support/fakes/fake_media_cache.h"
#include "support/fakes/fake_platform.h"
#include "support/fakes/fake_secure_storage.h"
#include "support/fakes/fixed_locale.h"

#include <QFileInfo>
#include <QLocale>

namespace velorin::bench {

namespace {

// Every lookup answers alike: a chat asks which of its media are there before
// it shows a row, a painted row asks where one is.
class ListedMediaCache : public test::FakeMediaCache {
public:
    explicit ListedMediaCache(std::function<QString(const QString &key)> fileOf) : m_fileOf(std::move(fileOf)) {}
    // Gives the path without looking at the disk, whereas isCached() wants the file to exist: a
    // key mapped to a missing file has a path but does not count as cached.
    std::optional<QString> localPathFor(const QString &key) override { return m_fileOf(key); }
    bool isCached(const QString &key) override { return QFileInfo::exists(m_fileOf(key)); }
    // Awaits nothing, so the set is complete when the call returns. Repeated keys appear once.
    QCoro::Task<QSet<QString>> cachedAmong(QStringList keys) override {
        QSet<QString> present;
        for (const QString &key : std::as_const(keys))
            if (isCached(key)) present.insert(key);
        co_return present;
    }

private:
    std::function<QString(const QString &key)> m_fileOf;
};

} // namespace

BenchRegistry::BenchRegistry() {
    m_database = std::make_shared<AppDatabase>(path(QStringLiteral("app_database.sqlite")), []() -> QCoro::Task<QString> {
        co_return QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
    });
    Providers::Platform platform;
    platform.secureStorage = std::make_shared<test::FakeSecureStorage>();
    platform.localNotifications = std::make_shared<test::FakeLocalNotifications>();
    platform.paths = Paths(path(QStringLiteral("support")), path(QStringLiteral("tmp")), path(QStringLiteral("cache")));
    platform.endpoint = ServerEndpoint::loopback(1);
    platform.locale = std::make_shared<test::FixedLocale>(QLocale(QLocale::English));
    m_providers = std::make_unique<Providers>(std::move(platform));
    m_preferences = std::make_shared<Preferences>(path(QStringLiteral("shared_preferences.json")));
    // The providers now use the same objects that preferences() and database() return.
    m_providers->entries.sharedPreferences.override(m_preferences);
    m_providers->entries.appDatabase.override(m_database);
}

// Defaulted here because the unique_ptr needs the complete Providers type, which the header only
// declares.
BenchRegistry::~BenchRegistry() = default;

// Usable from the constructor on, since m_dir is the first member.
QString BenchRegistry::path(const QString &name) const {
    return m_dir.filePath(name);
}

void BenchRegistry::cacheEveryMediaAs(const QString &file) {
    cacheMediaWith([file](const QString &) { return file; });
}

void BenchRegistry::cacheMediaWith(std::function<QString(const QString &key)> fileOf) {
    m_providers->entries.mediaCache.override(std::make_shared<ListedMediaCache>(std::move(fileOf)));
}

} // namespace velorin::bench
