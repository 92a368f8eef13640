#pragma once

#include <QString>

namespace velorin {

// The states of the chat sync with the phone. Never stored, but the sync
// screens choose their texts by position, so the order is fixed.
enum class SyncState {
    idle,
    exchangingKeys,
    syncingContacts,
    exchangingIds,
    sendingToOther,
    waitingForOther,
    receivingFromOther,
    merging,
    awaitingMediaConfirmation,
    syncingMedia,
    done,
    error,
};

// "SyncState." and the value's name.
QString toString(SyncState state);

} // namespace velorin
