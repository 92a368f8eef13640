#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

namespace velorin {

struct ContactActionServices;

// Leaving a group from its chat, one step after the other: the server is
// told through the queued leave (at once while connected, else kept with
// the pending actions and sent once on reconnect), the connection forgets
// the room, then the member list, the group's messages and its row are
// deleted. A failing step ends it. True when the leave went out now, false
// when it waits for the connection.
QCoro::Task<bool> leaveGroupFromChat(ContactActionServices services, QString groupId);

} // namespace velorin
