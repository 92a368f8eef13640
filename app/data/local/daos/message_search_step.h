#pragma once

#include <QStringList>

#include <optional>

namespace velorin {

// Where a search of a chat's texts has got to: the read of the texts it
// searches, and how many of them (counted from the newest) it has matched.
struct MessageSearchPlace {
    quint64 read = 0;
    qsizetype matched = 0;

    friend bool operator==(const MessageSearchPlace &, const MessageSearchPlace &) = default;
};

// One step of a search: the ids of the matches among the texts it went
// through, newest first, all older than those of the steps before; and
// where the next step goes on, none once the oldest text was matched.
struct MessageSearchStep {
    QStringList ids;
    std::optional<MessageSearchPlace> next;
};

} // namespace velorin
