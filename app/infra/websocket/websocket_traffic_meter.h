#pragma once

#include "core/utils/ui_timer.h"
#include "infra/websocket/websocket_events.h"

#include <chrono>
#include <functional>
#include <memory>

namespace velorin {

// Turns single frames on the socket into the activity signal of the traffic
// indicator: per direction, whether data moved lately and how large the last
// piece was. The values describe the last piece, not totals or rates.
class WebSocketTrafficMeter {
public:
    using EmitCallback = std::function<void(const TrafficUpdate &)>;
    static constexpr std::chrono::milliseconds kIdleAfter{800};

    explicit WebSocketTrafficMeter(EmitCallback onEmit, std::chrono::milliseconds idleAfter = kIdleAfter,
                                   UiTimerSource timers = qtTimerSource());
    ~WebSocketTrafficMeter();
    WebSocketTrafficMeter(const WebSocketTrafficMeter &) = delete;
    WebSocketTrafficMeter &operator=(const WebSocketTrafficMeter &) = delete;

    // Sizes are the character counts of the frames.
    void trackUpload(qint64 size);
    void trackDownload(qint64 size);
    void dispose();

    // Whole kilobytes, at least 1 and at most 2^30.
    static int kilobytes(qint64 size);

private:
    void emitCurrent();

    EmitCallback m_onEmit;
    bool m_isDownloading = false;
    bool m_isUploading = false;
    int m_downKb = 0;
    int m_upKb = 0;
    std::chrono::milliseconds m_idleAfter;
    std::unique_ptr<UiTimer> m_downloadIdle;
    std::unique_ptr<UiTimer> m_uploadIdle;
};

} // namespace velorin
