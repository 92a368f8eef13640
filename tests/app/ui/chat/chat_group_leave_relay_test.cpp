/*
 * Runs the desktop's real repositories against a local relay server and checks what becomes of
 * actions taken while that relay is down. Two tests store a group, stop the relay, wait until the
 * connection is seen as closed, act, and then start the relay again to count the frames it
 * receives. To show that nothing is sent twice, they go through a second outage with a leave of
 * another group, whose arrival marks the end of the replay. The last test keeps the relay up and
 * drives the delete dialog through its buttons.
 */
#include "core/crypto/crypto_utils.h"
#include "data/local/group_members_cache.h"
#include "data/repository/default_contact_repository.h"
#include "data/repository/default_message_repository.h"
#include "data/services/custom_keyboard_target.h"
#include "l10n/contact_texts.h"
#include "support/desktop/desktop_harness.h"
#include "support/relay/relay_server.h"
#include "support/screenshot.h"
#include "support/shown_overlays.h"
#include "support/temp_dir.h"
#include "support/wait_for.h"
#include "ui/chat/chat_group_leave.h"
#include "ui/chat/dialogs/chat_dialog_helper.h"
#include "ui/components/overlay_host.h"
#include "ui/main/contacts/contact_actions.h"
#include "ui/main/contacts/contact_dialog_parts.h"
#include "ui/theme/typography.h"

#include <QPushButton>
#include <gtest/gtest.h>

namespace velorin {
namespace {

const QString kOwn = QStringLiteral("420777000111");
const QString kGroup = QStringLiteral("group_c0ffee");
// Left while the relay is down the last time: the mark after which nothing
// else of the replay can come.
const QString kLaterGroup = QStringLiteral("group_1a7e");

class ChatGroupLeaveRelayTest : public test::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        // The relay has to listen before the harness connects. The same key pair is used for
        // linking and for the sessions, so both stand for one identity, and registration comes
        // after them.
        ASSERT_TRUE(relay.listen());
        const auto identity = CryptoUtils::generateKeyPair();
        desktop = std::make_unique<test::DesktopHarness>(relay, tempPath(QStringLiteral("prefs.json")));
        desktop->linkIdentity(identity);
        desktop->enableSessions(tempDir(), kOwn, identity, test::DesktopHarness::Repositories::Real);
        ASSERT_TRUE(desktop->connectAndRegister(kOwn, QStringLiteral("Desk")));
        test::applyDarkTheme(root);
        root.resize(800, 720);
        root.show();
    }

    // Hands the chat code the harness's own repositories, so a test can read the effects back
    // through the desktop. The connection pointer has an empty owner: it points at the manager but
    // never deletes it, so it must not outlive the harness.
    ContactActionServices services() {
        ContactActionServices s;
        s.contacts = desktop->contactRepository;
        s.messages = desktop->messageRepository;
        // The harness owns the manager for the whole test.
        s.connection = std::shared_ptr<WebSocketManager>(std::shared_ptr<void>(), &desktop->manager());
        s.keys = desktop->keyManager;
        s.groupMembers = desktop->groupMembers;
        return s;
    }

    // Stores the three things a leave has to clear away: the contact, the member list and a
    // message. The message comes from the other member, and its default-made session update brings
    // no session changes.
    QCoro::Task<void> storeGroupWithAMessage() {
        Contact group;
        group.phone = kGroup;
        group.name = QStringLiteral("Climbing");
        group.isGroup = true;
        co_await desktop->contactRepository->upsertContact(group);
        const QStringList members{kOwn, QStringLiteral("420777123456")};
        co_await desktop->groupMembers->setMembers(kGroup, members);
        Message message;
        message.id = QStringLiteral("g1");
        message.roomId = kGroup;
        message.sender = QStringLiteral("420777123456");
        message.text = QStringLiteral("Saturday?");
        message.timestamp = QDateTime::currentDateTime();
        SessionUpdate noSessions;
        co_await desktop->messageRepository->insertIncomingMessage(message, noSessions);
    }

