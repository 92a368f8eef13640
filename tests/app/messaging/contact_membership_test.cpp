// The actions of the chat menu that the server must learn of, between a
// desktop with the whole messaging stack and the relay, also while the relay
// is down; and how a hand-added number meets the same person's messages.

#include "core/crypto/encryption_key_manager.h"
#include "data/local/app_database.h"
#include "data/local/daos/message_dao.h"
#include "data/local/group_members_cache.h"
#include "data/local/tables/pending_action_table.h"
#include "data/repository/default_contact_repository.h"
#include "data/repository/default_message_repository.h"
#include "data/services/profile_fetcher.h"
#include "infra/websocket/websocket_manager.h"
#include "models/message.h"
#include "support/database_fixture.h"
#include "support/desktop/linked_desktop.h"
#include "support/relay/relay_frames.h"
#include "support/relay/relay_server.h"
#include "support/session_device.h"
#include "support/temp_dir.h"
#include "support/wait_for.h"
#include "ui/main/contacts/contact_actions.h"
#include "ui/main/contacts/new_contact.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <set>

namespace velorin {
namespace {

using test::textOf;

const QString kAlice = QStringLiteral("420777100200");
const QString kBob = QStringLiteral("420777300400");

// A linked desktop with helpers that wait for the asynchronous calls, so the tests can read
// contacts and message counts as plain values.
struct Desktop : test::LinkedDesktop {
    using LinkedDesktop::LinkedDesktop;

    // The manager belongs to the harness; the actions only borrow it.
    ContactActionServices services() {
        // A shared_ptr with an empty owner points at the manager without ever deleting it. It is
        // valid only as long as the harness lives.
        std::shared_ptr<WebSocketManager> manager(std::shared_ptr<void>(), &harness->manager());
        return {harness->contactRepository, harness->messageRepository, manager, harness->keyManager,
                harness->groupMembers};
    }
    std::optional<Contact> contact(const QString &id) {
        return test::waitFor(harness->contactRepository->getContact(id));
    }
    // Counts under exactly this room key; the same person's number written another way is another
    // room.
    qsizetype messageCount(const QString &room) {
        return test::waitFor(database().messageDao().getMessagesOnce(room)).size();
    }
};

class ContactMembershipTest : public test::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        ASSERT_TRUE(relay.listen());
        alice = std::make_unique<Desktop>(relay, tempPath(QStringLiteral("alice")), kAlice);
        ASSERT_TRUE(alice->harness->connectAndRegister(kAlice, QStringLiteral("Alice"), {kBob}));
    }

    void TearDown() override {
        // TearDown also runs when an assertion in SetUp has failed, and alice may be null then.
        if (alice && alice->harness->sessions()) test::settleDatabase(alice->database());
    }

    // Frames of `type` that Alice's desktop sent to the relay.
    int framesFromAlice(const QString &type) const {
        int count = 0;
        // The log holds both directions, and "in" is the one towards the relay. An entry without
        // an account is read as an empty one, so it is not counted for Alice.
        for (const auto &entry : relay.frameLogOfType(type))
            if (entry["direction"] == "in" && entry.value("account", std::string()) == kAlice.toStdString()) ++count;
        return count;
    }

    // Bob among Alice's contacts.
    Contact storeBob(bool blocked = false) {
        Contact bob;
        bob.phone = kBob;
        bob.name = QStringLiteral("Bob");
        bob.isBlocked = blocked;
        test::waitFor(alice->harness->contactRepository->upsertContact(bob));
        return bob;
    }

    void goOffline() {
        relay.stop();
        // Stopping the relay is not enough: until the manager has noticed the loss, the next
        // action could still find its connection open instead of being queued.
        ASSERT_TRUE(test::waitUntil([&] { return !alice->harness->manager().isOpen(); }));
    }

    // Declared before alice, so the relay outlives the desktop connected to it.
    test::RelayServer relay;
    std::unique_ptr<Desktop> alice;
};

