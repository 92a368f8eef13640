/*
 * Wraps one QTimer per slot so that the callback may destroy the slot that is calling it. A flag
 * shared between the slot and the timer's connection tells the destructor whether it runs inside
 * that callback.
 */
#include "core/utils/ui_timer.h"

#include <QTimer>

#include <memory>

namespace velorin {

UiTimer::~UiTimer() = default;

namespace {

class QtUiTimer : public UiTimer {
public:
    // The closure holds its own reference to the flag: once `onTimeout` returns, this object may
    // be gone, and the flag is still written.
    explicit QtUiTimer(std::function<void()> onTimeout) : m_timer(new QTimer), m_firing(std::make_shared<bool>(false)) {
        QObject::connect(m_timer, &QTimer::timeout, [firing = m_firing, onTimeout = std::move(onTimeout)] {
            *firing = true;
            onTimeout();
            *firing = false;
        });
    }
    ~QtUiTimer() override {
        if (!*m_firing) {
            delete m_timer;
            return;
        }
        // Destroyed by its own callback, which runs on: the Qt timer goes
        // once the event loop is back.
        m_timer->stop();
        // Stopped first, so a repeating timer cannot fire again before the deferred deletion.
        m_timer->deleteLater();
    }

    void start(std::chrono::milliseconds interval, bool repeating) override {
        m_timer->setSingleShot(!repeating);
        m_timer->start(interval);
    }
    void stop() override { m_timer->stop(); }
    bool isActive() const override { return m_timer->isActive(); }

private:
    QTimer *m_timer;
    std::shared_ptr<bool> m_firing;
};

} // namespace

UiTimerSource qtTimerSource() {
    return [](std::function<void()> onTimeout) -> std::unique_ptr<UiTimer> {
        return std::make_unique<QtUiTimer>(std::move(onTimeout));
    };
}

} // namespace velorin
