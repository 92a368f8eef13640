/*
 * Builds the next share state from the current one; a given but empty text still replaces the old
 * one.
 */
#include "state/share_state.h"

namespace velorin {

ShareState ShareState::copyWith(QSet<QString> newSelectedIds, Changes changes) const {
    return ShareState{.files = changes.files.value_or(files),
                      .text = changes.text ? changes.text : text,
                      .isSharing = changes.isSharing.value_or(isSharing),
                      .selectedIds = std::move(newSelectedIds)};
}

} // namespace velorin
