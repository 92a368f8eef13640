// What a desktop started without waiting, when the desktop goes while that
// work waits inside a step: the work runs on against the parts it needs,
// which go only once it has ended, and nothing is left waiting for good.

#include "core/utils/detached_work.h"
#include "data/local/app_database.h"
#include "infra/websocket/websocket_prekey_api.h"
#include "support/desktop/linked_desktop.h"
#include "support/relay/relay_server.h"
#include "support/temp_dir.h"
#include "support/wait_for.h"

#include <QPointer>
#include <gtest/gtest.h>

#include <memory>

namespace velorin {
namespace {

const QString kAlice = QStringLiteral("420777100200");

class DesktopTeardownTest : public test::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        ASSERT_TRUE(relay.listen());
        alice = std::make_unique<test::LinkedDesktop>(relay, tempPath(QStringLiteral("alice")), kAlice);
        ASSERT_TRUE(alice->harness->connectAndRegister(kAlice));
        // The publication of the open has ended: a low count brings a top-up.
        ASSERT_TRUE(alice->harness->waitForPublishedPrekeys(kAlice));
        ASSERT_TRUE(test::waitUntil([] { return runningDetachedWork() == 0; }));
    }

    test::RelayServer relay;
    std::unique_ptr<test::LinkedDesktop> alice;
};

TEST_F(DesktopTeardownTest, ATopUpWaitingForTheDatabaseWhenTheDesktopGoesEndsBeforeTheDatabaseGoes) {
    const QPointer<AppDatabase> database(&alice->database());
    // The server runs out: the top-up starts and waits for its first query.
    Q_EMIT alice->harness->manager().prekeyApi()->prekeyCounts(0);
    ASSERT_EQ(runningDetachedWork(), 1);

    alice.reset();
    EXPECT_TRUE(test::waitUntil([] { return runningDetachedWork() == 0; })) << "the top-up never resumed";
    EXPECT_TRUE(test::waitUntil([&] { return database.isNull(); })) << "the session stack is kept for good";
}

} // namespace
} // namespace velorin
