#include "data/local/database_encryption_key.h"

#include "core/utils/async.h"
#include "core/utils/log.h"
#include "core/utils/preferences.h"
#include "data/local/database_exception.h"
#include "data/local/database_migration.h"

#include <velorin/platform/secure_storage.h>

#include <QFile>
#include <QRandomGenerator>

namespace velorin {

namespace {

constexpr const char *kTag = "[Velorin DBKey]";
constexpr int kKeyBytes = 32;

enum class StoreAnswer { Key, Absent, Unknown };

struct StoreRead {
    StoreAnswer answer = StoreAnswer::Unknown;
    QString key;
};

QCoro::Task<StoreRead> readStore(std::shared_ptr<platform::SecureStorage> store, std::chrono::milliseconds limit) {
    std::optional<platform::SecureReadResult> result;
    try {
        auto read = co_await withTimeout(store->read(QString::fromLatin1(DatabaseEncryptionKey::kSecureStoreEntry)), limit);
        result = std::move(read);
    } catch (const std::exception &error) {
        logTagged(kTag) << "Keystore READ FAILED:" << error.what();
        co_return StoreRead{};
    }
    if (!result) {
        logTagged(kTag) << "Keystore READ TIMEOUT";
        co_return StoreRead{};
    }
    if (result->failed()) {
        logTagged(kTag) << "Keystore READ FAILED:" << result->error;
        co_return StoreRead{};
    }
    if (result->found() && !result->value.isEmpty()) co_return StoreRead{StoreAnswer::Key, result->value};
    co_return StoreRead{StoreAnswer::Absent, {}};
}

// Key writes that were given up on but may still land; all on the UI thread.
int g_writesInFlight = 0;

QCoro::Task<platform::SecureWriteResult> trackedWrite(std::shared_ptr<platform::SecureStorage> store, QString key) {
    ++g_writesInFlight;
    try {
        auto result = co_await store->write(QString::fromLatin1(DatabaseEncryptionKey::kSecureStoreEntry), key);
        --g_writesInFlight;
        co_return result;
    } catch (...) {
        --g_writesInFlight;
        throw;
    }
}

// Empty when the write completed within the limit.
QCoro::Task<QString> writeStore(std::shared_ptr<platform::SecureStorage> store, QString key,
                                std::chrono::milliseconds limit) {
    std::optional<platform::SecureWriteResult> result;
    try {
        auto written = co_await withTimeout(trackedWrite(store, key), limit);
        result = std::move(written);
    } catch (const std::exception &error) {
        co_return QString::fromUtf8(error.what());
    }
    if (!result) co_return QStringLiteral("timed out");
    if (!result->ok) co_return result->error.isEmpty() ? QStringLiteral("unknown error") : result->error;
    co_return QString();
}

// A file the key may be needed for. An unencrypted file needs no old key:
// it is converted under the new one.
bool encryptedDataExists(const QString &databaseFile) {
    for (const auto &candidate : {databaseFile, databaseFile + QStringLiteral(".plaintext.bak")}) {
        if (!QFile::exists(candidate)) continue;
        return !isUnencryptedDatabaseFile(candidate);
    }
    return false;
}

} // namespace

DatabaseEncryptionKey::DatabaseEncryptionKey(std::shared_ptr<platform::SecureStorage> secureStorage,
                                             std::shared_ptr<Preferences> preferences, Timing timing)
    : m_secureStorage(std::move(secureStorage)), m_preferences(std::move(preferences)), m_timing(timing) {}

DatabaseEncryptionKey::DatabaseEncryptionKey(std::shared_ptr<platform::SecureStorage> secureStorage,
                                             std::shared_ptr<Preferences> preferences)
    : DatabaseEncryptionKey(std::move(secureStorage), std::move(preferences), Timing{}) {}

QCoro::Task<QString> DatabaseEncryptionKey::getOrCreate(QString databaseFile) const {
    return fetch(m_secureStorage, m_preferences, m_timing, std::move(databaseFile));
}

QString DatabaseEncryptionKey::generate() {
    QByteArray bytes(kKeyBytes, Qt::Uninitialized);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32 *>(bytes.data()),
                                         reinterpret_cast<quint32 *>(bytes.data() + bytes.size()));
    return QString::fromLatin1(bytes.toHex());
}

QCoro::Task<QString> DatabaseEncryptionKey::fetch(std::shared_ptr<platform::SecureStorage> secureStorage,
                                                  std::shared_ptr<Preferences> preferences, Timing timing,
                                                  QString databaseFile) {
    auto stored = co_await readStore(secureStorage, timing.readLimit);
    if (stored.answer == StoreAnswer::Key) co_return stored.key;

    logTagged(kTag) << "No key from the secure store, falling back to the preferences backup";
    const QString backupKey = QString::fromLatin1(kBackupPreference);
    const QString backup = preferences->getString(backupKey).value_or(QString());
    if (!backup.isEmpty()) {
        logTagged(kTag) << "Recovered key from backup";
        // Only an entry the store reported absent may be written: a store that
        // could not be read may still hold a key of its own.
        if (stored.answer == StoreAnswer::Absent) {
            auto error = co_await writeStore(secureStorage, backup, timing.writeLimit);
            if (error.isEmpty()) preferences->remove(backupKey);
            else logTagged(kTag) << "Moving the backup key to the secure store failed:" << error;
        }
        co_return backup;
    }

    if (stored.answer != StoreAnswer::Absent)
        throw DatabaseException(QStringLiteral("The database key could not be read from the secure store."));
    if (encryptedDataExists(databaseFile))
        throw DatabaseException(QStringLiteral("The secure store holds no key for the existing database."));

    // A slow earlier write could still land over a key made now.
    if (g_writesInFlight > 0)
        throw DatabaseException(QStringLiteral("The secure store is still writing an earlier database key."));
    const QString key = generate();
    auto error = co_await writeStore(secureStorage, key, timing.writeLimit);
    if (!error.isEmpty())
        throw DatabaseException(QStringLiteral("The new database key could not be stored: %1").arg(error));
    co_return key;
}

} // namespace velorin
