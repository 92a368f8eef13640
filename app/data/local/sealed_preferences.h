#pragma once

#include "core/utils/timed_secure_store.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

namespace velorin {

class Preferences;

namespace detail {
struct SealedPreferencesState;
}

// Preference values that hold what the user wrote (unsent drafts, prompts):
// each stays under its own key in the preferences file, but the value is
// sealed with AES-256-GCM under one key that lives only in the secure store,
// so the plain file never holds the text. A sealed value names its key
// inside the seal: moved under another key it does not open.
//
// A value that does not open (written in the clear by an older version,
// sealed under a lost key, damaged) reads as absent and is dropped from the
// file. While the secure store cannot give the key, reads answer absent and
// writes are dropped with a log line: the text is never stored unsealed.
//
// Sealing and opening run off the UI thread. A write is visible to the next
// read at once; of several writes to one key the last one made wins, also
// when an earlier seal finishes later. Like the preferences, it is meant
// for the UI thread.
class SealedPreferences {
public:
    // The secure-store entry of the sealing key (32 random bytes, base64).
    static constexpr const char *kSecureStoreEntry = "sealed_preferences_key";

    struct Timing {
        std::chrono::milliseconds storeLimit{2000};
    };

    // `preferences` and `secureStorage` are shared with the rest of the program.
    SealedPreferences(std::shared_ptr<Preferences> preferences, std::shared_ptr<platform::SecureStorage> secureStorage,
                      Timing timing);
    SealedPreferences(std::shared_ptr<Preferences> preferences, std::shared_ptr<platform::SecureStorage> secureStorage);
    ~SealedPreferences();
    SealedPreferences(const SealedPreferences &) = delete;
    SealedPreferences &operator=(const SealedPreferences &) = delete;

    // The opened text under `key`, or none.
    QCoro::Task<std::optional<QString>> getString(QString key);
    // Sealed off the UI thread, then stored under `key`.
    void setString(const QString &key, const QString &value);
    // Removed at once, together with any seal of `key` still running.
    void remove(const QString &key);

    // Completes when every write made so far has reached the preferences
    // (or been dropped).
    QCoro::Task<void> settle();

private:
    std::shared_ptr<detail::SealedPreferencesState> m_state;
};

} // namespace velorin
