#pragma once

#include "core/utils/timed_secure_store.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>

namespace velorin {

class Preferences;

// The key of the local database: 64 lower-case hex digits, kept in the
// secure store and nowhere else.
class DatabaseEncryptionKey {
public:
    static constexpr const char *kSecureStoreEntry = "db_encryption_key_hex";
    // Where an earlier version left a copy; only read, moved and removed.
    static constexpr const char *kBackupPreference = "_bk_db_key_hex";

    struct Timing {
        std::chrono::milliseconds readLimit{2000};
        std::chrono::milliseconds writeLimit{1000};
    };

    DatabaseEncryptionKey(std::shared_ptr<platform::SecureStorage> secureStorage,
                          std::shared_ptr<Preferences> preferences, Timing timing);
    DatabaseEncryptionKey(std::shared_ptr<platform::SecureStorage> secureStorage,
                          std::shared_ptr<Preferences> preferences);

    // The stored key, or the backup copy, or a new key. A new key is made
    // only when the store positively answers that it holds none, no backup
    // holds one and no encrypted database exists at `databaseFile`;
    // otherwise a store that fails or times out makes this raise
    // DatabaseException and nothing is written, so a later call can still
    // find the old key.
    QCoro::Task<QString> getOrCreate(QString databaseFile) const;

    // 32 random bytes from the system's secure source, as hex.
    static QString generate();

private:
    static QCoro::Task<QString> fetch(TimedSecureStore secureStore, std::shared_ptr<Preferences> preferences,
                                      Timing timing, QString databaseFile);

    TimedSecureStore m_secureStore;
    std::shared_ptr<Preferences> m_preferences;
    Timing m_timing;
};

} // namespace velorin
