/*
 * Decides when this device's prekeys must be renewed or refilled, creates and stores them, and
 * hands the public halves to the publisher. Both entry points, ensurePublished and
 * onCountReported, lead to publishBatch and share m_busy, so a call that arrives while another is
 * suspended returns at once. Within a batch the order is fixed: reserve the id range in the
 * preferences, store the private halves, then publish. A failure on the way ends in the log.
 */
#include "data/services/prekey_service.h"

#include "core/crypto/crypto_utils.h"
#include "core/crypto/identity_keys.h"
#include "core/crypto/prekey_publisher.h"
#include "core/crypto/prekey_records.h"
#include "core/crypto/x3dh.h"
#include "core/utils/app_exception.h"
#include "core/utils/failure_description.h"
#include "core/utils/log.h"
#include "core/utils/preferences.h"
#include "data/local/daos/crypto_session_dao.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace velorin {

namespace {

constexpr const char *kTag = "[Velorin prekeys]";

// Clears the busy flag however the publication ends.
class BusyScope {
public:
    // The destructor clears the flag without looking at its earlier value, so a caller must test
    // the flag before opening a scope.
    explicit BusyScope(bool &busy) : m_busy(busy) { m_busy = true; }
    ~BusyScope() { m_busy = false; }
    // A copy would clear the flag at its own end, while the publication still runs.
    BusyScope(const BusyScope &) = delete;
    BusyScope &operator=(const BusyScope &) = delete;

private:
    bool &m_busy;
};

} // namespace

PrekeyService::PrekeyService(CryptoSessionDao &dao, std::shared_ptr<IdentityKeys> identityKeys,
                             std::shared_ptr<PrekeyPublisher> publisher, std::shared_ptr<Preferences> preferences)
    : PrekeyService(dao, std::move(identityKeys), std::move(publisher), std::move(preferences), Timing{}) {}

PrekeyService::PrekeyService(CryptoSessionDao &dao, std::shared_ptr<IdentityKeys> identityKeys,
                             std::shared_ptr<PrekeyPublisher> publisher, std::shared_ptr<Preferences> preferences,
                             Timing timing)
    : m_dao(dao),
      m_identityKeys(std::move(identityKeys)),
      m_publisher(std::move(publisher)),
      m_preferences(std::move(preferences)),
      m_timing(timing) {}

PrekeyService::~PrekeyService() = default;

