#include "signed_in_program.h"

#include "data/local/tables/message_table.h"
#include "support/device/simulated_device.h"
#include "support/relay/relay_directory.h"
#include "support/relay/relay_server.h"
#include "support/resident_memory.h"
#include "support/wait_for.h"

#include <QDir>
#include <QFile>

#include <sys/mount.h>

#include <algorithm>
#include <cstdio>

using namespace std::chrono_literals;

namespace velorin::host {
namespace {

// A small file system of its own over a folder, which a test fills up as a
// disk is full and frees again. Mounting one takes rights a machine may not
// give a test: then none is mounted.
class SmallDisk {
public:
    SmallDisk(const QString &folder, qint64 bytes) : m_folder(folder) {
        const QByteArray path = QFile::encodeName(folder);
        const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0700";
        m_mounted = QDir().mkpath(folder) && ::mount("tmpfs", path.constData(), "tmpfs", 0, options.constData()) == 0;
    }
    ~SmallDisk() {
        if (m_mounted) ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    bool mounted() const { return m_mounted; }

    // Takes all the room left but `spare` bytes; answers whether any was taken.
    bool fill(qint64 spare) {
        QFile filler(fillerPath());
        if (!filler.open(QIODevice::ReadWrite | QIODevice::Append | QIODevice::Unbuffered)) return false;
        const QByteArray block(64 * 1024, 'f');
        while (filler.write(block) == block.size()) {
        }
        return filler.size() > spare && filler.resize(filler.size() - spare);
    }

    void free() { QFile::remove(fillerPath()); }

private:
    QString fillerPath() const { return QDir(m_folder).filePath(QStringLiteral("filler")); }

    QString m_folder;
    bool m_mounted = false;
};

// The relay turned against the program: what it can send in the phone's name
// when it forges the frames of the chat sync.
class HostileRelayProgram : public SignedInProgram {
protected:
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer build's program also keeps the shadow of its memory, a
    // zone around each block and the freed blocks it still watches (kept to
    // 16 MB for these checks): signed in with its chats it holds about
    // 590 MB where the plain build holds 90 MB. Its limit keeps the plain
    // build's room above that.
    static constexpr qint64 kMemoryLimit = 800LL * 1024 * 1024;
#else
    static constexpr qint64 kMemoryLimit = 300LL * 1024 * 1024;
#endif

    // What a flood of large call-ice frames may add to the program's memory
    // at its peak, and what may stay once the frames are gone: the
    // allocator's free blocks, more of them where a busy program reads many
    // frames from its socket at once (the plain build measured 85 and 9 MiB
    // at rest, up to 93 and 64 MiB at a load of 30 on 8 cores; frames held
    // would stay by the hundred megabytes). The sanitizer's keeps freed
    // blocks.
#if defined(__SANITIZE_ADDRESS__)
    static constexpr qint64 kFloodPeakGrowth = 400LL * 1024 * 1024;
    static constexpr qint64 kFloodLeftGrowth = 128LL * 1024 * 1024;
#else
    static constexpr qint64 kFloodPeakGrowth = 160LL * 1024 * 1024;
    static constexpr qint64 kFloodLeftGrowth = 96LL * 1024 * 1024;
#endif

    void SetUp() override {
        SignedInProgram::SetUp();
        addSanitizerOption(QStringLiteral("quarantine_size_mb=16"));
    }

    // A frame in the name of the device `deviceId` of the user's account.
    static test::RelayJson fromDevice(const char *type, const char *deviceId) {
        return test::RelayJson{{"type", type}, {"deviceId", deviceId}};
    }

    // The program's own connection to the relay, once it has registered.
    std::optional<int> programConnection() {
        for (int id : relay().connectionsOf(userPhone()))
            if (const QString device = relay().deviceOf(id); !device.isEmpty() && device != QLatin1String("phone-1"))
                return id;
        return std::nullopt;
    }

    int callsTo(const QString &prefix) {
        int count = 0;
        for (const auto &call : relay().restCalls())
            if (QString::fromStdString(call.value("path", std::string())).startsWith(prefix)) ++count;
        return count;
    }

    void expectLittleMemory() {
        const auto resident = test::residentBytes(program().processId());
        ASSERT_TRUE(resident);
        EXPECT_LT(*resident, kMemoryLimit);
    }

    // Signed in, with each contact's message stored; `m_connection` is the
    // program's own connection to the relay.
    void signInWithChats() {
        ASSERT_NO_FATAL_FAILURE(signIn());
        contactsWrite();
        ASSERT_TRUE(waitForStoredRows(QStringLiteral("messages"), int(contacts().size())))
            << "the contacts' messages were not stored";
        m_connection = programConnection();
        ASSERT_TRUE(m_connection);
    }

