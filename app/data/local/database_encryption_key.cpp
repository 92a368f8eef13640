/*
 * Finds the key that opens the message database, or makes one when no existing data appears to
 * need an older key. The secure store is asked first, then the backup in the preferences, which is
 * moved into the store if the store reported no entry. A new key is generated only after the store
 * answered that it has none, no backup exists and no encrypted file is found. It is handed out
 * only once stored; the remaining outcomes throw a `DatabaseException`.
 */
#include "data/local/database_encryption_key.h"

#include "core/utils/log.h"
#include "core/utils/preferences.h"
#include "core/utils/timed_secure_store.h"
#include "data/local/database_exception.h"
#include "data/local/database_migration.h"
#include "l10n/app_strings.h"

#include <QFile>
#include <QRandomGenerator>

namespace velorin {

namespace {

constexpr const char *kTag = "[Velorin DBKey]";
constexpr int kKeyBytes = 32;

// `Absent` means the store answered and has no usable key, `Unknown` that it failed or ran out of
// time. `fetch` writes to the store only after `Absent`, so the two must not be merged.
enum class StoreAnswer { Key, Absent, Unknown };

struct StoreRead {
    // Starts as `Unknown`, so the early returns in `readStore` count as no answer rather than as a
    // missing key.
    StoreAnswer answer = StoreAnswer::Unknown;
    QString key;
};

QCoro::Task<StoreRead> readStore(TimedSecureStore store, std::chrono::milliseconds limit) {
    auto result = co_await store.read(QString::fromLatin1(DatabaseEncryptionKey::kSecureStoreEntry), limit);
    if (!result) {
        logTagged(kTag) << "Keystore READ TIMEOUT";
        co_return StoreRead{};
    }
    if (result->failed()) {
        logTagged(kTag) << "Keystore READ FAILED:" << result->error;
        co_return StoreRead{};
    }
    // An entry with an empty value is treated as absent, which allows it to be overwritten.
    if (result->found() && !result->value.isEmpty()) co_return StoreRead{StoreAnswer::Key, result->value};
    co_return StoreRead{StoreAnswer::Absent, {}};
}

// Empty when the write completed within the limit.
QCoro::Task<QString> writeStore(TimedSecureStore store, QString key, std::chrono::milliseconds limit) {
    auto result = co_await store.write(QString::fromLatin1(DatabaseEncryptionKey::kSecureStoreEntry), key, limit);
    if (!result) co_return QStringLiteral("timed out");
    // An empty error text is replaced because the caller takes an empty string for success.
    if (!result->ok) co_return result->error.isEmpty() ? QStringLiteral("unknown error") : result->error;
    co_return QString();
}

// A file the key may be needed for. An unencrypted file needs no old key:
// it is converted under the new one.
bool encryptedDataExists(const QString &databaseFile) {
    // The first file that exists decides. The `.plaintext.bak` copy is looked at only when the
    // database file itself is missing, and with neither present the answer is false.
    for (const auto &candidate : {databaseFile, databaseFile + QStringLiteral(".plaintext.bak")}) {
        if (!QFile::exists(candidate)) continue;
        return !isUnencryptedDatabaseFile(candidate);
    }
    return false;
}

} // namespace

DatabaseEncryptionKey::DatabaseEncryptionKey(std::shared_ptr<platform::SecureStorage> secureStorage,
                                             std::shared_ptr<Preferences> preferences, Timing timing)
    : m_secureStore(std::move(secureStorage)), m_preferences(std::move(preferences)), m_timing(timing) {}

DatabaseEncryptionKey::DatabaseEncryptionKey(std::shared_ptr<platform::SecureStorage> secureStorage,
                                             std::shared_ptr<Preferences> preferences)
    : DatabaseEncryptionKey(std::move(secureStorage), std::move(preferences), Timing{}) {}

QCoro::Task<QString> DatabaseEncryptionKey::getOrCreate(QString databaseFile) const {
    // Passes copies of the members, so the running coroutine does not depend on this object
    // staying alive.
    return fetch(m_secureStore, m_preferences, m_timing, std::move(databaseFile));
}

QString DatabaseEncryptionKey::generate() {
    // The buffer may start uninitialized because `generate` fills all of it, as eight 32-bit
    // words. `kKeyBytes` must stay a multiple of 4 for that range to end on a whole word. The 32
    // bytes become 64 hex characters.
    QByteArray bytes(kKeyBytes, Qt::Uninitialized);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32 *>(bytes.data()),
                                         reinterpret_cast<quint32 *>(bytes.data() + bytes.size()));
    return QString::fromLatin1(bytes.toHex());
}

