#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>

namespace velorin {

// What the application shell hands the connection for the session's logout:
// disconnects the connection, runs the message repository's logout, deletes
// all contacts and reloads the session state.
using LogoutCallback = std::function<QCoro::Task<void>()>;

// What the application shell does when the user clicks a desktop
// notification: brings the window forward and selects the chat of the room.
using NotificationTapCallback = std::function<QCoro::Task<void>(QString roomId)>;

} // namespace velorin
