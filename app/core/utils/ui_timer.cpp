#include "core/utils/ui_timer.h"

#include <QTimer>

namespace velorin {

UiTimer::~UiTimer() = default;

namespace {

class QtUiTimer : public UiTimer {
public:
    explicit QtUiTimer(std::function<void()> onTimeout) {
        QObject::connect(&m_timer, &QTimer::timeout, [onTimeout = std::move(onTimeout)] { onTimeout(); });
    }

    void start(std::chrono::milliseconds interval, bool repeating) override {
        m_timer.setSingleShot(!repeating);
        m_timer.start(interval);
    }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
};

} // namespace

UiTimerSource qtTimerSource() {
    return [](std::function<void()> onTimeout) -> std::unique_ptr<UiTimer> {
        return std::make_unique<QtUiTimer>(std::move(onTimeout));
    };
}

} // namespace velorin
