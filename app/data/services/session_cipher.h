#pragma once

#include "core/crypto/incoming_session_cipher.h"
#include "core/crypto/session_address.h"
#include "core/crypto/session_update.h"
#include "core/utils/clock.h"
#include "core/utils/keyed_serial_executor.h"

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>
#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace velorin {

class IdentityKeys;
class PrekeyDirectory;
class PublicKeyResolver;
class RatchetSessionStore;
struct InitialMessageHeader;
struct SessionEnvelope;

// One content key sealed for every receiving device: address text to
// envelope text, in the order the devices were sealed for.
struct SealedContentKey {
    std::vector<std::pair<QString, QString>> entries;

    bool isEmpty() const { return entries.empty(); }
    qsizetype size() const { return static_cast<qsizetype>(entries.size()); }
    std::optional<QString> envelopeFor(const QString &address) const;
    // The "contentKeys" object of a message.
    nlohmann::ordered_json toJson() const;
};

// The end-to-end protocol as the rest of the program sees it: seals a
// message's content key for every device of the recipients and of the own
// account, opens the copy sealed for this device, accepts sessions that
// peers start, and drops a session that can no longer decrypt so the next
// message starts a new one. Sessions are bound to the account's identity
// key: a bundle or initial header whose identity key differs from the one
// known for that phone is refused and counts as a key change.
class SessionCipher : public IncomingSessionCipher {
public:
    using DeviceIdSource = std::function<std::optional<QString>()>;
    using PhoneSource = std::function<QString()>;
    // The base64 content key already stored with a message, or none.
    using StoredContentKeyLookup = std::function<QCoro::Task<std::optional<QString>>(QString messageId)>;

    struct Timing {
        // A session that keeps failing is dropped at most once per interval.
        std::chrono::milliseconds healingInterval{300000};
        std::shared_ptr<const Clock> clock = Clock::system();
    };

    struct Dependencies {
        std::shared_ptr<PrekeyDirectory> directory;
        std::shared_ptr<IdentityKeys> identityKeys;
        std::shared_ptr<PublicKeyResolver> publicKeys;
        DeviceIdSource deviceId;
        PhoneSource ownPhone;
        std::shared_ptr<RatchetSessionStore> store;
        StoredContentKeyLookup storedContentKey;
    };

    explicit SessionCipher(Dependencies dependencies);
    SessionCipher(Dependencies dependencies, Timing timing);
    ~SessionCipher() override;

    // This device: the own phone and device id, or none before both are set.
    std::optional<SessionAddress> myAddress() const override;

    // Never fails: a device that cannot be sealed for gets no copy.
    QCoro::Task<SealedContentKey> sealContentKey(QByteArray contentKey, QStringList recipientPhones);
    // `sealed` maps address texts to envelope texts. The key is none when
    // nothing was sealed for this device; raises `CryptoException` when its
    // copy does not open. Nothing is saved: the session state the opening
    // produced comes back on top of `basis` (the state earlier opens of the
    // same messages left pending), for the caller to write with the message.
    QCoro::Task<OpenedContentKey> openContentKey(QMap<QString, QString> sealed, QString messageId,
                                                 QString senderPhone, SessionUpdate basis) override;
    QCoro::Task<OpenedContentKey> openSingleContentKey(QString messageId, QString sealed, QString senderPhone,
                                                       SessionUpdate basis);

    // What a comparison of a presented identity key with the known one found.
    enum class IdentityCheck { firstKey, sameKey, changedKey, unreadable };

    // A key that the server's profile names for a contact, held to the same
    // rule as the keys of sessions: remembered when none is known; a
    // different one is a key change (the verified flag clears) and the known
    // key stays. The own account's key is never taken from anywhere else.
    QCoro::Task<IdentityCheck> checkProfileKey(QString phone, QString key);

    QCoro::Task<void> forgetSessionsWith(QString phone) override;
    // Every session and every own prekey: after logout and a device link.
    QCoro::Task<void> forgetEverything();

private:
    QCoro::Task<SealedContentKey> sealForAll(QByteArray contentKey, QStringList recipientPhones);
    QCoro::Task<OpenedContentKey> openMine(QMap<QString, QString> sealed, QString messageId, QString senderPhone,
                                           SessionUpdate basis);
    QCoro::Task<OpenedContentKey> openSingle(QString messageId, QString sealed, QString senderPhone,
                                             SessionUpdate basis);
    QCoro::Task<void> sealForAllDevicesOf(QString phone, QByteArray contentKey, SessionAddress me,
                                          SealedContentKey *result);
    QCoro::Task<QList<SessionAddress>> targetsFor(QString phone, SessionAddress me);
    QCoro::Task<std::optional<QString>> sealFor(SessionAddress address, QByteArray contentKey, QString ownDeviceId);
    QCoro::Task<std::optional<QByteArray>> alreadyOpened(QString messageId);
    QCoro::Task<OpenedContentKey> openRatcheted(QString envelopeText, QString senderPhone, SessionUpdate basis);
    QCoro::Task<OpenedContentKey> acceptSession(SessionAddress address, SessionEnvelope envelope,
                                                SessionUpdate basis);
    QCoro::Task<void> bindIdentity(QString phone, QString presentedKey, QString ownPublicKey);
    // One step per phone with every other check of it.
    QCoro::Task<IdentityCheck> checkSerially(QString phone, QString presentedKey);
    QCoro::Task<IdentityCheck> checkAndRemember(QString phone, QString presentedKey);
    QCoro::Task<void> healAfterFailure(SessionAddress address, std::exception_ptr failure);

    Dependencies m_deps;
    Timing m_timing;
    // When each address's session was last dropped, in ms since the epoch.
    QHash<QString, qint64> m_lastReset;
    // Checking a phone's identity key and remembering a first one are one
    // step, so two first keys cannot both be taken.
    KeyedSerialExecutor m_identityChecks;
};

} // namespace velorin
