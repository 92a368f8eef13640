#include "signed_in_program.h"

#include "data/local/tables/message_table.h"
#include "support/relay/relay_directory.h"
#include "support/relay/relay_server.h"
#include "support/wait_for.h"

#include <QFile>

using namespace std::chrono_literals;

namespace velorin::host {
namespace {

// The program's resident memory in bytes, as the kernel counts it now.
std::optional<qint64> residentBytes(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return std::nullopt;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    return std::nullopt;
}

// The relay turned against the program: what it can send in the phone's name
// when it forges the frames of the chat sync.
class HostileRelayProgram : public SignedInProgram {
protected:
    static constexpr qint64 kMemoryLimit = 300LL * 1024 * 1024;

    // A frame in the name of the device `deviceId` of the user's account.
    static test::RelayJson fromDevice(const char *type, const char *deviceId) {
        return test::RelayJson{{"type", type}, {"deviceId", deviceId}};
    }

    std::optional<int> deletedRows() {
        return storedRows(QStringLiteral("messages"), QStringLiteral("text = '%1'").arg(deletedMessageMarker));
    }
};

TEST_F(HostileRelayProgram, ForgedChatSyncDeletionsLeaveEveryChatAsItWas) {
    if (checkedInVirtualDisplay()) return;
    ASSERT_NO_FATAL_FAILURE(signIn());
    contactsWrite();
    const int written = int(contacts().size());
    ASSERT_TRUE(test::waitUntil([&] { return storedRows(QStringLiteral("messages")) == written; }, 60s))
        << "the contacts' messages were not stored";

    test::RelayJson ids = test::RelayJson::array();
    for (const auto &frame : relay().frameLogOfType(QStringLiteral("message")))
        if (frame.contains("frame") && frame["frame"].contains("messageId")) ids.push_back(frame["frame"]["messageId"]);
    ASSERT_FALSE(ids.empty()) << "the relay logged no message ids";
    auto deletion = fromDevice("sync-deleted", "phone-1");
    deletion["ids"] = ids;

    // Outside a run, in the name of the real phone.
    relay().sendToAccount(userPhone(), deletion);
    // A run with a device of its own making: its coin, a deletion before the
    // key response, the account's own key echoed back in clear (the
    // request carried it), deletions after it, and the run's end.
    const auto *account = relay().directory().findAccount(test::RelayDirectory::digitsOnly(userPhone()));
    ASSERT_TRUE(account);
    auto coin = fromDevice("sync-coin", "forged-device");
    coin["value"] = 0;
    relay().sendToAccount(userPhone(), coin);
    auto early = deletion;
    early["deviceId"] = "forged-device";
    relay().sendToAccount(userPhone(), early);
    ASSERT_TRUE(relay().waitForReceived(QStringLiteral("sync-key-request")));
    auto echoed = fromDevice("sync-key-response", "forged-device");
    echoed["publicKey"] = account->identityKey.toStdString();
    relay().sendToAccount(userPhone(), echoed);
    ASSERT_TRUE(relay().waitForReceived(QStringLiteral("sync-contacts")));
    relay().sendToAccount(userPhone(), early);
    relay().sendToAccount(userPhone(), fromDevice("sync-complete", "forged-device"));
    // And a second run whose key response says nothing.
    relay().sendToAccount(userPhone(), coin);
    ASSERT_TRUE(relay().waitForReceived(QStringLiteral("sync-key-request"), 2));
    relay().sendToAccount(userPhone(), early);
    relay().sendToAccount(userPhone(), fromDevice("sync-key-response", "forged-device"));
    relay().sendToAccount(userPhone(), early);

    // Whatever the program does with them, it has done within this.
    test::waitUntil([] { return false; }, 3s);
    EXPECT_EQ(deletedRows(), 0) << "a forged deletion reached the database";
    EXPECT_EQ(storedRows(QStringLiteral("messages")), written);
    EXPECT_TRUE(relay().receivedOfType(QStringLiteral("sync-ids")).empty()) << "the program's ids went to a forger";
    EXPECT_TRUE(relay().receivedOfType(QStringLiteral("sync-deleted")).empty());
    const auto resident = residentBytes(program().processId());
    ASSERT_TRUE(resident);
    EXPECT_LT(*resident, kMemoryLimit);
}

} // namespace
} // namespace velorin::host