    void waitForTheFloodToLeave() {
        ASSERT_TRUE(test::waitUntil([&] { return !relay().floodRunning(); }, 120s)) << "the flood did not leave the relay";
    }

    // Frames are handled one after another: once the message `marker`, sent
    // behind a flood, is stored, every frame before it has been handled. The
    // program kept its connection all the while: it took each frame in turn,
    // none was passed over by connecting again.
    void waitForTheFloodHandled(const QString &marker) {
        send(contact(0), userPhone(), marker);
        ASSERT_TRUE(waitForStoredRows(QStringLiteral("messages"), 1, QStringLiteral("text = '%1'").arg(marker)))
            << "the message after the flood was not stored";
        EXPECT_EQ(programConnection(), m_connection) << "the program connected again: frames came faster than it took them";
    }

    // The program's memory across a flood: its level at the start, how far
    // it rose at the most, and its level at the end, told on the log and held
    // to the bounds of a flood.
    class FloodMemory {
    public:
        explicit FloodMemory(qint64 pid) : m_pid(pid), m_before(test::residentBytes(pid)), m_rise(pid) {}

        void expectLittleHeld() {
            const auto peak = m_rise.highest();
            const auto after = test::residentBytes(m_pid);
            ASSERT_TRUE(m_before && peak && after);
            const qint64 mib = 1024 * 1024;
            std::fprintf(stderr, "resident: %lld MiB before, %lld MiB more at the peak, %lld MiB after\n",
                         *m_before / mib, *peak / mib, *after / mib);
            EXPECT_LT(*peak, kFloodPeakGrowth) << "peak " << *peak / mib << " MiB above " << *m_before / mib << " MiB";
            EXPECT_LT(*after - *m_before, kFloodLeftGrowth)
                << "after " << *after / mib << " MiB, before " << *m_before / mib << " MiB";
        }

    private:
        qint64 m_pid;
        std::optional<qint64> m_before;
        test::ResidentRise m_rise;
    };

    std::optional<int> m_connection;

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

    // Handled one after another: once a message sent behind them is
    // stored, the program has done with them.
    send(contact(0), userPhone(), QStringLiteral("After the forgeries"));
    ASSERT_TRUE(waitForStoredRows(QStringLiteral("messages"), written + 1)) << "the message after them was not stored";
    EXPECT_EQ(deletedRows(), 0) << "a forged deletion reached the database";
    EXPECT_TRUE(relay().receivedOfType(QStringLiteral("sync-ids")).empty()) << "the program's ids went to a forger";
    EXPECT_TRUE(relay().receivedOfType(QStringLiteral("sync-deleted")).empty());
    expectLittleMemory();
}

// A frame far larger than any the program takes, a version file that never
// ends, and a flood of id frames under a total no run reaches: the program
// drops each and keeps what it stored.
TEST_F(HostileRelayProgram, OversizedFramesEndlessAnswersAndFloodsLeaveTheChatsAndLittleMemory) {
    if (checkedInVirtualDisplay()) return;
    ASSERT_NO_FATAL_FAILURE(signIn([](test::RelayServer &relay) {
        relay.answerRest(QStringLiteral("/wp-content/uploads/version.txt"), test::RelayServer::RestAnswer::Endless);
    }));
    contactsWrite();
    const int written = int(contacts().size());
    ASSERT_TRUE(waitForStoredRows(QStringLiteral("messages"), written)) << "the contacts' messages were not stored";
    EXPECT_GE(callsTo(QStringLiteral("/wp-content/uploads/version.txt")), 1) << "the update check never asked";

    const auto first = programConnection();
    ASSERT_TRUE(first);
    // Four times the largest frame the program takes.
    relay().sendRawText(*first, QStringLiteral(R"({"type":"message","text":")") +
                                    QString(64 * 1024 * 1024, QLatin1Char('x')) + QStringLiteral(R"("})"));
    std::optional<int> again;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            again = programConnection();
            return again && again != first;
        },
        60s))
        << "the program did not connect again after refusing the frame";

    // A run of the user's own phone whose id frames, each as long as a frame
    // may be, with ids far longer than real ones, come under a total no run
    // reaches: 600 MB of text at loopback speed.
    relay().sendToConnection(*again, fromDevice("sync-coin", "phone-1"));
    test::RelayJson ids = test::RelayJson::array();
    const std::string longId(20000, 'i');
    for (int n = 0; n < 500; ++n) ids.push_back(longId + std::to_string(n));
    auto frame = fromDevice("sync-ids", "phone-1");
    frame["ids"] = ids;
    frame["total"] = 1000000000;
    frame["pass"] = 0;
    for (int chunk = 0; chunk < 60; ++chunk) {
        frame["chunk"] = chunk;
        relay().sendToConnection(*again, frame);
    }
    // Handled one after another, those that came before a drop too: once a
    // message sent behind them is stored, the program has done with them.
    send(contact(0), userPhone(), QStringLiteral("After the long ids"));
    ASSERT_TRUE(waitForStoredRows(QStringLiteral("messages"), written + 1)) << "the message after them was not stored";
    EXPECT_EQ(storedRows(QStringLiteral("messages")), written + 1);
    expectLittleMemory();
}

