#pragma once

#include <QHashFunctions>
#include <QString>

#include <array>
#include <optional>

namespace velorin {

// The delivery state of a message. Declaration order is the position that
// chat sync records; the database keeps the name. Merges use `rank`, which
// puts failed lowest.
class MessageStatus {
public:
    enum Value : quint8 { pending, sending, sent, delivered, read, failed };

    constexpr MessageStatus() = default;
    constexpr MessageStatus(Value value) : m_value(value) {}
    constexpr operator Value() const { return m_value; }

    static constexpr std::array<Value, 6> values() { return {pending, sending, sent, delivered, read, failed}; }

    // The value of exactly that name (case-sensitive); `sent` for any other text.
    static MessageStatus fromName(const QString &name);
    // None outside 0 to 5.
    static std::optional<MessageStatus> fromPosition(int position);

    // "pending", "sending", …
    QString name() const;
    // "MessageStatus." and the name.
    QString toString() const;
    constexpr int position() const { return m_value; }
    // failed 0, pending 1, sending 2, sent 3, delivered 4, read 5.
    int rank() const;

private:
    Value m_value = pending;
};

inline size_t qHash(MessageStatus status, size_t seed = 0) {
    return ::qHash(status.position(), seed);
}

} // namespace velorin
