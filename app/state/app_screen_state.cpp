/*
 * Records the screen in view and decides from it whether a message raises a notification. Room ids
 * are sanitised both when stored and when compared, so different spellings of one number agree.
 * The conversation's own mark is separate and is compared exactly as given.
 */
#include "state/app_screen_state.h"

#include "core/phone_utils.h"

namespace velorin {

namespace {
const QString kGroupPrefix = QStringLiteral("group_");
} // namespace

QString toString(AppScreenKind kind) {
    switch (kind) {
    case AppScreenKind::background:
        return QStringLiteral("AppScreenKind.background");
    case AppScreenKind::contactList:
        return QStringLiteral("AppScreenKind.contactList");
    case AppScreenKind::chatDetail:
        return QStringLiteral("AppScreenKind.chatDetail");
    }
    return {};
}

QString AppScreenState::sanitizeRoomId(const QString &roomId) {
    return roomId.startsWith(kGroupPrefix) ? roomId.trimmed() : digitsOnly(roomId);
}

void AppScreenState::setChatDetail(const QString &roomId) {
    m_kind = AppScreenKind::chatDetail;
    m_currentRoomId = sanitizeRoomId(roomId);
}

void AppScreenState::setContactList() {
    m_kind = AppScreenKind::contactList;
    m_currentRoomId.reset();
}

void AppScreenState::clearChatDetail(const QString &roomId) {
    // If chat B opened before chat A closes, the stored room is B and A's call changes nothing.
    if (!m_currentRoomId || *m_currentRoomId == sanitizeRoomId(roomId)) setContactList();
}

bool AppScreenState::shouldShowNotification(const QString &roomId) const {
    // Comes first, so an open chat still notifies while the window is in the background.
    if (!m_isInForeground) return true;
    if (m_kind != AppScreenKind::chatDetail) return true;
    return sanitizeRoomId(roomId) != m_currentRoomId.value_or(QString());
}

void AppScreenState::clearCurrentChatRoom(const QString &roomId) {
    if (m_currentChatRoom == roomId) m_currentChatRoom.reset();
}

} // namespace velorin