QCoro::Task<QString> DatabaseEncryptionKey::fetch(TimedSecureStore secureStore,
                                                  std::shared_ptr<Preferences> preferences, Timing timing,
                                                  QString databaseFile) {
    auto stored = co_await readStore(secureStore, timing.readLimit);
    if (stored.answer == StoreAnswer::Key) co_return stored.key;

    logTagged(kTag) << "No key from the secure store, falling back to the preferences backup";
    const QString backupKey = QString::fromLatin1(kBackupPreference);
    const QString backup = preferences->getString(backupKey).value_or(QString());
    // Reached after both `Absent` and `Unknown`, so a keyring that does not answer still lets the
    // messages open while a backup exists.
    if (!backup.isEmpty()) {
        logTagged(kTag) << "Recovered key from backup";
        // Only an entry the store reported absent may be written: a store that
        // could not be read may still hold a key of its own.
        if (stored.answer == StoreAnswer::Absent) {
            auto error = co_await writeStore(secureStore, backup, timing.writeLimit);
            if (error.isEmpty()) {
                // The backup goes only after the store confirmed the write. If that write fails or
                // times out, the backup stays and the next call can try the move again.
                preferences->remove(backupKey);
                auto saved = co_await preferences->flush();
                if (!saved) logTagged(kTag) << "The backup key left the preferences only in memory so far";
            } else {
                logTagged(kTag) << "Moving the backup key to the secure store failed:" << error;
            }
        }
        // Returned whether or not the move worked, since the key itself is known either way.
        co_return backup;
    }

    // Said for what the user must fix: the keyring that does not answer, or
    // the key it lost.
    if (stored.answer != StoreAnswer::Absent)
        throw DatabaseException(appStrings().tr2(
            QStringLiteral("The system keyring (Secret Service) is not running or did not answer, so the messages on "
                           "this computer cannot be opened. Start or unlock your desktop's keyring (for example GNOME "
                           "Keyring), then restart Velorin."),
            QStringLiteral("Systémová klíčenka (Secret Service) neběží nebo neodpověděla, takže zprávy v tomto počítači "
                           "nejde otevřít. Spusť nebo odemkni klíčenku (například GNOME Keyring) a pak Velorin "
                           "restartuj.")));
    // Here the store is known to have no key and there is no backup. A fresh key could not open
    // data encrypted under the lost one, so this stops before anything is written to the store.
    if (encryptedDataExists(databaseFile))
        throw DatabaseException(appStrings().tr2(
            QStringLiteral("The key to the messages on this computer is missing from the system keyring, so they "
                           "cannot be opened. Sign out and link this computer again."),
            QStringLiteral("Klíč ke zprávám v tomto počítači v systémové klíčence chybí, takže je nejde otevřít. "
                           "Odhlas se a propoj tento počítač znovu.")));

    // An earlier write that was given up on cannot land over the key made
    // now: the read above waited behind it, and this write follows it.
    const QString key = generate();
    auto error = co_await writeStore(secureStore, key, timing.writeLimit);
    // Unlike a failed move of the backup, this failure is fatal: the new key exists nowhere else,
    // and a database encrypted under it could not be opened after a restart.
    if (!error.isEmpty())
        throw DatabaseException(QStringLiteral("The new database key could not be stored: %1").arg(error));
    co_return key;
}

} // namespace velorin