    // The "leave-group" frames the relay received for `group`.
    std::vector<test::RelayJson> leavesOf(const QString &group) const {
        std::vector<test::RelayJson> leaves;
        // A frame without a groupId reads as an empty string and is passed over, so it does not
        // end the test with an exception.
        for (const auto &frame : relay.receivedOfType(QStringLiteral("leave-group")))
            if (frame.value("groupId", std::string()) == group.toStdString()) leaves.push_back(frame);
        return leaves;
    }

    // An outage of the relay during which the user leaves another group.
    // The replay after the open sends the waiting actions oldest first, so
    // once that leave reached the relay, whatever else the replay would
    // send has reached it before.
    void outageWithALaterLeave() {
        relay.stop();
        // The leave must not start before the client has noticed the loss, or it could still try
        // the old connection. The false result below means that the action was kept for later.
        ASSERT_TRUE(test::waitUntil([&] { return !desktop->manager().isOpen(); }));
        ASSERT_FALSE(test::waitFor(desktop->messageRepository->leaveGroup(kLaterGroup))) << "sent while down";
        ASSERT_TRUE(relay.start());
        // An ASSERT only leaves the function it stands in, so callers wrap this helper in
        // ASSERT_NO_FATAL_FAILURE to stop as well.
        ASSERT_TRUE(test::waitUntil([&] { return leavesOf(kLaterGroup).size() == 1; }));
    }

    // Members are destroyed in reverse order. The relay comes first because the harness was built
    // on it, and the root comes before the overlay host that was given its address.
    test::RelayServer relay;
    std::unique_ptr<test::DesktopHarness> desktop;
    QWidget root;
    OverlayHost host{&root};
};

TEST_F(ChatGroupLeaveRelayTest, ALeaveMadeWhileTheRelayIsDownReachesItOnceWhenItIsBack) {
    test::waitFor(storeGroupWithAMessage());
    relay.stop();
    ASSERT_TRUE(test::waitUntil([&] { return !desktop->manager().isOpen(); }));

    // The wrapper passes the leave through and shows the notice when the action ended up waiting.
    auto leave = contact_ui::tellWhenQueued(leaveGroupFromChat(services(), kGroup), &host, AppLocalizationsEn());
    test::waitFor(std::move(leave));
    EXPECT_EQ(test::shownNotice(host), contact_texts::kWillBeSentOnline.in(AppLocalizationsEn()));
    // The group, its members and its message disappear locally at once, without waiting for the
    // relay to hear of the leave.
    EXPECT_FALSE(test::waitFor(desktop->contactRepository->getContact(kGroup)));
    EXPECT_TRUE(desktop->groupMembers->membersOf(kGroup).isEmpty());
    EXPECT_FALSE(test::waitFor(desktop->messageRepository->getMessageById(QStringLiteral("g1"))));
    // Nothing may have slipped out before the restart; otherwise the single frame counted later
    // would not prove a replay.
    EXPECT_TRUE(relay.receivedOfType(QStringLiteral("leave-group")).empty());

    ASSERT_TRUE(relay.start());
    ASSERT_TRUE(relay.waitForReceived(QStringLiteral("leave-group")));
    // Another reconnect replays nothing more.
    ASSERT_NO_FATAL_FAILURE(outageWithALaterLeave());
    // The relay's record spans its restarts, so one frame here means that the first reconnect sent
    // the leave and the second did not.
    const auto leaves = leavesOf(kGroup);
    ASSERT_EQ(leaves.size(), 1u);
    EXPECT_EQ(leaves.front()["groupId"], kGroup.toStdString());
}

