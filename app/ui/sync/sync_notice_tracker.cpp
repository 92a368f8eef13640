/*
 * Remembers the last state and compares before announcing; unannounced states are stored too, so
 * error, idle, error gives two failure notices.
 */
#include "ui/sync/sync_notice_tracker.h"

namespace velorin {

SyncNoticeTracker::Notice SyncNoticeTracker::onChange(SyncState state) {
    if (state == m_last) return Notice::none;
    m_last = state;
    switch (state) {
    case SyncState::done: return Notice::synced;
    case SyncState::awaitingMediaConfirmation: return Notice::mediaQuestion;
    case SyncState::error: return Notice::failed;
    default: return Notice::none;
    }
}

} // namespace velorin
