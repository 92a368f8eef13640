#pragma once

#include "core/utils/state_exception.h"

#include <exception>
#include <functional>
#include <memory>
#include <utility>

namespace velorin {

// One plain entry of the registry: built on its first read and kept. A
// builder that raises leaves the entry failed, and every later read raises
// that same error again, so a reader never sees a half-built service and a
// broken one is not rebuilt behind the first reader's back. Before anything
// read it, `override` sets its value and `overrideBuilder` its builder.
template <typename T>
class ProviderEntry {
public:
    using Builder = std::function<std::shared_ptr<T>()>;

    ProviderEntry(const char *name, Builder build) : m_name(name), m_build(std::move(build)) {}
    ProviderEntry(const ProviderEntry &) = delete;
    ProviderEntry &operator=(const ProviderEntry &) = delete;

    const std::shared_ptr<T> &read() {
        if (m_error) std::rethrow_exception(m_error);
        if (m_value) return m_value;
        if (m_building)
            throw StateException(QStringLiteral("%1 depends on itself").arg(QLatin1String(m_name)));
        m_building = true;
        try {
            auto value = m_build();
            m_building = false;
            if (!value) throw StateException(QStringLiteral("%1 built nothing").arg(QLatin1String(m_name)));
            m_value = std::move(value);
        } catch (...) {
            m_building = false;
            m_error = std::current_exception();
            throw;
        }
        return m_value;
    }

    void override(std::shared_ptr<T> value) {
        refuseOverrideAfterRead();
        m_value = std::move(value);
    }

    void overrideBuilder(Builder build) {
        refuseOverrideAfterRead();
        m_build = std::move(build);
    }

    bool isBuilt() const { return m_value != nullptr; }
    // The value, or null when nothing built it.
    const std::shared_ptr<T> &peek() const { return m_value; }
    void reset() { m_value.reset(); }

private:
    void refuseOverrideAfterRead() const {
        if (m_value || m_error || m_building)
            throw StateException(QStringLiteral("%1 was read before its override").arg(QLatin1String(m_name)));
    }

    const char *m_name;
    Builder m_build;
    std::shared_ptr<T> m_value;
    std::exception_ptr m_error;
    bool m_building = false;
};

} // namespace velorin
