/*
 * Keeps the linked identity pair in the system keyring, with the public key and a link mark in the
 * preferences, and hands it out only when both halves are present and the device counts as linked.
 * The public methods pass the shared state on to free coroutines, which do the work. Loading goes
 * from the cache to the keyring to the preferences; import and reset empty the cache and move the
 * generation on before their first wait. A contact's verified flag is the safety number itself,
 * compared with one computed afresh from the contact's resolved key and the own public key.
 */
#include "core/crypto/encryption_key_manager.h"

#include "core/crypto/crypto_exception.h"
#include "core/crypto/crypto_utils.h"
#include "core/crypto/identity_unavailable_exception.h"
#include "core/crypto/public_key_resolver.h"
#include "core/crypto/safety_number.h"
#include "core/crypto/strict_codec.h"
#include "core/utils/async.h"
#include "core/utils/log.h"
#include "core/utils/preferences.h"
#include "core/utils/timed_secure_store.h"
#include "l10n/app_strings.h"

#include <velorin/platform/secure_storage.h>

namespace velorin {

namespace detail {
// Each coroutine holds this through its own shared_ptr, so a manager destroyed in the middle of a
// wait does not take the state away from work still running.
struct KeyManagerState {
    std::shared_ptr<PublicKeyResolver> resolver;
    // In call order per entry: a delete that follows a write the import gave
    // up on waits for that write, so its late landing cannot leave half a
    // pair behind.
    std::optional<TimedSecureStore> secureStore;
    std::shared_ptr<Preferences> preferences;
    EncryptionKeyManager::Timing timing;
    std::shared_ptr<const LocaleSource> locale;
    // Filled only by a load or an import that reached its end with the generation unchanged. Empty
    // means that the next load asks the keyring.
    std::optional<EcKeyPair> cached;
    // Moves on at every import and reset, so a load that began before one of
    // them does not cache the pair it replaced.
    quint64 generation = 0;
};
} // namespace detail

namespace {

using State = detail::KeyManagerState;

constexpr const char *kTag = "[Velorin crypto]";
const QString kPublicKeyEntry = QStringLiteral("ec_public_key_base64");
const QString kPrivateKeyEntry = QStringLiteral("ec_private_key_base64");
// Entries under this prefix are neither read nor written here, only deleted when a contact is
// forgotten.
const QString kLegacyContactKeyPrefix = QStringLiteral("known_public_key_");
const QString kPublicKeyBackup = QStringLiteral("_bk_ec_pub");
// Nothing here writes this entry. A load may take the private key from it, and it is removed once
// the keyring holds that key.
const QString kLegacyPrivateKeyBackup = QStringLiteral("_bk_ec_priv");
const QString kIdentityFromLink = QStringLiteral("_identity_from_link");
const QString kPhone = QStringLiteral("phone");
const QString kNotSaved = QStringLiteral("the preferences file could not be saved");

// Raised when the keyring answered but there is no full pair and no stored phone, or when a full
// pair does not count as linked.
CryptoException identityLost(const State &state) {
    return CryptoException(state.locale->strings().tr2(QStringLiteral("Identity lost. Please restart the app or sign in again."),
                                            QStringLiteral("Ztracená identita. Restartuj prosím aplikaci nebo se "
                                                           "znovu přihlas.")));
}

CryptoException invalidLinkedPair(const State &state) {
    return CryptoException(state.locale->strings().tr2(QStringLiteral("The identity key received from the phone is not valid."),
                                            QStringLiteral("Klíč identity přijatý z telefonu není platný.")));
}

// Said for what the user must fix: the keyring that does not answer, named.
IdentityUnavailableException keyringUnavailable(const State &state) {
    return IdentityUnavailableException(state.locale->strings().tr2(
        QStringLiteral("The system keyring (Secret Service) is not running or did not answer, so this computer cannot "
                       "read its keys. Start or unlock your desktop's keyring (for example GNOME Keyring), then "
                       "restart Velorin."),
        QStringLiteral("Systémová klíčenka (Secret Service) neběží nebo neodpověděla, takže počítač nemůže načíst "
                       "své klíče. Spusť nebo odemkni klíčenku (například GNOME Keyring) a pak Velorin restartuj.")));
}

// Raised only when the keyring answered and a phone is stored, so the account is signed in but its
// keys are gone.
IdentityUnavailableException keysMissing(const State &state) {
    return IdentityUnavailableException(state.locale->strings().tr2(
        QStringLiteral("This computer's keys are missing from the system keyring, so it cannot sign in. Sign out and "
                       "link it again."),
        QStringLiteral("Klíče tohoto počítače v systémové klíčence chybí, takže se nemůže přihlásit. Odhlas se a "
                       "propoj ho znovu.")));
}

CryptoException keyringCannotStore(const State &state) {
    return CryptoException(state.locale->strings().tr2(
        QStringLiteral("The system keyring (Secret Service) is not running, so this computer cannot keep the keys "
                       "from your phone. Start your desktop's keyring (for example GNOME Keyring) and link again."),
        QStringLiteral("Systémová klíčenka (Secret Service) neběží, takže počítač nemůže uložit klíče z telefonu. "
                       "Spusť klíčenku (například GNOME Keyring) a propoj počítač znovu.")));
}

// Raised when the keyring took both halves but the preferences could not be saved.
CryptoException linkedPairNotStored(const State &state) {
    return CryptoException(
        state.locale->strings().tr2(QStringLiteral("The identity key could not be stored. Please link the device again."),
                         QStringLiteral("Klíč identity se nepodařilo uložit. Propoj prosím zařízení znovu.")));
}

// An empty text counts as absent, so an emptied entry leads to the backup instead of passing as a
// key.
std::optional<QString> nonEmpty(std::optional<QString> value) {
    if (value && value->isEmpty()) return std::nullopt;
    return value;
}

// Why a write did not happen, or none when it did.
std::optional<QString> writeProblem(const std::optional<platform::SecureWriteResult> &result) {
    // No result means that the wait ran out, not that the write was refused: it may still land
    // later, and importPair treats the two cases differently.
    if (!result) return QStringLiteral("timed out");
    if (!result->ok) return result->error;
    return std::nullopt;
}

// Checks the form only: 65 bytes (0x04 and two 32-byte coordinates) and a 32-byte scalar. The size
// test must stay before the look at the first byte, which an empty text would not have.
bool hasUsableShape(const EcKeyPair &pair) {
    const auto publicBytes = decodeBase64Strict(pair.publicKey);
    const auto privateBytes = decodeBase64Strict(pair.privateKey);
    return publicBytes && publicBytes->size() == 65 && publicBytes->at(0) == 0x04 && privateBytes &&
           privateBytes->size() == 32;
}

// The private key belongs to the public one exactly when a signature it
// makes verifies under the public key.
bool isMatchingPair(const EcKeyPair &pair) {
    if (!hasUsableShape(pair)) return false;
    const QString probe = QStringLiteral("velorin identity pair check");
    try {
        // With the public key of one pair and the private key of another, each half passes the
        // shape test, but the signature does not verify and the mix is refused.
        return CryptoUtils::verifySignature(probe, pair.publicKey, CryptoUtils::signChallenge(probe, pair.privateKey));
    } catch (const CryptoException &) {
        // A key that signing or verifying rejects with this exception is simply no match, so
        // importPair has a single answer to act on.
        return false;
    }
}

// The mark decides. Without it a non-empty stored phone stands in, and the mark is then set so
// that later answers no longer depend on the phone.
bool isLinkedIdentity(Preferences &preferences) {
    if (preferences.getBool(kIdentityFromLink).value_or(false)) return true;
    const auto phone = preferences.getString(kPhone);
    if (!phone || phone->isEmpty()) return false;
    preferences.setBool(kIdentityFromLink, true);
    return true;
}

// Reports a failed or timed-out delete in the log only, so a caller's next delete still runs. The
// key is taken by value because the coroutine needs it after the wait.
QCoro::Task<void> removeLogged(std::shared_ptr<State> state, QString key) {
    auto result = co_await state->secureStore->remove(key, state->timing.secureWrite);
    if (auto problem = writeProblem(result)) logTagged(kTag) << "could not delete" << key + QStringLiteral(":") << *problem;
}

// Returns a full, linked pair or throws; nothing is ever generated. A cached pair skips the link
// test, since it was cached only after that test or by an import that set the mark.
QCoro::Task<EcKeyPair> loadKeyPair(std::shared_ptr<State> state) {
    if (state->cached) {
        // A copy: QCoro's task moves from any non-const lvalue given to
        // co_return.
        EcKeyPair cached = *state->cached;
        co_return cached;
    }
    // Taken before the first wait, so an import or reset during any wait below shows as a
    // difference at the end.
    const quint64 generation = state->generation;
    Preferences &preferences = *state->preferences;

    std::optional<QString> publicKey;
    std::optional<QString> privateKey;
    auto publicRead = co_await state->secureStore->read(kPublicKeyEntry, state->timing.secureRead);
    // A read ends in one of four ways: no result (time-out), failed, found, or answered without
    // the entry. Only a failure skips the private read; after a time-out the second entry is still
    // asked for.
    bool readFailed = publicRead && publicRead->failed();
    // Failed or silent: the keyring could not be asked at all.
    bool storeUnreachable = !publicRead || readFailed;
    if (publicRead && publicRead->found()) publicKey = nonEmpty(publicRead->value);
    if (!readFailed) {
        auto privateRead = co_await state->secureStore->read(kPrivateKeyEntry, state->timing.secureRead);
        readFailed = privateRead && privateRead->failed();
        storeUnreachable = storeUnreachable || !privateRead || readFailed;
        if (privateRead && privateRead->found()) privateKey = nonEmpty(privateRead->value);
        if (readFailed) logTagged(kTag) << "secureStorage read failed (timeout?):" << privateRead->error;
    } else {
        logTagged(kTag) << "secureStorage read failed (timeout?):" << publicRead->error;
    }

    // Tells a key the keyring returned from one taken out of the backup. The backup may be removed
    // only in the first case or after a confirmed write.
    bool privateKeyInStore = privateKey.has_value();
    if (!publicKey || !privateKey) {
        // Each half is filled on its own and the keyring's value wins: with the public key found
        // and the private one missing, only the private backup is read.
        if (!publicKey) publicKey = nonEmpty(preferences.getString(kPublicKeyBackup));
        if (!privateKey) privateKey = nonEmpty(preferences.getString(kLegacyPrivateKeyBackup));
        // A failed copy into the keyring is only logged. The pair is still usable for this call,
        // and the backup stays for the next load.
        if (publicKey && privateKey) {
            auto publicWrite =
                co_await state->secureStore->write(kPublicKeyEntry, *publicKey, state->timing.secureWrite);
            auto problem = writeProblem(publicWrite);
            if (!problem) {
                auto privateWrite =
                    co_await state->secureStore->write(kPrivateKeyEntry, *privateKey, state->timing.secureWrite);
                problem = writeProblem(privateWrite);
                // A write that timed out leaves this false, so the backup is kept until a load
                // finds the key in the keyring itself.
                privateKeyInStore = !problem;
            }
            if (problem) logTagged(kTag) << "SharedPreferences backup read failed:" << *problem;
        }
    }
    // The private key lives in the secure store only; an old backup of it
    // goes as soon as the store holds it.
    if (privateKeyInStore && preferences.contains(kLegacyPrivateKeyBackup)) {
        preferences.remove(kLegacyPrivateKeyBackup);
        auto saved = co_await state->preferences->flush();
        if (!saved) logTagged(kTag) << "SharedPreferences backup read failed:" << kNotSaved;
    }

    if (!publicKey || !privateKey) {
        const auto phone = preferences.getString(kPhone);
        const bool signedIn = phone && !phone->isEmpty();
        if (signedIn)
            logTagged(kTag) << "ERROR: Identity key missing on logged-in device!";
        else
            logTagged(kTag) << "Desktop has no linked identity yet -- waiting for the QR link.";
        // Must come before the signed-in case. A silent keyring does not show that the keys are
        // gone, and the other message would send the user to sign out and link again when
        // unlocking the keyring may be enough.
        if (storeUnreachable) throw keyringUnavailable(*state);
        if (signedIn) throw keysMissing(*state);
        throw identityLost(*state);
    }
    if (!isLinkedIdentity(preferences)) {
        logTagged(kTag) << "Desktop identity is not from a QR link -- ignoring it.";
        throw identityLost(*state);
    }
    const EcKeyPair pair{*publicKey, *privateKey};
    // If the generation was 3 at the start and an import made it 4 meanwhile, this call still
    // returns what it read but leaves the cache alone.
    if (state->generation == generation) state->cached = pair;
    co_return pair;
}

// Stores a pair in a fixed order: check, keyring, preferences, cache. A pair that fails the check
// changes nothing, so the present identity stays in use.
QCoro::Task<void> importPair(std::shared_ptr<State> state, EcKeyPair pair) {
    if (!isMatchingPair(pair)) {
        logTagged(kTag) << "the identity key pair from the link is not a valid P-256 pair; not stored";
        throw invalidLinkedPair(*state);
    }
    // Done before the first wait, so a load that runs during the import cannot answer with the old
    // pair from the cache.
    const quint64 generation = ++state->generation;
    state->cached.reset();

    auto publicWrite = co_await state->secureStore->write(kPublicKeyEntry, pair.publicKey, state->timing.secureWrite);
    auto problem = writeProblem(publicWrite);
    // A refused first write left the store as it was; after a time-out or a
    // stored public key it may hold half of the new pair.
    const bool storeMayHaveChanged = !publicWrite || publicWrite->ok;
    // The private key is written only after the public one was confirmed, so a refusal of the
    // first write leaves the older pair whole.
    if (!problem) {
        auto privateWrite =
            co_await state->secureStore->write(kPrivateKeyEntry, pair.privateKey, state->timing.secureWrite);
        problem = writeProblem(privateWrite);
    }
    if (problem) {
        logTagged(kTag) << "storing the linked identity failed:" << *problem;
        // Half a pair would match the new public key with an older private
        // key; neither entry may stay.
        if (storeMayHaveChanged) {
            // A stored public key followed by a refused private one ends here with both entries
            // deleted. The device then has no pair rather than a mixed one.
            co_await removeLogged(state, kPublicKeyEntry);
            co_await removeLogged(state, kPrivateKeyEntry);
        }
        throw keyringCannotStore(*state);
    }

    Preferences &preferences = *state->preferences;
    preferences.setString(kPublicKeyBackup, pair.publicKey);
    // A leftover private backup could otherwise be joined with the new public key by a later load
    // that misses the private entry.
    preferences.remove(kLegacyPrivateKeyBackup);
    // Set only after the keyring confirmed both halves, so a failed import does not mark anything
    // as linked.
    preferences.setBool(kIdentityFromLink, true);
    auto saved = co_await state->preferences->flush();
    if (!saved) {
        logTagged(kTag) << "storing the linked identity failed:" << kNotSaved;
        throw linkedPairNotStored(*state);
    }
    // A reset or a second import during the waits has moved the generation on, and this pair must
    // then not return to the cache.
    if (state->generation == generation) state->cached = pair;
}

// Clears each place a load would read a key from, and the link mark. A step that fails is logged
// and the next one still runs. The stored phone is not touched.
QCoro::Task<void> resetPair(std::shared_ptr<State> state) {
    ++state->generation;
    state->cached.reset();
    co_await removeLogged(state, kPublicKeyEntry);
    co_await removeLogged(state, kPrivateKeyEntry);
    Preferences &preferences = *state->preferences;
    preferences.remove(kPublicKeyBackup);
    preferences.remove(kLegacyPrivateKeyBackup);
    preferences.remove(kIdentityFromLink);
    auto saved = co_await state->preferences->flush();
    if (!saved) logTagged(kTag) << "clearing key backup failed:" << kNotSaved;
}

// Once the flag is gone, hasUnverifiedKeyChange answers true until the user compares the numbers
// again.
QCoro::Task<void> clearVerifiedFlag(std::shared_ptr<State> state, QString phone) {
    co_await removeLogged(state, EncryptionKeyManager::verifiedFlagKey(phone));
}

QCoro::Task<std::optional<QString>> safetyNumber(std::shared_ptr<State> state, QString phone) {
    auto contactKey = co_await state->resolver->resolvePublicKey(phone);
    // The contact is looked up first, so an unknown contact gives none without touching the
    // keyring or raising an error about the own identity.
    if (!contactKey || contactKey->isEmpty()) co_return std::nullopt;
    auto own = co_await loadKeyPair(state);
    co_return computeSafetyNumber(own.publicKey, *contactKey);
}

// The number of this moment, or none when it cannot be made (no key of the
// contact, no own identity, a failing lookup).
QCoro::Task<std::optional<QString>> currentSafetyNumber(std::shared_ptr<State> state, QString phone) {
    try {
        // Must be awaited inside the try, or the exception would not reach the handler. Both
        // callers take none as not verified, so a failing lookup never counts as a match.
        auto number = co_await safetyNumber(state, phone);
        co_return number;
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
}

} // namespace

EncryptionKeyManager::EncryptionKeyManager(std::shared_ptr<PublicKeyResolver> resolver,
                                           std::shared_ptr<platform::SecureStorage> secureStorage,
                                           std::shared_ptr<Preferences> preferences)
    : EncryptionKeyManager(std::move(resolver), std::move(secureStorage), std::move(preferences), Timing{}) {}

EncryptionKeyManager::EncryptionKeyManager(std::shared_ptr<PublicKeyResolver> resolver,
                                           std::shared_ptr<platform::SecureStorage> secureStorage,
                                           std::shared_ptr<Preferences> preferences, Timing timing,
                                           std::shared_ptr<const LocaleSource> locale)
    : m_state(std::make_shared<State>()) {
    m_state->resolver = std::move(resolver);
    // The optional lets the state exist before the storage is wrapped. It stays filled from here
    // on, and the coroutines dereference it without a test.
    m_state->secureStore.emplace(std::move(secureStorage));
    m_state->preferences = std::move(preferences);
    m_state->timing = timing;
    m_state->locale = std::move(locale);
}

EncryptionKeyManager::~EncryptionKeyManager() = default;

const EncryptionKeyManager::Timing &EncryptionKeyManager::timing() const {
    return m_state->timing;
}

// The phone goes in exactly as given, so marking, checking and clearing must use the same spelling
// to meet the same entry.
QString EncryptionKeyManager::verifiedFlagKey(const QString &phone) {
    return QStringLiteral("key_verified_") + phone;
}

QCoro::Task<EcKeyPair> EncryptionKeyManager::getOrCreateMyKeyPair() {
    // The task receives its own copy of the pointer, so it does not refer to this object after the
    // call.
    return loadKeyPair(m_state);
}

QCoro::Task<QString> EncryptionKeyManager::getMyPublicKey() {
    // QCoro tasks start running at the call, so the copy is made while the manager still exists;
    // after a wait only the copy is used.
    auto state = m_state;
    auto pair = co_await loadKeyPair(state);
    co_return pair.publicKey;
}

QCoro::Task<QString> EncryptionKeyManager::getMyPrivateKey() {
    auto state = m_state;
    auto pair = co_await loadKeyPair(state);
    co_return pair.privateKey;
}

QCoro::Task<void> EncryptionKeyManager::importKeyPair(EcKeyPair pair) {
    return importPair(m_state, std::move(pair));
}

QCoro::Task<void> EncryptionKeyManager::resetMyKeyPair() {
    return resetPair(m_state);
}

QCoro::Task<bool> EncryptionKeyManager::markKeyVerified(QString phone, QString shownSafetyNumber) {
    auto state = m_state;
    auto current = co_await currentSafetyNumber(state, phone);
    // The number is computed again because the contact's key may have changed while the user was
    // comparing. If the screen showed one number and the present keys give another, nothing is
    // stored.
    if (!current || *current != shownSafetyNumber) {
        logTagged(kTag) << "not marked verified: the key is not the one that was compared";
        co_return false;
    }
    // Storing the number instead of a plain yes ties the flag to both keys: a change of either
    // gives another number, and the flag stops matching.
    auto written = co_await state->secureStore->write(verifiedFlagKey(phone), *current, state->timing.secureWrite);
    if (auto problem = writeProblem(written)) {
        logTagged(kTag) << "could not store the verified flag:" << *problem;
        co_return false;
    }
    co_return true;
}

QCoro::Task<bool> EncryptionKeyManager::hasUnverifiedKeyChange(QString phone) {
    auto state = m_state;
    auto flag = co_await state->secureStore->read(verifiedFlagKey(phone), state->timing.verifiedFlagRead);
    // Only a flag the store actually returned counts; a slow or failing store
    // must not vouch for a key.
    if (!flag || !flag->found() || flag->value.isEmpty()) co_return true;
    const QString verified = flag->value;
    auto current = co_await currentSafetyNumber(state, phone);
    // A flag equal to the present number gives false. A different number, or none because the
    // lookup failed, gives true.
    co_return !current || *current != verified;
}

QCoro::Task<void> EncryptionKeyManager::forgetContact(QString phone) {
    auto state = m_state;
    co_await removeLogged(state, kLegacyContactKeyPrefix + phone);
    co_await removeLogged(state, verifiedFlagKey(phone));
}

void EncryptionKeyManager::invalidateCacheFor(const QString &phone) {
    // Nobody awaits this task, so it owns its state and its copy of the phone, and a failed delete
    // shows only in the log.
    detach(clearVerifiedFlag(m_state, phone), kTag);
}

QCoro::Task<void> EncryptionKeyManager::identityKeyChanged(QString phone) {
    return clearVerifiedFlag(m_state, std::move(phone));
}

QCoro::Task<std::optional<QString>> EncryptionKeyManager::safetyNumberFor(QString phone) {
    // Unlike the verification methods, this lets a failed lookup or a missing own identity reach
    // the caller as an exception.
    return safetyNumber(m_state, std::move(phone));
}

} // namespace velorin
