#pragma once

#include <QHash>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

namespace velorin {

// Per-key values that live while somebody holds them: every watcher of one
// key shares one value; when the last holder lets go, the value is released
// one event-loop turn later, unless a new watcher came in that turn (a row
// scrolled away and back keeps its subscription). The next watch after the
// release builds a new one.
template <typename T>
class AutoDisposeFamily {
public:
    using Builder = std::function<std::unique_ptr<T>(const QString &key)>;

    explicit AutoDisposeFamily(Builder build) : m_state(std::make_shared<State>(std::move(build))) {}
    AutoDisposeFamily(const AutoDisposeFamily &) = delete;
    AutoDisposeFamily &operator=(const AutoDisposeFamily &) = delete;

    std::shared_ptr<T> watch(const QString &key) {
        Slot &slot = m_state->slots[key];
        if (auto held = slot.holders.lock()) return held;
        if (!slot.value) {
            try {
                slot.value = m_state->build(key);
            } catch (...) {
                m_state->slots.remove(key);
                throw;
            }
        }
        // Every handle shares one hold, so the family sees when the last one
        // goes; a handle that outlives the family keeps its value alive.
        auto hold = std::make_shared<Hold>(slot.value, m_state, key);
        std::shared_ptr<T> handle(hold, hold->value.get());
        slot.holders = handle;
        return handle;
    }

    // Keys whose value is alive, held or waiting for its release.
    qsizetype liveCount() const { return m_state->slots.size(); }
    void clear() { m_state->slots.clear(); }

private:
    struct Slot {
        std::shared_ptr<T> value;
        std::weak_ptr<T> holders;
    };
    struct State;
    struct Hold {
        Hold(std::shared_ptr<T> v, std::weak_ptr<State> s, QString k)
            : value(std::move(v)), state(std::move(s)), key(std::move(k)) {}
        ~Hold() {
            QTimer::singleShot(0, [state = state, key = key] {
                auto alive = state.lock();
                if (!alive) return;
                auto it = alive->slots.find(key);
                if (it != alive->slots.end() && it->holders.expired()) alive->slots.erase(it);
            });
        }
        std::shared_ptr<T> value;
        std::weak_ptr<State> state;
        QString key;
    };
    struct State {
        explicit State(Builder b) : build(std::move(b)) {}
        Builder build;
        QHash<QString, Slot> slots;
    };

    std::shared_ptr<State> m_state;
};

} // namespace velorin
