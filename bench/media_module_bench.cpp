// What the first call, ring or voice recording waits for since GStreamer
// left the start: loading the media module and setting GStreamer up, and, for
// a call, the first peer connection. Beside each, the longest the UI thread
// went without turning its event loop meanwhile (what the window would
// stall). A process loads the module once, so each run of this program
// measures one first use: run it several times for a median.

#include "plugins/media/media_facilities.h"
#include "plugins/media/media_module.h"
#include "run_to_end.h"

#include <velorin/platform/webrtc.h>

#include <QElapsedTimer>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>

namespace velorin::bench {
namespace {

// The longest pause between turns of the UI thread's event loop while it lives.
class UiGapProbe {
public:
    UiGapProbe() {
        m_ticker.setInterval(0);
        QObject::connect(&m_ticker, &QTimer::timeout, [this] {
            m_longestNs = std::max(m_longestNs, m_sinceTick.nsecsElapsed());
            m_sinceTick.start();
        });
        m_sinceTick.start();
        m_ticker.start();
    }
    double longestMs() const { return double(std::max(m_longestNs, m_sinceTick.nsecsElapsed())) / 1e6; }

private:
    QTimer m_ticker;
    QElapsedTimer m_sinceTick;
    qint64 m_longestNs = 0;
};

void BM_FirstUseOfTheMediaModule(benchmark::State &state) {
    auto module = std::make_shared<host::MediaModule>(QStringLiteral(VELORIN_MEDIA_MODULE_PATH));
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        host::MediaFacilities *facilities = nullptr;
        double loadGapMs = 0;
        {
            UiGapProbe probe;
            facilities = await(host::MediaModule::facilities(module));
            loadGapMs = probe.longestMs();
        }
        const double loadMs = double(timer.nsecsElapsed()) / 1e6;
        if (!facilities) {
            const std::string error = module->errorString().toStdString();
            state.SkipWithError(error.c_str());
            return;
        }
        timer.restart();
        double connectionGapMs = 0;
        {
            UiGapProbe probe;
            const QVariantMap configuration;
            auto connection = await(facilities->webRtc()->createPeerConnection(configuration));
            await(connection->close());
            await(connection->dispose());
            connectionGapMs = probe.longestMs();
        }
        const double connectionMs = double(timer.nsecsElapsed()) / 1e6;
        state.SetIterationTime(loadMs / 1000.0);
        state.counters["load_ms"] = loadMs;
        state.counters["load_longest_ui_gap_ms"] = loadGapMs;
        state.counters["first_connection_ms"] = connectionMs;
        state.counters["first_connection_longest_ui_gap_ms"] = connectionGapMs;
    }
}
BENCHMARK(BM_FirstUseOfTheMediaModule)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace velorin::bench
