/*
 * Checks when PrekeyService publishes prekeys, under which ids, and what it keeps in the local
 * database. A SessionDevice supplies the service, and an in-memory directory records the
 * publications and the requests for the remaining count. ensurePublished() publishes when there is
 * no current signed prekey and otherwise asks for the count, while onCountReported() adds a batch
 * when few keys are left. The database and the preferences lie in the temporary directory and
 * outlive the device, so restart() can show what survives a new start of the program.
 */
#include "core/crypto/crypto_utils.h"
#include "data/local/app_database.h"
#include "data/local/daos/crypto_session_dao.h"
#include "data/local/ratchet_session_store.h"
#include "data/services/offline_prekey_directory.h"
#include "data/services/prekey_service.h"
#include "support/fakes/fake_identity_keys.h"
#include "support/fakes/manual_clock.h"
#include "support/log_capture.h"
#include "support/session_device.h"
#include "support/temp_dir.h"
#include "support/wait_for.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <numeric>

namespace velorin {
namespace {

using Json = nlohmann::ordered_json;

// In milliseconds, 86,400,000. The 64-bit type matters once it is multiplied: thirty days are
// 2,592,000,000, more than a signed 32-bit integer holds.
constexpr qint64 kDay = 24LL * 60 * 60 * 1000;

// Keeps the order of the publication, so comparing with range() also checks that the ids went out
// ascending and without gaps.
std::vector<qint64> idsOf(const std::vector<Json> &oneTimePrekeys) {
    std::vector<qint64> ids;
    for (const auto &key : oneTimePrekeys) ids.push_back(key.at("keyId").get<qint64>());
    return ids;
}

// Both ends are included: range(101, 200) has 200 - 101 + 1 = 100 ids. The last id must not lie
// more than one below the first, or the negative size would turn into a huge one.
std::vector<qint64> range(qint64 first, qint64 last) {
    std::vector<qint64> ids(static_cast<size_t>(last - first + 1));
    std::iota(ids.begin(), ids.end(), first);
    return ids;
}

class PrekeyServiceTest : public test::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        restart();
    }
    void TearDown() override {
        device.reset();
    }

    // The program started again over the same database and preferences.
    void restart() {
        // The old device has to be gone before the new one opens the same files. The assignment
        // below would otherwise build the new one first and destroy the old one afterwards.
        device.reset();
        // The directory is new as well, so after a restart the service can learn used ids from the
        // database and the preferences, not from earlier publications.
        directory = std::make_shared<test::InMemoryPrekeyDirectory>();
        device = std::make_unique<test::SessionDevice>(test::SessionDevice::Options{
            tempPath(QStringLiteral("db.sqlite")), tempPath(QStringLiteral("prefs.json")), QStringLiteral("420700"),
            QStringLiteral("desk"), identity, directory, SessionCipher::Timing{.clock = clock}});
    }

    PrekeyService &service() { return device->prekeys(); }
    test::InMemoryPrekeyDirectory::Publisher &publisher() { return device->publisher(); }
    CryptoSessionDao &dao() { return device->database().cryptoSessionDao(); }
    // Needs at least one publication. The reference points into the recorded list, so a value that
    // must outlast the next publication is copied, as firstSigned is below.
    const test::InMemoryPrekeyDirectory::Publication &lastPublication() { return publisher().publications.back(); }

    std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>(1'700'000'000'000);
    // Stays the same over restart(), so the restarted device still belongs to the same account.
    const EcKeyPair identity = CryptoUtils::generateKeyPair();
    std::shared_ptr<test::InMemoryPrekeyDirectory> directory;
    std::unique_ptr<test::SessionDevice> device;
};

