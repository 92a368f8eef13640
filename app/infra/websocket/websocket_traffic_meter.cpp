/*
 * Reports each frame to a callback as an activity update and clears the direction again when its
 * idle timer fires. Upload and download have their own flag, size and timer, but an update carries
 * both, so a change in one direction repeats the current state of the other.
 */
#include "infra/websocket/websocket_traffic_meter.h"

#include <algorithm>

namespace velorin {

WebSocketTrafficMeter::WebSocketTrafficMeter(EmitCallback onEmit, std::chrono::milliseconds idleAfter,
                                             UiTimerSource timers)
    : m_onEmit(std::move(onEmit)), m_idleAfter(idleAfter), m_downloadIdle(timers([this] {
          m_isDownloading = false;
          m_downKb = 0;
          emitCurrent();
      })),
      m_uploadIdle(timers([this] {
          m_isUploading = false;
          m_upKb = 0;
          emitCurrent();
      })) {}

WebSocketTrafficMeter::~WebSocketTrafficMeter() {
    dispose();
}

int WebSocketTrafficMeter::kilobytes(qint64 size) {
    constexpr qint64 kMaxKb = qint64{1} << 30;
    // 500 characters divide to 0 and are raised to 1; 5000 give 4. Clamping before the cast keeps
    // the value within int.
    return static_cast<int>(std::clamp<qint64>(size / 1024, 1, kMaxKb));
}

void WebSocketTrafficMeter::trackUpload(qint64 size) {
    m_isUploading = true;
    m_upKb = kilobytes(size);
    emitCurrent();
    m_uploadIdle->start(m_idleAfter, false);
}

void WebSocketTrafficMeter::trackDownload(qint64 size) {
    m_isDownloading = true;
    m_downKb = kilobytes(size);
    emitCurrent();
    m_downloadIdle->start(m_idleAfter, false);
}

void WebSocketTrafficMeter::dispose() {
    // Stopping sends no final update, and the flags keep their last values.
    m_downloadIdle->stop();
    m_uploadIdle->stop();
}

void WebSocketTrafficMeter::emitCurrent() {
    if (m_onEmit) m_onEmit(TrafficUpdate{m_downKb, m_isDownloading, m_isUploading, m_upKb});
}

} // namespace velorin
