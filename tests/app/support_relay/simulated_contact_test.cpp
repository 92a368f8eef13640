/*
 * Runs one user's device and two scripted contacts against a relay in the same process, and checks
 * what the contacts answer and what they report. The fixture registers the user and then the
 * contacts; frames handed to a device's `onOtherFrame` go on to its contact's `take`. Answers
 * travel back over the relay as "message" frames to the user's device, while the contacts' reports
 * collect in the shared list `told`. The answers are counted from the start of a test, so a later
 * answer has to be asked for by a higher number than the ones before it.
 */
#include "core/crypto/crypto_utils.h"
#include "data/services/session_cipher.h"
#include "infra/websocket/websocket_outgoing_api.h"
#include "support/device/simulated_contact.h"
#include "support/device/simulated_device.h"
#include "support/relay/relay_server.h"
#include "support/wait_for.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace velorin::test {
namespace {

const QString kUser = QStringLiteral("100");
const QString kPetra = QStringLiteral("201");
const QString kMarek = QStringLiteral("202");
const QString kGroup = QStringLiteral("group_team");
const QString kAnswer = QStringLiteral("Got it, thanks!");

// The user's device and two contacts of the user, each with its phone on
// the relay, who answer at once; what the contacts tell is kept.
class SimulatedContactTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(relay.listen());
        relay.setGroup(kGroup, QStringLiteral("Team"), {kUser, kPetra, kMarek});
        user = registered(kUser, QStringLiteral("desktop"), {kPetra, kMarek});
        for (const auto &phone : {kPetra, kMarek}) {
            auto device = registered(phone, QStringLiteral("phone-1"), {kUser});
            // The contact works on the device by reference. Both objects live on the heap, so
            // moving their pointers into the vectors below leaves that reference and the raw
            // pointer in `onOtherFrame` pointing at the right objects.
            auto contact = std::make_unique<SimulatedContact>(
                *device, SimulatedContact::Options{.userPhone = kUser,
                                                   .answerDelay = std::chrono::milliseconds(0),
                                                   .tell = [this](const QString &line) { told.append(line); }});
            device->onOtherFrame = [contact = contact.get()](const RelayJson &frame) { contact->take(frame); };
            contactDevices.push_back(std::move(device));
            contacts.push_back(std::move(contact));
        }
    }

    // A failed registration or upload is recorded with EXPECT and the device is returned all the
    // same, because ASSERT cannot be used in a function that returns a value.
    std::unique_ptr<SimulatedDevice> registered(const QString &phone, const QString &deviceId, const QStringList &others) {
        auto device = std::make_unique<SimulatedDevice>(relay.url(), phone, deviceId, CryptoUtils::generateKeyPair(),
                                                        folder.path());
        EXPECT_TRUE(device->registerDevice(others));
        EXPECT_TRUE(device->publishPrekeys());
        return device;
    }

    // The `count`th message to reach the user's device, with its text opened.
    std::optional<std::pair<RelayJson, QString>> messageToUser(int count) {
        if (!user->client().waitFor(QStringLiteral("message"), count)) return std::nullopt;
        // `count` starts at 1 and the list at 0, so the first message is read from index 0. The
        // wait above makes sure that the index exists.
        const auto frame = user->client().framesOfType(QStringLiteral("message")).at(static_cast<std::size_t>(count - 1));
        const auto opened = user->openMessage(frame);
        // A message that cannot be opened comes back with empty text, so the caller sees a wrong
        // text and not a missing answer.
        return std::make_pair(frame, opened ? opened->text : QString());
    }

    QTemporaryDir folder;
    RelayServer relay;
    std::unique_ptr<SimulatedDevice> user;
    // Declared before `contacts`, so the contacts, which refer to these devices, are destroyed
    // first.
    std::vector<std::unique_ptr<SimulatedDevice>> contactDevices;
    std::vector<std::unique_ptr<SimulatedContact>> contacts;
    QStringList told;
};

TEST_F(SimulatedContactTest, AContactAnswersInTheChatItWasWrittenIn) {
    struct Case {
        const char *what;
        QString to;
        QStringList recipients;
        // Who answers, and in which room the answers stand.
        QStringList answering;
        QString room;
    };
    // The room of the one-to-one chat is expected to be both phones joined by an underscore, while
    // the group's room is the group id itself.
    const std::vector<Case> cases = {
        {"a one-to-one chat", kPetra, {kPetra}, {kPetra}, QStringLiteral("100_201")},
        {"a group", kGroup, {kPetra, kMarek}, {kPetra, kMarek}, kGroup},
    };
    // Runs on across the cases, since the user's device keeps the earlier frames: the one-to-one
    // chat takes answer 1, the group takes answers 2 and 3.
    int reached = 0;
    for (const auto &chat : cases) {
        SCOPED_TRACE(chat.what);
        SimulatedDevice::Chat message;
        message.text = QStringLiteral("Are you coming?");
        user->sendChat(chat.to, message, chat.recipients);
        QStringList answered;
        for (int i = 0; i < chat.answering.size(); ++i) {
            const auto answer = messageToUser(++reached);
            ASSERT_TRUE(answer) << "no answer reached the user";
            EXPECT_EQ(answer->first.value("roomId", std::string()), chat.room.toStdString());
            EXPECT_EQ(answer->second, kAnswer);
            answered.append(QString::fromStdString(answer->first.value("from", std::string())));
        }
        // The two group members may answer in either order, so the senders are sorted before they
        // are compared with the list, which is written in sorted order.
        answered.sort();
        EXPECT_EQ(answered, chat.answering);
    }
    // Each message was told as received, by each contact it reached.
    EXPECT_EQ(told.filter(QStringLiteral("received {\"from\":\"100\"")).size(), 3) << told.join(u'\n').toStdString();
}

