/*
 * Drives the status-sharing switch of the settings helper first without and then with a connection
 * to a local relay, checking both the stored preference and the frames the relay received. The
 * desktop harness supplies the preferences and the manager that sends the change, so the path from
 * the switch to the wire is covered. The offline choice has to come before the registration, since
 * the register frame is what must carry it.
 */
#include "composition/providers/ui_providers.h"
#include "core/crypto/crypto_utils.h"
#include "infra/websocket/websocket_outgoing_api.h"
#include "support/desktop/desktop_harness.h"
#include "support/relay/relay_server.h"
#include "support/temp_dir.h"
#include "support/wait_for.h"
#include "ui/main/settings/settings_dialog_helper.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace velorin {
namespace {

class StatusPrivacyRelayTest : public test::TempDirTest {};

TEST_F(StatusPrivacyRelayTest, AChoiceMadeOfflineReachesTheServerWithTheNextRegistration) {
    test::RelayServer relay;
    ASSERT_TRUE(relay.listen());
    test::DesktopHarness desktop(relay, tempPath(QStringLiteral("prefs.json")));
    desktop.linkIdentity(CryptoUtils::generateKeyPair());
    desktop.storeSignedInUser(QStringLiteral("420777111222"), QStringLiteral("Desk"));
    StateValue<SessionState> session{SessionState{}};
    auto settings = std::make_shared<UiSettings>(desktop.preferences, session);
    SettingsServices services;
    services.settings = settings;
    // The manager is looked up on each call through a reference, so desktop must outlive services.
    services.sendPrivacyStatus = [&](bool enabled) { desktop.manager().outgoing()->updatePrivacyStatus(enabled); };

    // Not connected: stored, and no frame goes anywhere.
    SettingsDialogHelper::applyStatusSharing(services, false);
    EXPECT_EQ(desktop.preferences->getBool(QStringLiteral("status_sharing_enabled")), false);
    EXPECT_FALSE(settings->statusSharingEnabled().get());

    ASSERT_TRUE(desktop.connectAndRegister(QStringLiteral("420777111222")));
    const auto registers = relay.receivedOfType(QStringLiteral("register"));
    ASSERT_EQ(registers.size(), 1u);
    // The wire flag is the inverse of the preference: sharing false travels as hideStatus true.
    EXPECT_EQ(registers.front()["hideStatus"], true);
    EXPECT_TRUE(relay.receivedOfType(QStringLiteral("status_update")).empty());

    // Connected: the frame goes at once.
    SettingsDialogHelper::applyStatusSharing(services, true);
    ASSERT_TRUE(relay.waitForReceived(QStringLiteral("status_update")));
    const auto update = relay.receivedOfType(QStringLiteral("status_update")).front();
    // Comparing the dumped text also pins the key order and rules out extra fields.
    EXPECT_EQ(update.dump(), R"({"type":"status_update","hideStatus":false})");
    EXPECT_EQ(desktop.preferences->getBool(QStringLiteral("status_sharing_enabled")), true);
}

} // namespace
} // namespace velorin
