/*
 * Turns a sync state into what the views show: label, percentage, chip look and tooltip. The
 * functions keep no state of their own; texts come from the pairs in `sync_texts`, resolved
 * against the strings the caller passes. The state groups are separate lists, so a new state has
 * to be considered in each of them.
 */
#include "ui/sync/sync_status_text.h"

#include "l10n/sync_texts.h"
#include "ui/theme/theme_constants.h"

#include <cmath>

namespace velorin {

namespace {

// There is no default case, so a compiler that checks switches over enums can point out a state
// without a text. The return after the switch covers values outside the enum.
const TextPair &stateText(SyncState state) {
    switch (state) {
    case SyncState::idle: return sync_texts::kIdle;
    case SyncState::exchangingKeys: return sync_texts::kExchangingKeys;
    case SyncState::syncingContacts: return sync_texts::kSyncingContacts;
    case SyncState::exchangingIds: return sync_texts::kExchangingIds;
    case SyncState::sendingToOther: return sync_texts::kSendingToOther;
    case SyncState::waitingForOther: return sync_texts::kWaitingForOther;
    case SyncState::receivingFromOther: return sync_texts::kReceivingFromOther;
    case SyncState::merging: return sync_texts::kMerging;
    case SyncState::awaitingMediaConfirmation: return sync_texts::kAwaitingMedia;
    case SyncState::syncingMedia: return sync_texts::kSyncingMedia;
    case SyncState::done: return sync_texts::kDone;
    case SyncState::error: return sync_texts::kFailed;
    }
    return sync_texts::kIdle;
}

// For the other states, such as merging or waiting, `stateLabel` ignores a detail even if one is
// still set from an earlier step.
bool reportsDetail(SyncState state) {
    switch (state) {
    case SyncState::receivingFromOther:
    case SyncState::sendingToOther:
    case SyncState::exchangingIds:
    case SyncState::exchangingKeys:
    case SyncState::syncingContacts:
    case SyncState::syncingMedia: return true;
    default: return false;
    }
}

} // namespace

// Tests by exclusion, so a newly added state counts as busy unless it is listed here.
bool SyncStatusText::isBusy(SyncState state) {
    return state != SyncState::idle && state != SyncState::done && state != SyncState::error &&
           state != SyncState::awaitingMediaConfirmation;
}

QString SyncStatusText::stateLabel(SyncState state, const std::optional<QString> &detail,
                                   const std::optional<QString> &error, const AppLocalizations &strings) {
    // The two cases cannot compete, since error is not a state that reports detail. An error
    // without a message falls through to the general failure text.
    if (detail && reportsDetail(state)) return *detail;
    if (state == SyncState::error && error) return *error;
    return stateText(state).in(strings);
}

QString SyncStatusText::percent(double progress, const AppLocalizations &strings) {
    // Halves round away from zero: 0.125 gives 12.5 and reads 13. The value is not clamped, so 1.2
    // would read 120.
    return QString::number(std::lround(progress * 100)) + sync_texts::kPercentSuffix.in(strings);
}

SyncChipLook SyncStatusText::chip(SyncState state, const AppLocalizations &strings) {
    SyncChipLook look;
    if (state == SyncState::idle) return look;
    look.visible = true;
    // The faint white stays for the default case too: key exchange, contacts, media and the media
    // question give a visible chip without mark or word, although `isBusy` holds for the first
    // three.
    look.background = withAlpha(Qt::white, 0.10);
    switch (state) {
    case SyncState::sendingToOther:
    case SyncState::receivingFromOther:
    case SyncState::exchangingIds:
    case SyncState::waitingForOther:
    case SyncState::merging:
        look.mark = SyncChipLook::Mark::spinner;
        look.word = sync_texts::kChipBusy.in(strings);
        break;
    case SyncState::done:
        look.mark = SyncChipLook::Mark::check;
        look.word = sync_texts::kChipDone.in(strings);
        look.background = withAlpha(QColor::fromRgba(kSuccessColor), 0.18);
        break;
    case SyncState::error:
        look.mark = SyncChipLook::Mark::problem;
        look.word = sync_texts::kChipError.in(strings);
        look.background = withAlpha(QColor::fromRgba(kErrorColor), 0.18);
        break;
    default: break;
    }
    return look;
}

QString SyncStatusText::chipTooltip(SyncState state, const AppLocalizations &strings) {
    switch (state) {
    // The same five states that get the spinner in `chip`; the two lists are kept in step by hand.
    case SyncState::exchangingIds:
    case SyncState::sendingToOther:
    case SyncState::waitingForOther:
    case SyncState::receivingFromOther:
    case SyncState::merging: return stateText(state).in(strings);
    case SyncState::done: return sync_texts::kTipDone.in(strings);
    case SyncState::error: return sync_texts::kTipError.in(strings);
    default: return sync_texts::kTipOther.in(strings);
    }
}

} // namespace velorin
