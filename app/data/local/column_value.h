#pragma once

#include <concepts>
#include <optional>
#include <type_traits>
#include <utility>

namespace velorin {

// One slot of a partial-update record: absent (the write leaves the column
// alone, or gives it its default on insert) or present with a value. For a
// nullable column `T` is an optional, so a present value may be null.
template <typename T>
class ColumnValue {
public:
    ColumnValue() = default;

    template <typename U>
        requires std::constructible_from<T, U &&> && (!std::same_as<std::remove_cvref_t<U>, ColumnValue>)
    ColumnValue(U &&value) : m_value(std::in_place, std::forward<U>(value)) {}

    static ColumnValue absent() { return ColumnValue(); }

    bool present() const { return m_value.has_value(); }
    const T &value() const { return *m_value; }

    bool operator==(const ColumnValue &) const = default;

private:
    std::optional<T> m_value;
};

} // namespace velorin
