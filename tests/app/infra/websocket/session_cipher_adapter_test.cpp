/*
 * Runs content keys through real session ciphers, from a sending device to a receiving one, and
 * opens the result with the websocket parser. The devices share one in-memory directory, in which
 * each is published when it is created. The sender seals a content key for a phone number and
 * encrypts the payloads with that key; the adapter lets the parser recover the key on the
 * receiving device. A receiver must therefore be created before the sealing.
 */
#include "infra/websocket/session_cipher_adapter.h"

#include "core/crypto/content_crypto.h"
#include "core/crypto/crypto_utils.h"
#include "data/local/ratchet_session_store.h"
#include "data/services/session_cipher.h"
#include "infra/websocket/websocket_message_parser.h"
#include "support/session_device.h"
#include "support/temp_dir.h"
#include "support/wait_for.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace velorin {
namespace {

using Json = nlohmann::ordered_json;

const QString kPeer = QStringLiteral("420700111");
const QString kDesk = QStringLiteral("420600222");

// A peer's phone seals a message for the desktop's account; the desktop opens
// it through the parser as it arrives over the socket.
class SessionCipherAdapterTest : public test::TempDirTest {
protected:
    // Builds and publishes a device whose files are named after phone and device id, so two
    // devices of one account do not share storage. The returned reference stays valid when more
    // are added, because the vector moves the owning pointers and not the devices.
    test::SessionDevice &device(const QString &phone, const QString &deviceId, const EcKeyPair &identity) {
        const QString name = phone + QLatin1Char('_') + deviceId;
        test::SessionDevice::Options options{tempPath(name + QStringLiteral(".sqlite")),
                                             tempPath(name + QStringLiteral(".json")),
                                             phone,
                                             deviceId,
                                             identity,
                                             directory,
                                             {}};
        devices.push_back(std::make_unique<test::SessionDevice>(std::move(options)));
        devices.back()->publish();
        return *devices.back();
    }

    // The pointer is built with an empty owner: it counts no references and deletes nothing, so
    // the adapter must not be used after its device is gone.
    static std::shared_ptr<SessionCipherAdapter> adapterOf(test::SessionDevice &device) {
        // The device owns its cipher; the adapter only borrows it here.
        return std::make_shared<SessionCipherAdapter>(std::shared_ptr<SessionCipher>(std::shared_ptr<void>(), &device.cipher()));
    }

    // The account's own number is passed with a leading plus while the frames write numbers
    // without one, so the parser has to cope with both forms.
    ParsedIncomingMessage parseOn(test::SessionDevice &device, Json frame) {
        return test::waitFor(WebSocketMessageParser::parseIncomingMessage(std::move(frame), QStringLiteral("+") + kDesk,
                                                                          adapterOf(device)));
    }

