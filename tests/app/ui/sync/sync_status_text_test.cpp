/*
 * Checks how the states of a sync become what the user sees: one-time notices, the status label,
 * the busy flag, the percentage and the chip. The notice tracker keeps state, so its answers
 * depend on the order of the calls. The text functions get the state and the localization as
 * arguments, which lets tables of independent rows cover them.
 */
#include "l10n/app_localizations.h"
#include "ui/sync/sync_notice_tracker.h"
#include "ui/sync/sync_status_text.h"

#include <gtest/gtest.h>

namespace velorin {
namespace {

using Notice = SyncNoticeTracker::Notice;

TEST(SyncNoticeTracker, TellsEachOutcomeOnceWhenTheStateChangesIntoIt) {
    SyncNoticeTracker tracker(SyncState::idle);
    // The constructor's state counts as the previous one, so idle after idle is no change.
    EXPECT_EQ(tracker.onChange(SyncState::idle), Notice::none);
    EXPECT_EQ(tracker.onChange(SyncState::merging), Notice::none);
    EXPECT_EQ(tracker.onChange(SyncState::done), Notice::synced);
    EXPECT_EQ(tracker.onChange(SyncState::done), Notice::none);
    EXPECT_EQ(tracker.onChange(SyncState::done), Notice::none);
    EXPECT_EQ(tracker.onChange(SyncState::error), Notice::failed);
    EXPECT_EQ(tracker.onChange(SyncState::error), Notice::none);
    EXPECT_EQ(tracker.onChange(SyncState::awaitingMediaConfirmation), Notice::mediaQuestion);
    // The tracker told done before, but other states came in between. It compares with the last
    // state and does not keep a list of notices already given.
    EXPECT_EQ(tracker.onChange(SyncState::done), Notice::synced);
}

TEST(SyncNoticeTracker, TheStateAtTheStartIsNeverTold) {
    SyncNoticeTracker tracker(SyncState::done);
    EXPECT_EQ(tracker.onChange(SyncState::done), Notice::none);
    // Leaving done is silent too, but it arms the tracker: the next done is a real change and is
    // told.
    EXPECT_EQ(tracker.onChange(SyncState::idle), Notice::none);
    EXPECT_EQ(tracker.onChange(SyncState::done), Notice::synced);
}

// The detail and the error text are separate optional inputs, and the state decides which of them,
// if either, reaches the label.
struct LabelCase {
    SyncState state;
    std::optional<QString> detail;
    std::optional<QString> error;
    const char *english;
};

TEST(SyncStatusText, StateLabels) {
    const std::optional<QString> detail = QStringLiteral("Batch 2 of 5");
    const std::optional<QString> none;
    // A detail replaces the standard text while receiving, sending, exchanging keys or syncing
    // media. Idle, waitingForOther, merging and done keep their own text even when a detail is
    // given. The error state shows the error text and falls back to "Sync failed" without one.
    const LabelCase cases[] = {
        {SyncState::idle, detail, none, "Ready to sync"},
        {SyncState::receivingFromOther, detail, none, "Batch 2 of 5"},
        {SyncState::receivingFromOther, none, none, "Receiving messages from the other device..."},
        {SyncState::sendingToOther, detail, none, "Batch 2 of 5"},
        {SyncState::exchangingKeys, detail, none, "Batch 2 of 5"},
        {SyncState::syncingMedia, detail, none, "Batch 2 of 5"},
        {SyncState::waitingForOther, QStringLiteral("Looking for the other device…"), none,
         "Waiting for the other device..."},
        {SyncState::merging, detail, none, "Saving messages..."},
        {SyncState::awaitingMediaConfirmation, none, none, "Messages synced. Download media as well?"},
        {SyncState::done, detail, none, "Everything is up to date"},
        {SyncState::error, none, QStringLiteral("Different identities"), "Different identities"},
        {SyncState::error, none, none, "Sync failed"},
    };
    // A failed EXPECT does not end the loop, so the state is added to the message to tell which
    // row it was.
    for (const LabelCase &c : cases)
        EXPECT_EQ(SyncStatusText::stateLabel(c.state, c.detail, c.error, AppLocalizationsEn()),
                  QString::fromUtf8(c.english))
            << toString(c.state).toStdString();
    EXPECT_EQ(SyncStatusText::stateLabel(SyncState::error, none, none, AppLocalizationsCs()),
              QStringLiteral("Synchronizace selhala"));
    EXPECT_EQ(SyncStatusText::stateLabel(SyncState::done, none, none, AppLocalizationsCs()),
              QStringLiteral("Vše je aktuální"));
}

TEST(SyncStatusText, BusyStatesAndPercentages) {
    EXPECT_FALSE(SyncStatusText::isBusy(SyncState::idle));
    EXPECT_FALSE(SyncStatusText::isBusy(SyncState::done));
    EXPECT_FALSE(SyncStatusText::isBusy(SyncState::error));
    // This state puts a question to the user, so it does not count as busy, whereas waiting for
    // the other device below does.
    EXPECT_FALSE(SyncStatusText::isBusy(SyncState::awaitingMediaConfirmation));
    EXPECT_TRUE(SyncStatusText::isBusy(SyncState::waitingForOther));
    EXPECT_TRUE(SyncStatusText::isBusy(SyncState::syncingMedia));
    // The input is a fraction from 0 to 1, rounded to whole percent: 0.456 is 45.6 percent and
    // shows as 46, where cutting off would give 45.
    EXPECT_EQ(SyncStatusText::percent(0.456, AppLocalizationsEn()), QStringLiteral("46 %"));
    EXPECT_EQ(SyncStatusText::percent(0, AppLocalizationsEn()), QStringLiteral("0 %"));
    EXPECT_EQ(SyncStatusText::percent(1, AppLocalizationsCs()), QStringLiteral("100 %"));
}

// The expected look and tooltip for one state; an empty word means that the chip shows no text.
struct ChipCase {
    SyncState state;
    bool visible;
    SyncChipLook::Mark mark;
    const char *word;
    const char *tooltip;
};

TEST(SyncStatusText, TheChipInEachState) {
    using Mark = SyncChipLook::Mark;
    // Idle alone hides the chip. Exchanging keys, syncing contacts, syncing media and the media
    // question leave it visible but without mark or word. The spinner and the word "Sync" belong
    // to the five states from exchangingIds to merging.
    const ChipCase cases[] = {
        {SyncState::idle, false, Mark::none, "", "Syncing messages"},
        {SyncState::exchangingKeys, true, Mark::none, "", "Syncing messages"},
        {SyncState::syncingContacts, true, Mark::none, "", "Syncing messages"},
        {SyncState::exchangingIds, true, Mark::spinner, "Sync", "Comparing messages with the other device..."},
        {SyncState::sendingToOther, true, Mark::spinner, "Sync", "Sending missing messages..."},
        {SyncState::waitingForOther, true, Mark::spinner, "Sync", "Waiting for the other device..."},
        {SyncState::receivingFromOther, true, Mark::spinner, "Sync", "Receiving messages from the other device..."},
        {SyncState::merging, true, Mark::spinner, "Sync", "Saving messages..."},
        {SyncState::awaitingMediaConfirmation, true, Mark::none, "", "Syncing messages"},
        {SyncState::syncingMedia, true, Mark::none, "", "Syncing messages"},
        {SyncState::done, true, Mark::check, "Hotovo", "Sync finished"},
        {SyncState::error, true, Mark::problem, "Sync chyba", "Sync failed. Tap for details."},
    };
    for (const ChipCase &c : cases) {
        const SyncChipLook look = SyncStatusText::chip(c.state, AppLocalizationsEn());
        EXPECT_EQ(look.visible, c.visible) << toString(c.state).toStdString();
        EXPECT_EQ(look.mark, c.mark) << toString(c.state).toStdString();
        EXPECT_EQ(look.word, QString::fromUtf8(c.word)) << toString(c.state).toStdString();
        // The tooltip is checked for hidden and wordless chips as well: it is not empty there but
        // falls back to the general "Syncing messages".
        EXPECT_EQ(SyncStatusText::chipTooltip(c.state, AppLocalizationsEn()), QString::fromUtf8(c.tooltip));
    }
    // The word for done is the same under both localizations, while the tooltip below changes with
    // the language.
    EXPECT_EQ(SyncStatusText::chip(SyncState::done, AppLocalizationsCs()).word, QStringLiteral("Hotovo"));
    // A colour stores its alpha in whole steps, so 0.18 may not come back exactly. In eight bits,
    // for example, the nearest value is 46 / 255 = 0.1804, well within the margin of 0.002.
    EXPECT_NEAR(SyncStatusText::chip(SyncState::error, AppLocalizationsEn()).background.alphaF(), 0.18, 0.002);
    // QColor::rgb leaves the transparency out, so the colour itself is compared here apart from
    // the alpha checked above.
    EXPECT_EQ(SyncStatusText::chip(SyncState::error, AppLocalizationsEn()).background.rgb(), QColor(0xF4, 0x43, 0x36).rgb());
    EXPECT_EQ(SyncStatusText::chip(SyncState::done, AppLocalizationsEn()).background.rgb(), QColor(0x4C, 0xAF, 0x50).rgb());
    EXPECT_EQ(SyncStatusText::chipTooltip(SyncState::error, AppLocalizationsCs()),
              QStringLiteral("Synchronizace selhala. Klepnutím zobrazíš detail."));
}

} // namespace
} // namespace velorin
