/*
 * Maps a message status to and from its name and its position, and ranks it for merging.
 */
#include "models/message_status.h"

namespace velorin {

namespace {
// Indexed by the enum's value, so the order must match its declaration.
const std::array<QString, 6> kNames = {
    QStringLiteral("pending"), QStringLiteral("sending"), QStringLiteral("sent"),
    QStringLiteral("delivered"), QStringLiteral("read"), QStringLiteral("failed"),
};
} // namespace

MessageStatus MessageStatus::fromName(const QString &name) {
    for (const Value value : values())
        if (kNames[value] == name) return value;
    return sent;
}

std::optional<MessageStatus> MessageStatus::fromPosition(int position) {
    // Checked before the cast, since `name` indexes the table with the value unchecked.
    if (position < 0 || position >= static_cast<int>(values().size())) return std::nullopt;
    return MessageStatus(static_cast<Value>(position));
}

QString MessageStatus::name() const {
    return kNames[m_value];
}

QString MessageStatus::toString() const {
    return QStringLiteral("MessageStatus.") + name();
}

int MessageStatus::rank() const {
    // Moves the others up by one to free 0 for failed.
    return m_value == failed ? 0 : m_value + 1;
}

} // namespace velorin