TEST_F(SimulatedContactTest, AMessageTheContactCannotOpenIsToldAndAnsweredAndTheContactGoesOn) {
    // The content key reaches Petra sealed for her, but the text was sealed
    // under another key: it fails its tag.
    const QByteArray key = CryptoUtils::generateContentKey();
    const auto sealed = test::waitFor(user->cipher().sealContentKey(key, {kPetra}));
    OutgoingMessage unreadable;
    unreadable.messageId = QStringLiteral("unreadable");
    unreadable.to = kPetra;
    unreadable.text = CryptoUtils::encrypt(QStringLiteral("lost"), CryptoUtils::generateContentKey());
    unreadable.isEncrypted = true;
    // The envelopes are attached under the addresses they were sealed for, so what fails at the
    // contact is the text and not the key.
    for (const auto &[address, envelope] : sealed.entries) unreadable.contentKeys.insert(address, envelope);
    ASSERT_TRUE(user->outgoing().sendMessage(unreadable));

    const auto answer = messageToUser(1);
    ASSERT_TRUE(answer) << "Petra did not answer: " << told.join(u'\n').toStdString();
    EXPECT_EQ(answer->second, kAnswer);
    ASSERT_FALSE(told.isEmpty());
    // The failure has to be the first report, and it names the contact, the message and the
    // sender.
    EXPECT_TRUE(told.first().startsWith(QStringLiteral("201 could not open message unreadable from 100: ")))
        << told.first().toStdString();

    SimulatedDevice::Chat next;
    next.text = QStringLiteral("And now?");
    user->sendChat(kPetra, next);
    // The answer to the unreadable message was the first frame, so the answer to this one is the
    // second.
    const auto second = messageToUser(2);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->second, kAnswer);
    // The report holds the text in the clear, which shows that the contact still opens messages
    // after the one that failed.
    EXPECT_TRUE(told.last().contains(QStringLiteral("\"text\":\"And now?\""))) << told.last().toStdString();
}

TEST_F(SimulatedContactTest, AContactTellsEachChangeTheUserMakesToAMessage) {
    SimulatedDevice::Chat message;
    message.text = QStringLiteral("See you at six");
    const auto sent = user->sendChat(kPetra, message);
    // The answer proves that the contact has the message before any change to it is sent.
    ASSERT_TRUE(messageToUser(1)) << "Petra did not answer";
    // The changes all act on the same message and run in this order, with the deletion last.
    const struct {
        const char *type;
        std::function<bool()> change;
    } changes[] = {
        {"message-edit", [&] { return user->sendEdit(kPetra, sent, QStringLiteral("See you at seven")); }},
        {"reaction", [&] { return user->sendReaction(kPetra, sent, QStringLiteral("👍")); }},
        {"pin-message", [&] { return user->sendPin(kPetra, sent.messageId, true); }},
        {"delete-message", [&] { return user->sendDelete(kPetra, sent.messageId); }},
    };
    for (const auto &change : changes) {
        SCOPED_TRACE(change.type);
        ASSERT_TRUE(change.change());
        // The blank and the brace after the type keep the filter to reports of exactly this type
        // that carry a frame.
        const QString prefix = QStringLiteral("got %1 {").arg(QLatin1String(change.type));
        EXPECT_TRUE(waitUntil([&] { return !told.filter(prefix).isEmpty(); })) << told.join(u'\n').toStdString();
        const QStringList lines = told.filter(prefix);
        EXPECT_EQ(lines.size(), 1);
        // The size check above does not stop the test, so an empty list is skipped here before
        // `first()` would read from it; the remaining changes are still tried.
        if (lines.isEmpty()) continue;
        // What follows the first brace is the frame as JSON. In "got reaction {...}" the brace
        // stands at index 13, and parsing starts there.
        const auto frame = RelayJson::parse(lines.first().mid(lines.first().indexOf(u'{')).toStdString());
        EXPECT_EQ(frame.value("messageId", std::string()), sent.messageId.toStdString());
        EXPECT_EQ(frame.value("from", std::string()), kUser.toStdString());
    }
}

} // namespace
} // namespace velorin::test
