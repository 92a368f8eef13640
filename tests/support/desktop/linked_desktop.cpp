/*
 * Takes a desktop harness through its set-up up to the point of connecting, and reads the session
 * database behind it.
 */
#include "support/desktop/linked_desktop.h"

#include "core/crypto/crypto_utils.h"
#include "data/local/app_database.h"
#include "data/local/daos/pending_actions_dao.h"
#include "data/local/tables/pending_action_table.h"
#include "support/session_device.h"
#include "support/wait_for.h"

#include <QDir>

namespace velorin::test {

LinkedDesktop::LinkedDesktop(RelayServer &relay, const QString &folder, QString ownPhone)
    : phone(std::move(ownPhone)) {
    // The folder has to exist before the preferences and the database are written into it.
    QDir().mkpath(folder);
    harness = std::make_unique<DesktopHarness>(relay, QDir(folder).filePath(QStringLiteral("prefs.json")));
    const auto identity = CryptoUtils::generateKeyPair();
    // The same key pair goes to the key manager here and to the session stack below, so both act
    // for one identity.
    harness->linkIdentity(identity);
    harness->storeSignedInUser(phone, QStringLiteral("Desk"));
    harness->enableSessions(folder, phone, identity, DesktopHarness::Repositories::Real);
}

AppDatabase &LinkedDesktop::database() {
    return harness->sessions()->database();
}

QList<PendingActionEntry> LinkedDesktop::queue() {
    return test::waitFor(database().pendingActionsDao().getAllPendingActions());
}

} // namespace velorin::test
