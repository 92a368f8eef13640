#pragma once

#include "core/utils/clock.h"

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

namespace velorin {

class CryptoSessionDao;
class IdentityKeys;
class Preferences;
class PrekeyPublisher;
struct SignedPrekey;

// Keeps this device's published prekeys in stock: one signed prekey, renewed
// when it gets old, and one-time prekeys in batches, topped up when the
// server runs low. Private halves stay in the database, where the session
// cipher finds them. A one-time prekey id is never issued twice: the highest
// id ever issued is kept in the preferences, since the rows of used keys are
// deleted.
class PrekeyService {
public:
    static constexpr int kBatchSize = 100;
    static constexpr qint64 kTopUpThreshold = 20;
    static constexpr const char *kIssuedOneTimeIdKey = "prekeys_highest_issued_onetime_id";

    struct Timing {
        std::chrono::milliseconds signedPrekeyLifetime{std::chrono::hours(24 * 30)};
        std::shared_ptr<const Clock> clock = Clock::system();
    };

    PrekeyService(CryptoSessionDao &dao, std::shared_ptr<IdentityKeys> identityKeys,
                  std::shared_ptr<PrekeyPublisher> publisher, std::shared_ptr<Preferences> preferences);
    PrekeyService(CryptoSessionDao &dao, std::shared_ptr<IdentityKeys> identityKeys,
                  std::shared_ptr<PrekeyPublisher> publisher, std::shared_ptr<Preferences> preferences,
                  Timing timing);
    ~PrekeyService();

    // Makes sure a current signed prekey exists and the server has one-time
    // prekeys. Does nothing while another publication runs or without a
    // usable socket; never fails.
    QCoro::Task<void> ensurePublished();
    // The server's count of this device's one-time prekeys; 20 or fewer
    // brings another batch. Never fails.
    QCoro::Task<void> onCountReported(qint64 remaining);

private:
    QCoro::Task<std::optional<SignedPrekey>> ensureSignedPrekey();
    QCoro::Task<void> publishBatch(std::optional<SignedPrekey> signedPrekey);
    QCoro::Task<std::optional<SignedPrekey>> republishableSignedPrekey();

    CryptoSessionDao &m_dao;
    std::shared_ptr<IdentityKeys> m_identityKeys;
    std::shared_ptr<PrekeyPublisher> m_publisher;
    std::shared_ptr<Preferences> m_preferences;
    Timing m_timing;
    bool m_busy = false;
};

} // namespace velorin