// Adding members and renaming the group while the relay is down are told
// as waiting, and each reaches the relay once when it is back.
TEST_F(ChatGroupLeaveRelayTest, GroupChangesMadeWhileTheRelayIsDownReachItOnceWhenItIsBack) {
    const QString newMember = QStringLiteral("420777999888");
    // The relay is given the same name and two members as the local store, so the changes concern
    // a group that both sides know.
    relay.setGroup(kGroup, QStringLiteral("Climbing"), {kOwn, QStringLiteral("420777123456")});
    test::waitFor(storeGroupWithAMessage());
    relay.stop();
    ASSERT_TRUE(test::waitUntil([&] { return !desktop->manager().isOpen(); }));

    // A named list lives until the task that was given it has finished, which a temporary would
    // not.
    const QStringList added{newMember};
    auto add = contact_ui::tellWhenQueued(desktop->messageRepository->addGroupMembers(kGroup, added), &host,
                                          AppLocalizationsEn());
    test::waitFor(std::move(add));
    EXPECT_EQ(test::shownNotice(host), contact_texts::kWillBeSentOnline.in(AppLocalizationsEn()));
    const std::optional<QString> noPhoto;
    // This change is queued too, hence false. The empty photo means that the photo is not part of
    // the change, and the frame must then lack the key altogether.
    EXPECT_FALSE(test::waitFor(desktop->messageRepository->updateGroup(kGroup, QStringLiteral("Bouldering"), noPhoto)));
    EXPECT_TRUE(relay.receivedOfType(QStringLiteral("add-group-members")).empty());
    EXPECT_TRUE(relay.receivedOfType(QStringLiteral("group_update")).empty());

    ASSERT_TRUE(relay.start());
    ASSERT_TRUE(relay.waitForReceived(QStringLiteral("add-group-members")));
    ASSERT_TRUE(relay.waitForReceived(QStringLiteral("group_update")));
    ASSERT_NO_FATAL_FAILURE(outageWithALaterLeave());
    // Counted only after the later leave has arrived, when a repeated frame would already be in
    // the record.
    const auto adds = relay.receivedOfType(QStringLiteral("add-group-members"));
    ASSERT_EQ(adds.size(), 1u);
    EXPECT_EQ(adds.front()["groupId"], kGroup.toStdString());
    EXPECT_EQ(adds.front()["members"], test::RelayJson::array({newMember.toStdString()}));
    const auto updates = relay.receivedOfType(QStringLiteral("group_update"));
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates.front()["name"], "Bouldering");
    EXPECT_FALSE(updates.front().contains("profilePhotoUrl")) << "no photo, no key";
}

TEST_F(ChatGroupLeaveRelayTest, AConfirmedDeleteReachesTheRelayAndACancelledOneChangesNothing) {
    test::waitFor(storeGroupWithAMessage());
    // The context holds plain pointers to the overlay host and the typography, so these locals
    // have to outlive both dialogs.
    StateValue<double> scale(1.0);
    Typography typography(scale);
    ChatDialogContext context;
    context.overlays = &host;
    context.typography = &typography;
    context.messages = desktop->messageRepository;
    auto message = *test::waitFor(desktop->messageRepository->getMessageById(QStringLiteral("g1")));

    // A QCoro task runs at once up to its first wait, so the dialog is already up when the next
    // line looks for its button. Waiting for the task before the click would never end.
    auto cancelled = ChatDialogHelper::deleteMessage(context, message);
    test::topDialogContent(host)->findChild<QPushButton *>(QStringLiteral("cancelButton"))->click();
    test::waitFor(std::move(cancelled));
    EXPECT_EQ(test::waitFor(desktop->messageRepository->getMessageById(QStringLiteral("g1")))->text,
              QStringLiteral("Saturday?"));

    auto confirmed = ChatDialogHelper::deleteMessage(context, message);
    test::saveScreenshot(&root, QStringLiteral("chat_delete_message_dialog"));
    test::topDialogContent(host)->findChild<QPushButton *>(QStringLiteral("confirmButton"))->click();
    test::waitFor(std::move(confirmed));
    ASSERT_TRUE(relay.waitForReceived(QStringLiteral("delete-message")));
    // The record covers the whole test, so a single frame also shows that the cancelled dialog
    // sent nothing.
    EXPECT_EQ(relay.receivedOfType(QStringLiteral("delete-message")).size(), 1u);
}

} // namespace
} // namespace velorin