    // Declared before the devices, so it is destroyed after them.
    std::shared_ptr<test::InMemoryPrekeyDirectory> directory = std::make_shared<test::InMemoryPrekeyDirectory>();
    std::vector<std::unique_ptr<test::SessionDevice>> devices;
    // One identity per account, not per device: the desk and the laptop below are built from the
    // same key pair.
    const EcKeyPair peerIdentity = CryptoUtils::generateKeyPair();
    const EcKeyPair deskIdentity = CryptoUtils::generateKeyPair();
};

TEST_F(SessionCipherAdapterTest, AMessageSealedByAPeerOpensWithEveryPayload) {
    auto &phone = device(kPeer, QStringLiteral("p1"), peerIdentity);
    auto &desk = device(kDesk, QStringLiteral("desk"), deskIdentity);
    EXPECT_EQ(adapterOf(desk)->myAddress(), QStringLiteral("420600222.desk"));

    const QByteArray key = CryptoUtils::generateContentKey();
    // Only the content key goes through the session cipher, addressed to a phone number; the
    // payloads are encrypted with the key itself.
    const auto sealed = test::waitFor(phone.cipher().sealContentKey(key, {kDesk}));
    const PollData poll{QStringLiteral("Lunch?"), {PollOption{QStringLiteral("o1"), QStringLiteral("Pizza"), {}}}, false,
                        false};
    const EventData event{QStringLiteral("Party"), {QDateTime::fromMSecsSinceEpoch(1700000000000)}};
    const LocationData location{50.08, 14.42, QStringLiteral("Praha")};
    // The poll is sealed into a JSON object of its own, whereas the event and the location are
    // dumped to text and encrypted whole, so the parser has to open two different shapes.
    const Json frame = {{"from", kPeer.toStdString()},
                        {"to", kDesk.toStdString()},
                        {"messageId", "m1"},
                        {"text", CryptoUtils::encrypt(QStringLiteral("hello desk"), key).toStdString()},
                        {"pollData", ContentCrypto::sealPoll(poll, key).toJson()},
                        {"eventData", CryptoUtils::encrypt(QString::fromStdString(event.toJson().dump()), key).toStdString()},
                        {"locationData", CryptoUtils::encrypt(QString::fromStdString(location.toJson().dump()), key).toStdString()},
                        {"reactions", {{kPeer.toStdString(), CryptoUtils::encrypt(QStringLiteral("👍"), key).toStdString()}}},
                        {"isEncrypted", true},
                        {"contentKeys", sealed.toJson()}};

    const auto parsed = parseOn(desk, frame);
    EXPECT_EQ(parsed.text, QStringLiteral("hello desk"));
    EXPECT_EQ(parsed.groupContentKey, QString::fromLatin1(key.toBase64()));
    // In a chat between two people the room is named after the sender, as the receiving side sees
    // it.
    EXPECT_EQ(parsed.roomId, kPeer);
    EXPECT_EQ(parsed.pollData, poll);
    EXPECT_EQ(parsed.eventData, event);
    EXPECT_EQ(parsed.locationData, location);
    EXPECT_EQ(parsed.reactions, (ReactionsMap{{kPeer, QStringLiteral("👍")}}));

    // The phone's copy of the same message is not this device's: nothing opens.
    auto &otherDesk = device(kDesk, QStringLiteral("laptop"), deskIdentity);
    // The laptop has the same phone number and identity as the desk, but it was created after the
    // sealing, so the frame carries no copy of the key for it. Parsing still succeeds, with a
    // placeholder text and no content key.
    const auto elsewhere = parseOn(otherDesk, frame);
    EXPECT_EQ(elsewhere.text, QStringLiteral("[Cannot decrypt message]"));
    EXPECT_FALSE(elsewhere.groupContentKey);
}

TEST_F(SessionCipherAdapterTest, ForgettingAPeerDropsItsSessions) {
    auto &phone = device(kPeer, QStringLiteral("p1"), peerIdentity);
    auto &desk = device(kDesk, QStringLiteral("desk"), deskIdentity);
    const auto sealed = test::waitFor(phone.cipher().sealContentKey(CryptoUtils::generateContentKey(), {kDesk}));
    // Opening the sealed key is what creates the session on the desk. The frame has no text at
    // all, and the key is still recovered from it.
    EXPECT_TRUE(parseOn(desk, {{"from", kPeer.toStdString()}, {"contentKeys", sealed.toJson()}}).groupContentKey);
    // Makes sure that there is a session to forget; otherwise the empty list at the end would
    // prove nothing.
    ASSERT_EQ(test::waitFor(desk.store().knownDevicesOf(kPeer)).size(), 1);

    // This is a new adapter, not the one that parsed the frame: the sessions live in the device's
    // store, so dropping them works through either.
    test::waitFor(adapterOf(desk)->forgetSessionsWith(kPeer));
    EXPECT_TRUE(test::waitFor(desk.store().knownDevicesOf(kPeer)).isEmpty());
}

} // namespace
} // namespace velorin