TEST_F(ContactMembershipTest, AGroupLeftOfflineIsLeftAtTheServerOnceTheConnectionReturns) {
    // The group exists at the relay with Alice in it, so her leaving can be seen there and not
    // only in the frames she sends.
    const QString groupId = relay.directory().createGroup(QStringLiteral("Chata"), {kAlice, kBob});
    Contact group;
    group.phone = groupId;
    group.name = QStringLiteral("Chata");
    group.isGroup = true;
    test::waitFor(alice->harness->contactRepository->upsertContact(group));
    const QStringList members{kAlice, kBob};
    // Leaving has two local traces to clear, the contact row and this cached member list.
    test::waitFor(alice->harness->groupMembers->setMembers(groupId, members));

    goOffline();
    auto services = alice->services();
    // False means that the server has not been told yet, not that leaving failed: the local part
    // is done and the frame is queued.
    EXPECT_FALSE(test::waitFor(contact_actions::leaveGroup(std::move(services), groupId)));
    // Locally it is gone at once; the frame waits.
    EXPECT_FALSE(alice->contact(groupId).has_value());
    EXPECT_TRUE(alice->harness->groupMembers->membersOf(groupId).isEmpty());
    const auto queued = alice->queue();
    ASSERT_EQ(queued.size(), 1);
    EXPECT_EQ(queued[0].actionType, QStringLiteral("leave-group"));
    // For this action the queue's messageId field carries the group id.
    EXPECT_EQ(queued[0].messageId, groupId);
    EXPECT_TRUE(relay.directory().findGroup(groupId)->members.contains(kAlice));

    ASSERT_TRUE(relay.start());
    ASSERT_TRUE(test::waitUntil([&] { return alice->queue().isEmpty(); }));
    // A wait of its own, because the queue can be empty before the relay has dealt with the frame.
    ASSERT_TRUE(test::waitUntil([&] { return !relay.directory().findGroup(groupId)->members.contains(kAlice); }));
    // A later replay finds nothing left to send.
    test::waitFor(alice->harness->messageRepository->resendPendingActions());
    EXPECT_EQ(framesFromAlice(QStringLiteral("leave-group")), 1);
    const auto frame = relay.frameLogOfType(QStringLiteral("leave-group")).front()["frame"];
    EXPECT_EQ(textOf(frame, "groupId"), groupId);
    EXPECT_EQ(textOf(frame, "phone"), kAlice);
}

TEST_F(ContactMembershipTest, GroupsRequestedOfflineAreCreatedOnceTheConnectionReturnsEachUnderItsName) {
    goOffline();
    // Two requests of one name are two groups.
    const QStringList members{kBob, QStringLiteral("420777500600")};
    // The names are equal, so the different member lists are what tells the two requests apart
    // later.
    const QStringList others{QStringLiteral("420777500600")};
    EXPECT_FALSE(test::waitFor(alice->harness->messageRepository->requestGroup(members, QStringLiteral("Výlet"))));
    EXPECT_FALSE(test::waitFor(alice->harness->messageRepository->requestGroup(others, QStringLiteral("Výlet"))));
    // The second request must not replace the first one in the queue.
    ASSERT_EQ(alice->queue().size(), 2);
    EXPECT_EQ(framesFromAlice(QStringLiteral("create-group")), 0);

    ASSERT_TRUE(relay.start());
    ASSERT_TRUE(test::waitUntil([&] { return alice->queue().isEmpty(); }));
    test::waitFor(alice->harness->messageRepository->resendPendingActions());
    ASSERT_EQ(framesFromAlice(QStringLiteral("create-group")), 2);
    // A set leaves open which frame arrives first. Each dump() is compact JSON, which is why the
    // expected texts have no spaces.
    std::set<std::string> memberLists;
    for (const auto &logged : relay.frameLogOfType(QStringLiteral("create-group"))) {
        EXPECT_EQ(textOf(logged["frame"], "name"), QStringLiteral("Výlet"));
        memberLists.insert(logged["frame"]["members"].dump());
    }
    EXPECT_EQ(memberLists, (std::set<std::string>{R"(["420777300400","420777500600"])", R"(["420777500600"])"}));
}

