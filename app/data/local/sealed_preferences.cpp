/*
 * Keeps preference text sealed at rest: a write stays readable in memory while a background job
 * seals it, and only the sealed form goes to the preferences. setString bumps the key's
 * generation, parks the text in `unsettled` and starts sealAndStore; getString runs readSealed,
 * which answers from `unsettled` first and otherwise opens the stored value. Both paths get the
 * sealing key from sealingKey, which keeps it after the first load that succeeds. Since these
 * coroutines suspend midway, they compare generations after resuming and before they change the
 * preferences.
 */
#include "data/local/sealed_preferences.h"

#include "core/crypto/aes_gcm.h"
#include "core/crypto/os_random.h"
#include "core/crypto/strict_codec.h"
#include "core/utils/async.h"
#include "core/utils/async_event.h"
#include "core/utils/log.h"
#include "core/utils/preferences.h"
#include "core/utils/run_in_background.h"

#include <QHash>

namespace velorin {

namespace {

constexpr const char *kTag = "[Velorin prefs]";
constexpr int kKeyBytes = 32;
// Marks a sealed value, so that a value written in the clear is told apart
// without trying to open it.
const QString kSealedPrefix = QStringLiteral("sealed1:");

// The key name goes inside the seal: a value copied under another key does
// not open there.
QByteArray sealedPlaintext(const QString &key, const QString &value) {
    // The NUL ends the name, so a key that merely begins another one does not match it. "draft"
    // with "hi" gives 5 + 1 + 2 = 8 bytes, and open() looks for the 6 bytes of "draft" plus NUL in
    // front.
    return key.toUtf8() + '\0' + value.toUtf8();
}

QString seal(const QString &key, const QString &value, const QByteArray &sealingKey) {
    return kSealedPrefix + QString::fromLatin1(aes_gcm::seal(sealedPlaintext(key, value), sealingKey).toBase64());
}

// A missing prefix, undecodable base64, a failed tag, another key's name and invalid UTF-8 all
// answer none alike, so the caller cannot tell them apart.
std::optional<QString> open(const QString &key, const QString &stored, const QByteArray &sealingKey) {
    if (!stored.startsWith(kSealedPrefix)) return std::nullopt;
    const std::optional<QByteArray> blob = decodeBase64Strict(stored.mid(kSealedPrefix.size()));
    if (!blob) return std::nullopt;
    QByteArray plaintext;
    try {
        plaintext = aes_gcm::open(*blob, sealingKey);
    } catch (const TagMismatch &) {
        return std::nullopt;
    }
    const QByteArray expectedName = key.toUtf8() + '\0';
    if (!plaintext.startsWith(expectedName)) return std::nullopt;
    return decodeUtf8Strict(plaintext.mid(expectedName.size()));
}

QCoro::Task<std::optional<QByteArray>> loadKey(TimedSecureStore store, std::chrono::milliseconds limit) {
    const QString entry = QString::fromLatin1(SealedPreferences::kSecureStoreEntry);
    auto read = co_await store.read(entry, limit);
    // A failed or timed-out read is not taken for a missing entry: going on would write a fresh
    // key over one that may still be there, and what was sealed under that one would no longer
    // open.
    if (!read || read->failed()) {
        logTagged(kTag) << "sealing key unavailable:" << (read ? read->error : QStringLiteral("timed out"));
        co_return std::nullopt;
    }
    if (read->found()) {
        std::optional<QByteArray> stored = decodeBase64Strict(read->value);
        if (stored && stored->size() == kKeyBytes) co_return stored;
        // Nothing ever opened under it: a fresh key loses nothing.
        logTagged(kTag) << "sealing key malformed -- replacing it";
    }
    QByteArray fresh(kKeyBytes, '\0');
    fillFromOsRandom(fresh.data(), static_cast<std::size_t>(fresh.size()));
    auto written = co_await store.write(entry, QString::fromLatin1(fresh.toBase64()), limit);
    // The key is handed out only after the store has confirmed it; text sealed under a key that
    // was not kept could not be opened after a restart.
    if (!written || !written->ok) {
        logTagged(kTag) << "cannot keep a sealing key:" << (written ? written->error : QStringLiteral("timed out"));
        co_return std::nullopt;
    }
    co_return fresh;
}

} // namespace

namespace detail {

// Owned jointly by SealedPreferences and its running coroutines, so a write under way can finish
// after the object is gone. No lock guards the fields, so background jobs get copies and do not
// touch them.
struct SealedPreferencesState {
    SealedPreferencesState(std::shared_ptr<Preferences> preferencesStore,
                           std::shared_ptr<platform::SecureStorage> secureStorage, SealedPreferences::Timing limits)
        : preferences(std::move(preferencesStore)), store(std::move(secureStorage)), timing(limits) {
        // Nothing runs yet, so settle() before the first write has nothing to wait for.
        idle.set();
    }

