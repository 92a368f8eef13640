// An open conversation watches its chat through the message repository; a
// message that arrives over the relay for another chat must not make it
// read its chat again (a long chat would pay for every message anywhere).

#include "core/crypto/crypto_utils.h"
#include "data/local/live_query.h"
#include "data/repository/default_message_repository.h"
#include "infra/websocket/websocket_manager.h"
#include "models/message.h"
#include "support/database_fixture.h"
#include "support/desktop/desktop_harness.h"
#include "support/session_device.h"
#include "support/device/simulated_device.h"
#include "support/relay/relay_server.h"
#include "support/temp_dir.h"
#include "support/wait_for.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace velorin {
namespace {

const QString kOwn = QStringLiteral("420777555666");
const QString kWatched = QStringLiteral("420600111222");
const QString kOther = QStringLiteral("420600333444");

class WatchedChatTest : public test::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        ASSERT_TRUE(relay.listen());
        const auto identity = CryptoUtils::generateKeyPair();
        desktop = std::make_unique<test::DesktopHarness>(relay, tempPath(QStringLiteral("prefs.json")));
        desktop->linkIdentity(identity);
        desktop->enableSessions(tempDir(), kOwn, identity, test::DesktopHarness::Repositories::Real);
        ASSERT_TRUE(desktop->connectAndRegister(kOwn, QStringLiteral("Desk"), {kWatched, kOther}));
        ASSERT_TRUE(desktop->waitForPublishedPrekeys(kOwn));
        QObject::connect(desktop->messageRepository.get(), &DefaultMessageRepository::messageEvents, &context,
                         [this](const Message &message) { announced.append(message.id); });
    }

    std::unique_ptr<test::SimulatedDevice> device(const QString &phone) {
        auto simulated = std::make_unique<test::SimulatedDevice>(relay.url(), phone, QStringLiteral("phone"),
                                                                 CryptoUtils::generateKeyPair(), tempDir());
        EXPECT_TRUE(simulated->registerDevice({kOwn}));
        EXPECT_TRUE(simulated->publishPrekeys());
        return simulated;
    }

    // The acknowledgements and list updates the last message started run to
    // their end before the desktop goes.
    void TearDown() override {
        if (desktop && desktop->sessions()) test::settleDatabase(desktop->sessions()->database());
    }

    // Sends a message to this desktop and waits until the repository has
    // stored it and announced it: every write it caused has run by then, and
    // every query those writes started has reported.
    void arrives(test::SimulatedDevice &from, const QString &text) {
        const test::SimulatedDevice::Chat chat{text, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
        const auto sent = from.sendChat(kOwn, chat);
        ASSERT_TRUE(test::waitUntil([&] { return announced.contains(sent.messageId); }));
    }

    // Counts the finished runs of a watched query from its first listener on.
    template <typename T>
    int *watch(LiveQuery<T> &query) {
        auto &runs = m_runs.emplace_back(std::make_unique<int>(0));
        int *count = runs.get();
        QObject::connect(&query, &LiveQueryBase::resultReady, &context, [count] { ++*count; });
        query.listen(&context, [](const T &) {});
        return count;
    }

    test::RelayServer relay;
    std::unique_ptr<test::DesktopHarness> desktop;
    QObject context;
    QStringList announced;

private:
    std::vector<std::unique_ptr<int>> m_runs;
};

TEST_F(WatchedChatTest, AMessageForAnotherChatRerunsNoQueryOfTheWatchedOne) {
    auto &repository = *desktop->messageRepository;
    auto page = repository.watchNewestMessages(kWatched, 50);
    auto whole = repository.watchMessages(kWatched);
    auto last = repository.watchLastMessage(kWatched);
    const std::vector<int *> runs{watch(*page), watch(*whole), watch(*last)};
    ASSERT_TRUE(test::waitUntil([&] {
        return std::all_of(runs.begin(), runs.end(), [](const int *count) { return *count == 1; });
    }));

    auto other = device(kOther);
    arrives(*other, QStringLiteral("Jiný chat"));
    arrives(*other, QStringLiteral("Zase jiný chat"));
    for (size_t i = 0; i < runs.size(); ++i) EXPECT_EQ(*runs[i], 1) << "query " << i;

    // The same queries do answer a message of their own chat.
    auto watched = device(kWatched);
    arrives(*watched, QStringLiteral("Tento chat"));
    for (size_t i = 0; i < runs.size(); ++i) EXPECT_GE(*runs[i], 2) << "query " << i;
    ASSERT_NE(page->value(), nullptr);
    ASSERT_EQ(page->value()->size(), 1);
    EXPECT_EQ(page->value()->front().text, QStringLiteral("Tento chat"));
}

} // namespace
} // namespace velorin