// A peer floods the program with call-ice frames of 8 MiB each, far longer
// than any candidate may be: each is dropped on its length before it is
// parsed into copies, so the program holds little of them at any moment, and
// its memory returns near where it was once they are gone.
TEST_F(HostileRelayProgram, LargeCallIceFramesAreDroppedWithoutHoldingTheirMemory) {
    if (checkedInVirtualDisplay()) return;
    ASSERT_NO_FATAL_FAILURE(signInWithChats());
    FloodMemory memory(program().processId());
    // 80 frames of 8 MiB (16 MiB each as text); the program holds a few at a
    // time, and keeps little of them afterwards.
    relay().floodCallIce(*m_connection, contacts().front().phone, 80, 8 * 1024 * 1024);
    ASSERT_NO_FATAL_FAILURE(waitForTheFloodToLeave());
    ASSERT_NO_FATAL_FAILURE(waitForTheFloodHandled(QStringLiteral("After the flood")));
    memory.expectLittleHeld();
    EXPECT_EQ(storedRows(QStringLiteral("messages")), int(contacts().size()) + 1);
}

// The user's phone names media that never end, at every address of one
// message: each download stops at the largest media the program takes, and
// none is held in memory.
TEST_F(HostileRelayProgram, MediaThatNeverEndStopAtTheLimitWithoutFillingMemory) {
    if (checkedInVirtualDisplay()) return;
    ASSERT_NO_FATAL_FAILURE(signIn([](test::RelayServer &relay) {
        relay.answerRest(QStringLiteral("/media/endless"), test::RelayServer::RestAnswer::Endless);
    }));
    const QString endless = relay().restBase() + QStringLiteral("/media/endless");
    test::SimulatedDevice::Chat chat;
    chat.text = QStringLiteral("Five files");
    chat.imageUrl = endless + QStringLiteral("/1.jpg");
    chat.videoUrl = endless + QStringLiteral("/2.mp4");
    chat.audioUrl = endless + QStringLiteral("/3.m4a");
    chat.gifUrl = endless + QStringLiteral("/4.gif");
    chat.fileUrl = endless + QStringLiteral("/5.pdf");
    userDevice().sendChat(contacts().front().phone, chat);
    ASSERT_TRUE(waitForStoredRows(QStringLiteral("messages"), 1)) << "the user's own message was not stored";
    ASSERT_TRUE(test::waitUntil([&] { return callsTo(QStringLiteral("/media/endless")) >= 1; }, 60s))
        << "the program fetched none of the media";

    // Each download runs until the program stops it at its limit: then the
    // relay's endless answer is closed. All five are fetched, a few at a time.
    const QStringList files{QStringLiteral("1.jpg"), QStringLiteral("2.mp4"), QStringLiteral("3.m4a"),
                            QStringLiteral("4.gif"), QStringLiteral("5.pdf")};
    const auto fetchedAll = [&] {
        return std::all_of(files.begin(), files.end(),
                           [&](const QString &file) { return callsTo(QStringLiteral("/media/endless/") + file) > 0; });
    };
    test::ResidentPeak resident(program().processId());
    EXPECT_TRUE(test::waitUntil([&] { return fetchedAll() && relay().endlessAnswersOpen() == 0; }, 120s))
        << callsTo(QStringLiteral("/media/endless")) << " downloads began, " << relay().endlessAnswersOpen()
        << " still run";
    EXPECT_LT(resident.peak(), kMemoryLimit);
    expectLittleMemory();
    EXPECT_EQ(storedRows(QStringLiteral("messages")), 1);
}

