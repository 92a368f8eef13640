#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace velorin {

// Content shared into the program from outside and the chats chosen to
// receive it. Immutable: a change replaces the whole state. The empty state
// (no files, no text, not sharing, no chats) is the first one.
struct ShareState {
    // Paths of the files shared in.
    QStringList files;
    std::optional<QString> text;
    // A share waits to be sent; the main screen shows its share mode.
    bool isSharing = false;
    // Phones or group ids.
    QSet<QString> selectedIds;

    // What `copyWith` changes besides the chosen chats; what is left out stays.
    struct Changes {
        std::optional<QStringList> files;
        std::optional<bool> isSharing;
        std::optional<QString> text;
    };

    // Always takes the new set of chats; never sets the text back to none.
    ShareState copyWith(QSet<QString> newSelectedIds, Changes changes = {}) const;

    friend bool operator==(const ShareState &, const ShareState &) = default;
};

} // namespace velorin
