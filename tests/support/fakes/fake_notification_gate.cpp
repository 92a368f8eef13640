/*
 * Decides from a test's settings whether a chat may notify.
 */
#include "support/fakes/fake_notification_gate.h"

#include "core/phone_utils.h"

namespace velorin::test {

bool FakeNotificationGate::shouldShowNotification(const QString &roomId) const {
    asked.append(roomId);
    if (!foreground || !shownRoom) return true;
    // Both ids go through the same cleaning, so they are compared in one form.
    return cleanPhoneOrRoomId(*shownRoom) != cleanPhoneOrRoomId(roomId);
}

} // namespace velorin::test