// A contact rings the user and then floods the program with call frames of
// 8 MiB each, far longer than any real one: "call-end" frames, which would end
// the call, then offers and answers with descriptions of 8 MiB and
// candidates behind two byte-order marks (the socket takes the first, the
// parse skips the second). Each is dropped on its length before it is
// parsed: the call rings on, and the program holds little of them at any
// moment and keeps less once they are gone.
TEST_F(HostileRelayProgram, CallFramesFloodedDuringARingingCallAreDroppedAndTheCallRingsOn) {
    if (checkedInVirtualDisplay()) return;
    ASSERT_NO_FATAL_FAILURE(signInWithChats());
    const QString peer = contacts().front().phone;
    relay().sendToConnection(*m_connection, test::RelayJson{{"type", "call-offer"},
                                                            {"from", peer.toStdString()},
                                                            {"to", userPhone().toStdString()},
                                                            {"video", false},
                                                            {"sdp", "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n"
                                                                    "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\n"
                                                                    "a=rtpmap:111 OPUS/48000/2\r\n"},
                                                            {"call_type", "audio"}});
    ASSERT_TRUE(waitForPhrase(QStringLiteral("Incoming call"), QStringLiteral("hostile_call_ringing")))
        << "the program does not ring";

    FloodMemory memory(program().processId());
    const QString huge(8 * 1024 * 1024, QLatin1Char('4'));
    const QString end = QStringLiteral(R"({"type":"call-end","from":"%1","to":"%2"})").arg(peer, huge);
    relay().flood(*m_connection, 20, [&end](int) { return end; });
    ASSERT_NO_FATAL_FAILURE(waitForTheFloodToLeave());
    ASSERT_NO_FATAL_FAILURE(waitForTheFloodHandled(QStringLiteral("After the ends")));
    EXPECT_TRUE(relay().receivedOfType(QStringLiteral("call-end")).empty()) << "a flooded call-end ended the call";

    const QString mark(QChar(0xFEFF));
    const QStringList others = {
        mark + mark +
            QStringLiteral(R"({"type":"call-ice","from":"%1","candidate":{"candidate":"%2","sdpMid":"0","sdpMLineIndex":0}})")
                .arg(peer, huge),
        QStringLiteral(R"({"type":"call-offer","from":"%1","video":false,"sdp":"%2"})").arg(peer, huge),
        QStringLiteral(R"({"type":"call-answer","from":"%1","sdp":"%2"})").arg(peer, huge),
    };
    relay().flood(*m_connection, 60, [&others](int n) { return others.at(n % others.size()); });
    ASSERT_NO_FATAL_FAILURE(waitForTheFloodToLeave());
    ASSERT_NO_FATAL_FAILURE(waitForTheFloodHandled(QStringLiteral("After the flood")));
    // 80 frames of 8 MiB (16 MiB each as text) came.
    memory.expectLittleHeld();
    EXPECT_TRUE(relay().receivedOfType(QStringLiteral("call-end")).empty()) << "a flooded frame ended the call";
}

// While the disk is all but full, a stranger's messages name a sender of
// 1 MiB each: their rows find no room, and each is owed its acknowledgement
// until it is stored. No real sender is so long: none is kept, so the program
// holds little of them, also once the disk has room again. The messages come
// in rounds, each followed by a short message of a contact, which the room
// left takes: once it is stored, the round has been handled.
TEST_F(HostileRelayProgram, MessagesWithAMegabyteSenderWhileTheDiskIsFullLeaveLittleMemory) {
    if (checkedInVirtualDisplay()) return;
    SmallDisk disk(dataFolder(), 64LL * 1024 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << "this machine lets the test mount no file system of its own";
    // Once blocks of a megabyte have been freed, the C library keeps such
    // blocks in its heaps for reuse (some 110 MiB of them here) rather than
    // giving them back: with its threshold fixed it gives them back, and the
    // level the program ends at shows what the program itself holds.
    setVariable(QStringLiteral("MALLOC_MMAP_THRESHOLD_"), QString::number(128 * 1024));
    ASSERT_NO_FATAL_FAILURE(signInWithChats());

    FloodMemory memory(program().processId());
    ASSERT_TRUE(disk.fill(512 * 1024));
    const QString stranger = QStringLiteral("420700000999");
    const QString room = userPhone() + QLatin1Char('_') + stranger;
    // 300 senders of 1 MiB (2 MiB each as text), 20 a round: fewer than the
    // program queues before it connects again.
    const QString sender(1024 * 1024, QLatin1Char('4'));
    const int rounds = 15;
    const int perRound = 20;
    for (int round = 0; round < rounds; ++round) {
        relay().flood(*m_connection, perRound, [&, round](int n) {
            const int number = round * perRound + n;
            return QStringLiteral(R"({"type":"message","sender":"%1","from":"%2","roomId":"%3","messageId":"flood-%4",)"
                                  R"("seq":%5,"text":"x"})")
                .arg(sender, stranger, room)
                .arg(number)
                .arg(1000 + number);
        });
        ASSERT_NO_FATAL_FAILURE(waitForTheFloodToLeave());
        ASSERT_NO_FATAL_FAILURE(waitForTheFloodHandled(QStringLiteral("Round %1").arg(round)));
    }
    disk.free();
    ASSERT_NO_FATAL_FAILURE(waitForTheFloodHandled(QStringLiteral("After the flood")));
    memory.expectLittleHeld();
}

} // namespace
} // namespace velorin::host
