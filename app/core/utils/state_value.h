#pragma once

#include <QObject>

#include <utility>

namespace velorin {

// The signal half of `StateValue`: moc cannot see into a template.
class StateValueSignals : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    // After every replacement, also by an equal value: a writer that sets a
    // value asks every watcher to look again.
    void changed();
};

// One value of shared state that any holder may read, watch (`changed`) and
// replace. Lives on the UI thread.
template <typename T>
class StateValue : public StateValueSignals {
public:
    explicit StateValue(T initial, QObject *parent = nullptr)
        : StateValueSignals(parent), m_value(std::move(initial)) {}

    const T &get() const { return m_value; }
    void set(T value) {
        m_value = std::move(value);
        Q_EMIT changed();
    }

private:
    T m_value;
};

} // namespace velorin
