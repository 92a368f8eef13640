/*
 * Checks when SyncWorker reconnects and has unsent messages sent again: after the network returns,
 * after a failed send and on its periodic tick. A desktop talks to a relay owned by the fixture,
 * while FakeConnectivity plays the network changes. The results are read from the manager's state,
 * the relay's log of connections and frames, and the count of resends. Tests that depend on ticks
 * pass ManualTimers and advance them by hand.
 */
#include "infra/workers/sync_worker.h"

#include "core/crypto/crypto_utils.h"
#include "infra/foreground/foreground_ws_service.h"
#include "infra/websocket/websocket_outgoing_api.h"
#include "models/pending_delivery.h"
#include "support/desktop/desktop_harness.h"
#include "support/manual_timers.h"
#include "support/relay/relay_server.h"
#include "support/temp_dir.h"
#include "support/wait_for.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace std::chrono_literals;

namespace velorin {
namespace {

const QString kPhone = QStringLiteral("420777123456");

class SyncWorkerTest : public test::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        ASSERT_TRUE(relay.listen());
        desktop = std::make_unique<test::DesktopHarness>(relay, tempPath(QStringLiteral("prefs.json")));
        desktop->linkIdentity(CryptoUtils::generateKeyPair());
        desktop->storeSignedInUser(kPhone, QStringLiteral("Desk"));
        // Starting offline makes a later setOnline(true) a real change for the worker to hear of.
        connectivity->setOnline(false);
    }

    WebSocketManager &manager() { return desktop->manager(); }

    test::ManualTimers timers;
    test::RelayServer relay;
    // Declared after the relay it is built on, so it is destroyed first.
    std::unique_ptr<test::DesktopHarness> desktop;
    std::shared_ptr<test::FakeConnectivity> connectivity = std::make_shared<test::FakeConnectivity>();
};

TEST_F(SyncWorkerTest, ARestoredNetworkReconnectsThenSendsKeptAcknowledgementsThenResends) {
    // The long interval keeps the tick out of the resend count at the end.
    SyncWorker worker(&manager(), connectivity, 60s);
    worker.start();
    // An acknowledgement that found no socket.
    manager().outgoing()->sendDeliveryConfirmation(QStringLiteral("m-1"), QStringLiteral("420111"));
    ASSERT_TRUE(manager().pendingDeliveries()->isNotEmpty());

    connectivity->setOnline(true);
    ASSERT_TRUE(relay.waitForReceived(QStringLiteral("delivery-ack")));
    EXPECT_EQ(relay.receivedOfType(QStringLiteral("delivery-ack"))[0]["messageId"], "m-1");
    EXPECT_TRUE(manager().isOpen());
    EXPECT_FALSE(manager().pendingDeliveries()->isNotEmpty());
    // One resend from the worker, one from the open itself.
    ASSERT_TRUE(test::waitUntil([&] { return desktop->messages->resendMessagesCount == 2; }));
}

TEST_F(SyncWorkerTest, GoingOfflineDoesNothing) {
    SyncWorker worker(&manager(), connectivity, 60s, timers.source());
    // Set before start(), so that the only change the running worker sees is the loss of the
    // network.
    connectivity->setOnline(true);
    worker.start();
    connectivity->setOnline(false);
    // A reconnect would have begun within the notice.
    EXPECT_FALSE(manager().isConnecting());
    EXPECT_FALSE(manager().isOpen());
    EXPECT_EQ(relay.acceptedConnections(), 0);
}

TEST_F(SyncWorkerTest, TheTickResendsOnlyWhileTheConnectionIsOpen) {
    SyncWorker worker(&manager(), connectivity, 30ms, timers.source());
    worker.start();
    // Three ticks pass while the connection is closed; they neither resend nor open it.
    timers.advance(90ms);
    EXPECT_EQ(desktop->messages->resendMessagesCount, 0);
    EXPECT_FALSE(manager().isConnecting());
    EXPECT_EQ(relay.acceptedConnections(), 0);

    ASSERT_TRUE(desktop->connectAndRegister(kPhone));
    // The open resends once of itself, then each tick once.
    ASSERT_TRUE(test::waitUntil([&] { return desktop->messages->resendMessagesCount == 1; }));
    // Two more ticks on top of the resend made by the open: 1 + 2 = 3. That first one is awaited
    // before time moves, so the counts cannot mix.
    timers.advance(60ms);
    ASSERT_TRUE(test::waitUntil([&] { return desktop->messages->resendMessagesCount == 3; }));
    worker.dispose();
    EXPECT_EQ(timers.running(), 0);
    timers.advance(90ms);
    EXPECT_EQ(desktop->messages->resendMessagesCount, 3);
}

TEST_F(SyncWorkerTest, AFailedSendRunsTheSameSequenceAsARestoredNetwork) {
    SyncWorker worker(&manager(), connectivity, 60s);
    PendingMessageScheduler &scheduler = worker;
    // The worker was not started and the fake network still reports offline; a retry connects all
    // the same.
    scheduler.scheduleRetry();
    ASSERT_TRUE(test::waitUntil([&] { return manager().isOpen(); }));
    ASSERT_TRUE(relay.waitForReceived(QStringLiteral("register")));
}

TEST_F(SyncWorkerTest, AWorkerOutlivingItsManagerDoesNothing) {
    SyncWorker worker(&manager(), connectivity, 20ms, timers.source());
    worker.start();
    // Destroys the manager that the worker was given by pointer. The network change, the ticks and
    // the direct call that follow must each notice that it is gone.
    desktop.reset();
    connectivity->setOnline(true);
    timers.advance(60ms);
    // The task has to finish even with no manager left, or this wait would not end well.
    test::waitFor(worker.onConnectivityRestored());
    EXPECT_EQ(relay.acceptedConnections(), 0);
}

TEST(ForegroundWsService, CompletesAtOnceOnTheDesktop) {
    test::waitFor(ForegroundWsService::requestPermissions());
    test::waitFor(ForegroundWsService::reset());
}

} // namespace
} // namespace velorin
