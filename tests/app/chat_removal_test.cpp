/*
 * Checks that each way of removing a chat's history gets to its end when one of the cached files
 * cannot be deleted. A Removal pairs a chat and an expected result with a function that starts the
 * removal, either as the user's action or as a frame from the relay. One test body stores the chat
 * and two cached files, runs the function and polls the database, because the functions return
 * without waiting for the removal.
 */
#include "signed_in_app.h"

#include "composition/providers/providers.h"
#include "core/utils/async.h"
#include "data/repository/default_contact_repository.h"
#include "data/repository/default_message_repository.h"
#include "support/cached_files.h"
#include "support/log_capture.h"
#include "support/wait_for.h"
#include "ui/chat/chat_group_leave.h"
#include "ui/main/contacts/contact_actions.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <functional>

namespace velorin {
namespace {

// A reference binds without reading the value, so it does not matter whether the other static has
// been constructed yet.
const QString &kJana = test::SignedInApp::kJana;
const QString kGroup = QStringLiteral("group_hory");

// One way a chat's history goes: the user's or the server's.
struct Removal {
    const char *name;
    QString room;
    // Whether the chat's row goes with its history.
    bool contactGoes;
    // Only starts the removal, so it may return before anything is gone.
    std::function<void(test::RelayServer &relay, Providers &providers)> run;
};

void PrintTo(const Removal &removal, std::ostream *os) {
    *os << removal.name;
}

// A chat whose cached photo cannot be deleted (a folder in its place, a file
// of another user) still loses its messages, and its row where the action
// removes it: the file that stays is logged with where it is.
class ChatRemovalTest : public test::SignedInApp, public testing::WithParamInterface<Removal> {
protected:
    bool contactStored(const QString &room) {
        return test::waitFor(app->providers().contactRepository()->getContact(room)).has_value();
    }
};

TEST_P(ChatRemovalTest, GoesOnPastACachedFileThatCannotBeDeletedAndLogsIt) {
    const Removal &removal = GetParam();
    ASSERT_NO_FATAL_FAILURE(storeChat(removal.room, removal.room == kGroup));
    const QString stuck = cachedFile(QStringLiteral("m-1::0"));
    const QString free = cachedFile(QStringLiteral("m-1::1"));
    // An empty path would let the exists() check at the end pass for a file that was never cached.
    ASSERT_FALSE(free.isEmpty());
    ASSERT_TRUE(test::makeUndeletable(stuck));
    // Capturing begins after the preparation, so the line found below comes from the removal.
    test::LogCapture log;

    removal.run(relay, app->providers());
    ASSERT_TRUE(test::waitUntil([&] { return !messageStored(); })) << "the chat kept its messages";
    // The row must be gone when `contactGoes` is true and present when it is false; the inequality
    // covers both.
    EXPECT_TRUE(test::waitUntil([&] { return contactStored(removal.room) != removal.contactGoes; }))
        << "the chat's row did not go as asked";
    EXPECT_TRUE(log.contains(
        QStringLiteral("[Velorin media] deleted chat: 1 cached files could not be deleted and stay: ") + stuck))
        << log.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(QFile::exists(free));
    // The folder put in the file's place is still there, so the path in the log names something
    // that really stayed.
    EXPECT_TRUE(QFileInfo(stuck).isDir());
}

void deleteConversation(test::RelayServer &, Providers &providers) {
    detach(contact_actions::deleteConversation(ContactActionServices::from(providers), kJana), "[test]");
}

void deleteContact(test::RelayServer &, Providers &providers) {
    Contact jana;
    jana.phone = kJana;
    detach(contact_actions::deleteContact(ContactActionServices::from(providers), jana), "[test]");
}

void leaveGroupInItsChat(test::RelayServer &, Providers &providers) {
    detach(leaveGroupFromChat(ContactActionServices::from(providers), kGroup), "[test]");
}

void contactDeletedOnTheServer(test::RelayServer &relay, Providers &) {
    relay.sendToAccount(QString::fromLatin1(test::SignedInApp::kPhone),
                                test::RelayJson{{"type", "contact-deleted"}, {"contactPhone", kJana.toStdString()}});
}

void leftTheGroupOnTheServer(test::RelayServer &relay, Providers &) {
    // The phone that left is the account's own, so the frame says that this user, not another
    // member, is out of the group.
    const QString phone = QString::fromLatin1(test::SignedInApp::kPhone);
    relay.sendToAccount(phone, test::RelayJson{{"type", "user-left-group"},
                                                       {"groupId", kGroup.toStdString()},
                                                       {"phone", phone.toStdString()}});
}

// Deleting the conversation is the one case that keeps the chat's row.
INSTANTIATE_TEST_SUITE_P(
    EachWay, ChatRemovalTest,
    testing::Values(Removal{"DeletingTheConversation", kJana, false, deleteConversation},
                    Removal{"DeletingTheContact", kJana, true, deleteContact},
                    Removal{"ContactDeletedFrame", kJana, true, contactDeletedOnTheServer},
                    Removal{"LeavingTheGroupInItsChat", kGroup, true, leaveGroupInItsChat},
                    Removal{"UserLeftGroupFrame", kGroup, true, leftTheGroupOnTheServer}),
    [](const testing::TestParamInfo<Removal> &info) { return std::string(info.param.name); });

} // namespace
} // namespace velorin
