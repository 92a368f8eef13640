/*
 * Turns a sync state into text by joining a fixed prefix and the name of the enumerator, so
 * `merging` gives "SyncState.merging".
 */
#include "models/sync_state.h"

namespace velorin {

QString toString(SyncState state) {
    // Stays empty for a value outside the enumeration, which then gives just the prefix.
    const char *name = "";
    // Without a default case, compilers that warn about unhandled enumerators can point out a new
    // state that has no name here.
    switch (state) {
    case SyncState::idle: name = "idle"; break;
    case SyncState::exchangingKeys: name = "exchangingKeys"; break;
    case SyncState::syncingContacts: name = "syncingContacts"; break;
    case SyncState::exchangingIds: name = "exchangingIds"; break;
    case SyncState::sendingToOther: name = "sendingToOther"; break;
    case SyncState::waitingForOther: name = "waitingForOther"; break;
    case SyncState::receivingFromOther: name = "receivingFromOther"; break;
    case SyncState::merging: name = "merging"; break;
    case SyncState::awaitingMediaConfirmation: name = "awaitingMediaConfirmation"; break;
    case SyncState::syncingMedia: name = "syncingMedia"; break;
    case SyncState::done: name = "done"; break;
    case SyncState::error: name = "error"; break;
    }
    return QStringLiteral("SyncState.") + QLatin1String(name);
}

} // namespace velorin