TEST_F(ContactMembershipTest, DeletingABlockedContactEmptiesItTellsTheServerAndForgetsItsKeysButKeepsItBlocked) {
    const Contact bob = storeBob(true);
    // Gives the chat one message, so that the later count of 0 shows a deletion.
    test::waitFor(alice->harness->messageRepository->sendMessage(kAlice, QStringLiteral("Ahoj"), kBob));
    ASSERT_EQ(alice->messageCount(kBob), 1);
    // Plants a verification entry for Bob in the secure storage, to see whether the deletion
    // clears it.
    alice->harness->secureStorage->entries.insert(EncryptionKeyManager::verifiedFlagKey(kBob),
                                                  QStringLiteral("12345 67890 12345 67890"));
    ASSERT_TRUE(alice->harness->manager().contactSet().contains(kBob));

    auto services = alice->services();
    // True because the connection is open and the frame goes out at once, unlike in the offline
    // tests.
    EXPECT_TRUE(test::waitFor(contact_actions::deleteContact(std::move(services), bob)));

    EXPECT_EQ(alice->messageCount(kBob), 0);
    ASSERT_TRUE(test::waitUntil([&] { return framesFromAlice(QStringLiteral("contact-delete")) == 1; }));
    EXPECT_EQ(textOf(relay.frameLogOfType(QStringLiteral("contact-delete")).front()["frame"], "contactPhone"), kBob);
    EXPECT_FALSE(alice->harness->secureStorage->entries.contains(EncryptionKeyManager::verifiedFlagKey(kBob)));
    // Bob leaves the manager's contact set although his row stays in the database.
    EXPECT_FALSE(alice->harness->manager().contactSet().contains(kBob));
    const auto kept = alice->contact(kBob);
    ASSERT_TRUE(kept.has_value());
    // The block is a field of the contact row, so removing the row would lose it. That is why a
    // blocked contact is emptied but kept.
    EXPECT_TRUE(kept->isBlocked);
    EXPECT_TRUE(alice->queue().isEmpty());
}

TEST_F(ContactMembershipTest, AContactDeletedOfflineIsDeletedAtTheServerOnceTheConnectionReturns) {
    const Contact bob = storeBob();
    goOffline();
    auto services = alice->services();
    EXPECT_FALSE(test::waitFor(contact_actions::deleteContact(std::move(services), bob)));
    // Bob is not blocked here, so his row goes too, even though the server does not know yet.
    EXPECT_FALSE(alice->contact(kBob).has_value());
    ASSERT_TRUE(relay.start());
    ASSERT_TRUE(test::waitUntil([&] { return alice->queue().isEmpty(); }));
    // Replays once more with an empty queue: the count must stay at 1, which shows that the sent
    // delete is not repeated.
    test::waitFor(alice->harness->messageRepository->resendPendingActions());
    EXPECT_EQ(framesFromAlice(QStringLiteral("contact-delete")), 1);
}

