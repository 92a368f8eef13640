#pragma once

#include "models/sync_state.h"

namespace velorin {

// Which outcome of a sync the main screen announces: only a change into
// done, the media question or an error, each once, however often the sync
// reports the same state again.
class SyncNoticeTracker {
public:
    enum class Notice { none, synced, mediaQuestion, failed };

    // `current` is the state when the screen starts listening; it is never announced.
    explicit SyncNoticeTracker(SyncState current) : m_last(current) {}

    Notice onChange(SyncState state);

private:
    SyncState m_last;
};

} // namespace velorin
