#pragma once

#include "models/sync_state.h"

#include <QColor>
#include <QString>

#include <optional>

namespace velorin {

class AppLocalizations;

// How the sync chip of the main header looks in one state.
struct SyncChipLook {
    enum class Mark { none, spinner, check, problem };

    // Idle: the chip takes no space at all.
    bool visible = false;
    Mark mark = Mark::none;
    QString word;
    QColor background;
};

// What the sync views say about the state of the chat sync.
class SyncStatusText {
public:
    // Any state but idle, done, error and the media question.
    static bool isBusy(SyncState state);
    // The detail while a step that reports one runs, else the state's own text.
    static QString stateLabel(SyncState state, const std::optional<QString> &detail,
                              const std::optional<QString> &error, const AppLocalizations &strings);
    // A progress of 0.456 reads "46 %".
    static QString percent(double progress, const AppLocalizations &strings);
    static SyncChipLook chip(SyncState state, const AppLocalizations &strings);
    static QString chipTooltip(SyncState state, const AppLocalizations &strings);
};

} // namespace velorin