TEST_F(ContactMembershipTest, AContactAddedAgainOfflineIsNotDeletedByTheDeleteThatWaited) {
    const Contact bob = storeBob();
    goOffline();
    auto actions = alice->services();
    test::waitFor(contact_actions::deleteContact(std::move(actions), bob));
    // Confirms that a delete really waits, or the empty queue further down would prove nothing.
    ASSERT_EQ(alice->queue().size(), 1);

    NewContactServices services;
    services.contacts = alice->harness->contactRepository;
    services.resyncContacts = [](const QStringList &) {};
    // The one callback that matters in this test: storing the contact must withdraw the delete
    // still queued for the same number. The other callbacks do nothing.
    services.cancelPendingDelete = [messages = alice->harness->messageRepository](QString phone) {
        return messages->cancelContactDelete(std::move(phone));
    };
    services.fetchProfile = [](QString) -> QCoro::Task<std::optional<ProfileInfo>> { co_return std::nullopt; };
    services.checkProfileKey = [](QString, QString) -> QCoro::Task<void> { co_return; };
    test::waitFor(storeNewContact(services, bob));
    // Has to hold before the relay comes back, since the reconnect replays the queue and would
    // delete the contact just added.
    EXPECT_TRUE(alice->queue().isEmpty());

    ASSERT_TRUE(relay.start());
    ASSERT_TRUE(test::waitUntil([&] { return alice->harness->manager().isOpen(); }));
    // An explicit replay on the open connection brings out any delete that was left over before
    // the frames are counted.
    test::waitFor(alice->harness->messageRepository->resendPendingActions());
    EXPECT_EQ(framesFromAlice(QStringLiteral("contact-delete")), 0);
    EXPECT_TRUE(alice->contact(kBob).has_value());
}

// The number typed by hand is kept as its last nine digits, the same
// person's messages arrive under all the digits of the room: two chats.
TEST_F(ContactMembershipTest, AHandAddedNumberWithACountryPrefixAndThatPersonsMessagesEndInTwoChats) {
    const QString carolPhone = QStringLiteral("420777123456");
    // A second complete desktop on the same relay, with a folder and database of its own.
    auto carol = std::make_unique<Desktop>(relay, tempPath(QStringLiteral("carol")), carolPhone);
    ASSERT_TRUE(carol->harness->connectAndRegister(carolPhone, QStringLiteral("Carol"), {kAlice}));
    // Both desktops have their prekeys at the relay before Carol writes, so her message does not
    // race the publishing of keys.
    ASSERT_TRUE(carol->harness->waitForPublishedPrekeys(carolPhone));
    ASSERT_TRUE(alice->harness->waitForPublishedPrekeys(kAlice));

    // Twelve digits are typed and the last nine are kept: 420777123456 becomes 777123456, the id
    // looked up below.
    const auto added = contactToAdd(true, QStringLiteral("Carol"), QStringLiteral("+420 777 123 456"), std::nullopt);
    ASSERT_TRUE(added.has_value());
    NewContactServices services;
    // cancelPendingDelete stays unset, as no delete is waiting; storing a contact works without
    // it.
    services.contacts = alice->harness->contactRepository;
    services.resyncContacts = [](const QStringList &) {};
    services.fetchProfile = [](QString) -> QCoro::Task<std::optional<ProfileInfo>> { co_return std::nullopt; };
    services.checkProfileKey = [](QString, QString) -> QCoro::Task<void> { co_return; };
    test::waitFor(storeNewContact(services, *added));

    const auto sent = test::waitFor(carol->harness->messageRepository->sendMessage(carolPhone, QStringLiteral("Ahoj"), kAlice));
    // The message lands under the full number of the sender, and the chat of the hand-added
    // contact stays empty.
    ASSERT_TRUE(test::waitUntil([&] { return alice->messageCount(carolPhone) == 1; }));
    EXPECT_EQ(alice->messageCount(QStringLiteral("777123456")), 0);
    // Waited for separately, since the contact row may appear later than the message.
    ASSERT_TRUE(test::waitUntil([&] { return alice->contact(carolPhone).has_value(); }));
    EXPECT_EQ(alice->contact(QStringLiteral("777123456"))->name, QStringLiteral("Carol"));
    // The contact made by the incoming message has no name: nothing links it to the hand-added
    // Carol.
    EXPECT_EQ(alice->contact(carolPhone)->name, QString());
    // TearDown settles Alice's database only, and carol is destroyed at the end of this test.
    test::settleDatabase(carol->database());
}

} // namespace
} // namespace velorin