TEST_F(PrekeyServiceTest, AFreshInstallPublishesSignedPrekeyOneAndAHundredOneTimeKeys) {
    test::waitFor(service().ensurePublished());
    ASSERT_EQ(publisher().publications.size(), 1u);
    const auto &publication = lastPublication();
    EXPECT_EQ(idsOf(publication.oneTimePrekeys), range(1, 100));
    ASSERT_TRUE(publication.signedPrekey.has_value());
    const Json &signedForm = *publication.signedPrekey;

    // The JSON type keeps the members in the order they were inserted, so this checks the order of
    // the published form as well as its names.
    std::vector<std::string> keys;
    for (const auto &[key, value] : signedForm.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"keyId", "publicKey", "signature"}));
    EXPECT_EQ(publication.oneTimePrekeys.front().dump().find("{\"keyId\":1,\"publicKey\":\""), 0u);
    EXPECT_EQ(signedForm.at("keyId").get<qint64>(), 1);
    const QString signedPublic = QString::fromStdString(signedForm.at("publicKey").get<std::string>());
    // The signature covers the signed prekey's public key and is checked with the account's
    // identity key, as a peer would do it.
    EXPECT_TRUE(CryptoUtils::verifySignature(signedPublic, identity.publicKey,
                                             QString::fromStdString(signedForm.at("signature").get<std::string>())));

    // The private halves stay here, under the ids that went out.
    const auto storedSigned = test::waitFor(device->store().ownSignedPrekey(1));
    ASSERT_TRUE(storedSigned.has_value());
    EXPECT_EQ(storedSigned->publicKey, signedPublic);
    const auto stored42 = test::waitFor(device->store().ownOneTimePrekey(42));
    ASSERT_TRUE(stored42.has_value());
    // Ids start at 1 and the list at 0, so id 42 is at index 41.
    EXPECT_EQ(stored42->publicKey.toStdString(), publication.oneTimePrekeys[41].at("publicKey").get<std::string>());
    EXPECT_EQ(test::waitFor(dao().highestOneTimePrekeyId()), 100);

    // With a fresh signed prekey and keys in stock, the next open only asks.
    test::waitFor(service().ensurePublished());
    EXPECT_EQ(publisher().publications.size(), 1u);
    // One request over both calls: the first call published without asking for the count.
    EXPECT_EQ(publisher().countRequests, 1);
}

TEST_F(PrekeyServiceTest, TwentyOrFewerLeftOnTheServerBringsAnotherBatch) {
    test::waitFor(service().ensurePublished());
    const Json firstSigned = *lastPublication().signedPrekey;

    // 21 is the lowest count that leaves the stock alone; 20 already brings the next batch.
    test::waitFor(service().onCountReported(21));
    EXPECT_EQ(publisher().publications.size(), 1u);
    test::waitFor(service().onCountReported(20));
    ASSERT_EQ(publisher().publications.size(), 2u);
    EXPECT_EQ(idsOf(lastPublication().oneTimePrekeys), range(101, 200));
    EXPECT_EQ(lastPublication().signedPrekey, firstSigned) << "the current signed prekey goes along again";

    // Without a connection even a count of 0 publishes nothing, and ensurePublished() does not ask
    // for the count either.
    publisher().connected = false;
    test::waitFor(service().onCountReported(0));
    test::waitFor(service().ensurePublished());
    EXPECT_EQ(publisher().publications.size(), 2u);
    EXPECT_EQ(publisher().countRequests, 0);
}

TEST_F(PrekeyServiceTest, TheSignedPrekeyIsRenewedAfterThirtyDaysAndTheOldOneKept) {
    test::waitFor(service().ensurePublished());
    // One hour short of the limit: 2,592,000,000 - 3,600,000 = 2,588,400,000 milliseconds.
    clock->advance(30 * kDay - 60 * 60 * 1000);
    test::waitFor(service().ensurePublished());
    EXPECT_EQ(publisher().publications.size(), 1u) << "29 days and 23 hours: still current";

    // The age is now exactly thirty days, which already counts as due. The renewal also brings a
    // fresh batch of one-time keys.
    clock->advance(60 * 60 * 1000);
    test::waitFor(service().ensurePublished());
    ASSERT_EQ(publisher().publications.size(), 2u);
    EXPECT_EQ(lastPublication().signedPrekey->at("keyId").get<qint64>(), 2);
    EXPECT_EQ(idsOf(lastPublication().oneTimePrekeys), range(101, 200));
    EXPECT_TRUE(test::waitFor(device->store().ownSignedPrekey(1)).has_value())
        << "messages sent to the old one still open";
}