    std::shared_ptr<Preferences> preferences;
    TimedSecureStore store;
    SealedPreferences::Timing timing;
    // Empty until a load succeeds; a failed load leaves it empty, and the next caller tries again.
    std::optional<QByteArray> key;
    // Set when a load of the key ends; null while none runs.
    std::shared_ptr<AsyncEvent> keyLoaded;
    // The text of the newest write per key until it is stored.
    QHash<QString, QString> unsettled;
    // Counts writes and removals per key: only the newest one lands.
    QHash<QString, quint64> generation;
    int inFlight = 0;
    AsyncEvent idle;
};

} // namespace detail

namespace {

using State = detail::SealedPreferencesState;

QCoro::Task<std::optional<QByteArray>> sealingKey(std::shared_ptr<State> state) {
    if (state->key) {
        auto known = state->key;
        co_return known;
    }
    // The local copy keeps the event alive while waiting, since the loading coroutine drops its
    // own reference from the state. Joining the running load also keeps two callers from each
    // creating a key.
    if (auto loading = state->keyLoaded) {
        co_await loading->wait();
        auto loadedKey = state->key;
        co_return loadedKey;
    }
    auto loaded = std::make_shared<AsyncEvent>();
    state->keyLoaded = loaded;
    auto key = co_await loadKey(state->store, state->timing.storeLimit);
    // The key is stored and `keyLoaded` cleared before the event is set, so a resumed waiter finds
    // the result and no load marked as running.
    state->key = key;
    state->keyLoaded.reset();
    loaded->set();
    co_return key;
}

// Counts a write as running for as long as it lives, whichever way it ends.
class RunningWrite {
public:
    explicit RunningWrite(std::shared_ptr<State> state) : m_state(std::move(state)) {
        // Only the step from 0 to 1 clears `idle`, and only the step back to 0 sets it: with two
        // overlapping writes the count goes 1, 2, 1, 0 and settle() waits for the last.
        if (m_state->inFlight++ == 0) m_state->idle.reset();
    }
    ~RunningWrite() {
        if (--m_state->inFlight == 0) m_state->idle.set();
    }
    RunningWrite(const RunningWrite &) = delete;
    RunningWrite &operator=(const RunningWrite &) = delete;

private:
    std::shared_ptr<State> m_state;
};

QCoro::Task<void> sealAndStore(std::shared_ptr<State> state, QString name, QString value, quint64 generation) {
    const RunningWrite running(state);
    auto key = co_await sealingKey(state);
    std::optional<QString> sealed;
    if (key) {
        auto job = [name, value, sealingKeyBytes = *key] { return seal(name, value, sealingKeyBytes); };
        sealed = co_await runInBackground(std::move(job));
    }
    // Checked after the last suspension, so nothing can slip in before the store. If write 1
    // finishes after write 2 was made, the generation is 2 and write 1 leaves both the preferences
    // and the newer unsettled text alone.
    if (state->generation.value(name) == generation) {
        state->unsettled.remove(name);
        if (sealed)
            state->preferences->setString(name, *sealed);
        else
            logTagged(kTag) << "value of" << name << "not kept: it cannot be sealed";
    }
}

QCoro::Task<std::optional<QString>> readSealed(std::shared_ptr<State> state, QString name) {
    if (state->unsettled.contains(name)) co_return state->unsettled.value(name);
    const std::optional<QString> stored = state->preferences->getString(name);
    if (!stored) co_return std::nullopt;
    // Taken before the first suspension, to be compared once the value is open; a key not yet
    // written or removed here counts as 0.
    const quint64 generation = state->generation.value(name);
    auto key = co_await sealingKey(state);
    // Without a sealing key the stored value stays in place, so it can still be read once the key
    // is available.
    if (!key) co_return std::nullopt;
    auto job = [name, text = *stored, sealingKeyBytes = *key] { return open(name, text, sealingKeyBytes); };
    auto opened = co_await runInBackground(std::move(job));
    // Written or removed meanwhile: the newer state answers.
    if (state->generation.value(name) != generation) {
        if (state->unsettled.contains(name)) co_return state->unsettled.value(name);
        // The newer write has already landed or the key was removed, so the text opened above is
        // stale and the read starts over.
        auto again = co_await readSealed(state, name);
        co_return again;
    }
    // Removal is right only because the generation still matches: the value being dropped is the
    // one that failed to open.
    if (!opened) {
        logTagged(kTag) << "value of" << name << "does not open -- dropped";
        state->preferences->remove(name);
    }
    co_return opened;
}

} // namespace

SealedPreferences::SealedPreferences(std::shared_ptr<Preferences> preferences,
                                     std::shared_ptr<platform::SecureStorage> secureStorage, Timing timing)
    : m_state(std::make_shared<State>(std::move(preferences), std::move(secureStorage), timing)) {}

SealedPreferences::SealedPreferences(std::shared_ptr<Preferences> preferences,
                                     std::shared_ptr<platform::SecureStorage> secureStorage)
    : SealedPreferences(std::move(preferences), std::move(secureStorage), Timing{}) {}

SealedPreferences::~SealedPreferences() = default;

QCoro::Task<std::optional<QString>> SealedPreferences::getString(QString key) {
    auto value = co_await readSealed(m_state, std::move(key));
    co_return value;
}

void SealedPreferences::setString(const QString &key, const QString &value) {
    // Both entries must be in place before the coroutine starts, because it compares the
    // generation and clears the unsettled text.
    const quint64 generation = ++m_state->generation[key];
    m_state->unsettled.insert(key, value);
    detach(sealAndStore(m_state, key, value, generation), kTag);
}

void SealedPreferences::remove(const QString &key) {
    // Without the bump, a seal still running would pass its generation check and bring the removed
    // value back.
    ++m_state->generation[key];
    m_state->unsettled.remove(key);
    m_state->preferences->remove(key);
}

QCoro::Task<void> SealedPreferences::settle() {
    // The coroutine's own reference keeps the event alive if the object is destroyed during the
    // wait.
    auto state = m_state;
    co_await state->idle.wait();
}

} // namespace velorin
