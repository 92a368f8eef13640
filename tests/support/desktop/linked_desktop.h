#pragma once

#include "support/desktop/desktop_harness.h"

#include <QList>
#include <QString>

#include <memory>

namespace velorin {
class AppDatabase;
struct PendingActionEntry;
} // namespace velorin

namespace velorin::test {

class RelayServer;

// One account's desktop with the whole messaging stack: the harness with the
// real repositories over its own database in `folder`, wired as the registry
// wires them, signed in as `ownPhone` and not yet connected.
struct LinkedDesktop {
    LinkedDesktop(RelayServer &relay, const QString &folder, QString ownPhone);

    AppDatabase &database();
    // The actions whose frames wait for the connection.
    QList<PendingActionEntry> queue();

    QString phone;
    std::unique_ptr<DesktopHarness> harness;
};

} // namespace velorin::test