TEST_F(PrekeyServiceTest, AOneTimePrekeyIdIsNeverIssuedTwice) {
    test::waitFor(service().ensurePublished());
    // Peers used up the newest ten; the highest id still stored is 90.
    for (qint64 id = 91; id <= 100; ++id) test::waitFor(dao().deleteOneTimePrekey(id));
    // Counting on from the highest stored id would hand out 91 again, so the service has to
    // remember the last issued id apart from the stored keys.
    ASSERT_EQ(test::waitFor(dao().highestOneTimePrekeyId()), 90);
    test::waitFor(service().onCountReported(5));
    EXPECT_EQ(idsOf(lastPublication().oneTimePrekeys), range(101, 200));

    // Nor after a restart, nor after every own prekey was forgotten.
    for (qint64 id = 101; id <= 200; ++id) test::waitFor(dao().deleteOneTimePrekey(id));
    restart();
    test::waitFor(service().onCountReported(0));
    EXPECT_EQ(idsOf(lastPublication().oneTimePrekeys), range(201, 300));

    // Forgetting removes the signed prekey, so the next call publishes at once. Its id starts over
    // at 1, while the one-time ids go on from 301.
    test::waitFor(device->cipher().forgetEverything());
    test::waitFor(service().ensurePublished());
    EXPECT_EQ(lastPublication().signedPrekey->at("keyId").get<qint64>(), 1);
    EXPECT_EQ(idsOf(lastPublication().oneTimePrekeys), range(301, 400));
}

TEST_F(PrekeyServiceTest, ARequestWhileOneRunsIsDropped) {
    // All three tasks exist before the first is waited for, so the later two meet a publication
    // under way. A count of 0 would otherwise bring a second batch and raise the highest id to
    // 200.
    auto first = service().ensurePublished();
    auto second = service().ensurePublished();
    auto topUp = service().onCountReported(0);
    test::waitFor(std::move(first));
    test::waitFor(std::move(second));
    test::waitFor(std::move(topUp));
    EXPECT_EQ(publisher().publications.size(), 1u);
    EXPECT_EQ(test::waitFor(dao().highestOneTimePrekeyId()), 100);
}

TEST_F(PrekeyServiceTest, WithoutALinkedIdentityNothingIsStoredOrSent) {
    device->identityKeys().pair.reset();
    test::LogCapture log;
    test::waitFor(service().ensurePublished());
    EXPECT_EQ(log.count(QStringLiteral("[Velorin prekeys] publication failed: CryptoException: Identity lost.")), 1);
    EXPECT_TRUE(publisher().publications.empty());
    EXPECT_FALSE(test::waitFor(dao().currentSignedPrekey()).has_value());
    // 0 stands for an empty table, which fits with ids that start at 1.
    EXPECT_EQ(test::waitFor(dao().highestOneTimePrekeyId()), 0);

    // The failure did not leave the service busy.
    device->identityKeys().pair = identity;
    test::waitFor(service().ensurePublished());
    EXPECT_EQ(publisher().publications.size(), 1u);
}

// The empty phone number is tried as well: it too gives an empty list and no bundle, not an
// exception.
TEST(OfflinePrekeyDirectory, KnowsNoDevicesAndNoBundles) {
    OfflinePrekeyDirectory directory;
    for (const QString &phone : {QStringLiteral("420700"), QString()}) {
        EXPECT_TRUE(test::waitFor(directory.devicesOf(phone)).isEmpty());
        EXPECT_FALSE(test::waitFor(directory.fetchBundle(phone, QStringLiteral("desk"))).has_value());
    }
}

} // namespace
} // namespace velorin
