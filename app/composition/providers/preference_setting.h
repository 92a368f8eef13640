#pragma once

#include "core/utils/preferences.h"
#include "core/utils/state_value.h"

#include <functional>
#include <memory>

namespace velorin {

// A settings entry bound to its preference. Its first value is read from the
// store once, by whoever builds it. `apply` stores the new value and then
// replaces the state, so that a watcher told of the change finds the store
// already agreeing; the store's writes are visible at once and reach the
// disk in the background. `set` alone changes the state for this run only.
template <typename T>
class PreferenceSetting : public StateValue<T> {
public:
    using Store = std::function<void(Preferences &, const QString &key, const T &value)>;

    PreferenceSetting(std::shared_ptr<Preferences> preferences, QString key, T first, Store store)
        : StateValue<T>(std::move(first)), m_preferences(std::move(preferences)), m_key(std::move(key)),
          m_store(std::move(store)) {}

    const QString &key() const { return m_key; }

    void apply(T value) {
        m_store(*m_preferences, m_key, value);
        this->set(std::move(value));
    }

private:
    std::shared_ptr<Preferences> m_preferences;
    QString m_key;
    Store m_store;
};

} // namespace velorin