QCoro::Task<void> PrekeyService::ensurePublished() {
    // Nothing suspends between this test and the scope below, so two calls on one thread cannot
    // both get past it.
    if (m_busy || !m_publisher->canPublish()) co_return;
    BusyScope busy(m_busy);
    std::exception_ptr failure;
    try {
        auto renewed = co_await ensureSignedPrekey();
        auto highestOneTimeId = co_await m_dao.highestOneTimePrekeyId();
        // A new signed prekey goes out with a full batch even if one-time prekeys are left. An id
        // of 0 or less counts as none stored. Otherwise only the count is requested, and the
        // top-up decision stays with onCountReported.
        if (renewed || highestOneTimeId <= 0) {
            co_await publishBatch(renewed);
        } else {
            m_publisher->requestPrekeyCount();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) logTagged(kTag) << "publication failed:" << describeFailure(failure);
}

QCoro::Task<void> PrekeyService::onCountReported(qint64 remaining) {
    // A count of 20 starts a batch, 21 does not.
    if (remaining > kTopUpThreshold || m_busy || !m_publisher->canPublish()) co_return;
    BusyScope busy(m_busy);
    std::exception_ptr failure;
    try {
        co_await publishBatch(std::nullopt);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) logTagged(kTag) << "top-up failed:" << describeFailure(failure);
}

QCoro::Task<std::optional<SignedPrekey>> PrekeyService::ensureSignedPrekey() {
    auto current = co_await m_dao.currentSignedPrekey();
    // With the default lifetime of 30 days, a key aged exactly 2,592,000,000 ms is already
    // renewed. None means that the stored key is still current, not that something failed.
    if (current && m_timing.clock->nowMs() - current->createdAt < m_timing.signedPrekeyLifetime.count())
        co_return std::nullopt;
    auto identity = co_await m_identityKeys->getOrCreateMyKeyPair();
    const qint64 keyId = current ? current->keyId + 1 : 1;
    SignedPrekey signedPrekey = X3dh::generateSignedPrekey(identity.privateKey, keyId);
    QList<LocalPrekeyEntryCompanion> rows{LocalPrekeyEntryCompanion::insert(
        QString::fromLatin1(CryptoSessionDao::kSignedKind), keyId, signedPrekey.keyPair.publicKey,
        signedPrekey.keyPair.privateKey, m_timing.clock->nowMs(), std::optional<QString>(signedPrekey.signature))};
    // Stored before it is returned, so the private half exists before publishBatch can send the
    // public one.
    co_await m_dao.storePrekeys(rows);
    co_return signedPrekey;
}

QCoro::Task<void> PrekeyService::publishBatch(std::optional<SignedPrekey> signedPrekey) {
    const qint64 highestStored = co_await m_dao.highestOneTimePrekeyId();
    const qint64 highestIssued = m_preferences->getInt(QString::fromLatin1(kIssuedOneTimeIdKey)).value_or(0);
    // Takes the higher of both marks: with 140 stored and 200 issued, the batch runs from 201 to
    // 300.
    const qint64 firstId = std::max(highestStored, highestIssued) + 1;
    const qint64 lastId = firstId + kBatchSize - 1;
    // Counted as issued before any of them exists: a key id that reached
    // the server once must never name another key.
    m_preferences->setInt(QString::fromLatin1(kIssuedOneTimeIdKey), lastId);
    auto saved = co_await m_preferences->flush();
    // Going on would hand out ids that a restart no longer knows as issued. A failure after this
    // point only leaves a gap in the numbering.
    if (!saved) throw AppException(QStringLiteral("the issued prekey ids could not be saved"));

    const qint64 now = m_timing.clock->nowMs();
    QList<LocalPrekeyEntryCompanion> rows;
    std::vector<nlohmann::ordered_json> publicForms;
    rows.reserve(kBatchSize);
    publicForms.reserve(kBatchSize);
    for (qint64 keyId = firstId; keyId <= lastId; ++keyId) {
        const EcKeyPair pair = CryptoUtils::generateKeyPair();
        rows.append(LocalPrekeyEntryCompanion::insert(QString::fromLatin1(CryptoSessionDao::kOneTimeKind), keyId,
                                                      pair.publicKey, pair.privateKey, now));
        nlohmann::ordered_json publicForm;
        publicForm["keyId"] = keyId;
        publicForm["publicKey"] = pair.publicKey.toStdString();
        publicForms.push_back(std::move(publicForm));
    }
    // Must come before publishing: a peer may use a public key as soon as the server has it, and
    // this device then needs the private half.
    co_await m_dao.storePrekeys(rows);

    // Without a new signed prekey the stored one goes along, including one left by an earlier
    // attempt that failed before publishing.
    if (!signedPrekey) {
        auto current = co_await republishableSignedPrekey();
        signedPrekey = std::move(current);
    }
    std::optional<nlohmann::ordered_json> signedForm;
    if (signedPrekey) signedForm = signedPrekey->toPublicJson();
    m_publisher->publishPrekeys(publicForms, signedForm);
}

QCoro::Task<std::optional<SignedPrekey>> PrekeyService::republishableSignedPrekey() {
    auto current = co_await m_dao.currentSignedPrekey();
    // A row without a signature cannot be published, so the batch then carries one-time prekeys
    // alone.
    if (!current || !current->signature) co_return std::nullopt;
    co_return SignedPrekey{current->keyId, EcKeyPair{current->publicKey, current->privateKey}, *current->signature};
}

} // namespace velorin
