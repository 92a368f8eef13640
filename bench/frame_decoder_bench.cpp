#include "infra/websocket/frame_decoder.h"

#include "models/format_exception.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

namespace {

// A peer's call-ice frame with a candidate of `length` characters.
QString iceFrameOf(qsizetype length) {
    return QStringLiteral(R"({"type":"call-ice","from":"420111","candidate":{"candidate":")") +
           QString(length, QLatin1Char('c')) + QStringLiteral(R"(","sdpMid":"0","sdpMLineIndex":0}})");
}

// What refusing a call frame far beyond its bound costs: a flood of them
// must be refused as fast as the socket hands them over, or the frames
// queue up until the connection is dropped.
void BM_RefuseALongCallFrame(benchmark::State &state) {
    const QString frame = iceFrameOf(state.range(0));
    const velorin::FrameDecoder::LengthBounds bounds{{QStringLiteral("call-ice"), 64 * 1024}};
    for (auto _ : state) {
        try {
            velorin::FrameDecoder::decode(frame, bounds);
        } catch (const velorin::FormatException &) {
        }
    }
    state.SetBytesProcessed(state.iterations() * frame.size() * qint64(sizeof(QChar)));
}
BENCHMARK(BM_RefuseALongCallFrame)->Arg(1024 * 1024)->Arg(8 * 1024 * 1024);

// The same frame within its bound, scanned and parsed, beside it.
void BM_DecodeAFrameWithinItsBound(benchmark::State &state) {
    const QString frame = iceFrameOf(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(velorin::FrameDecoder::decode(frame));
    state.SetBytesProcessed(state.iterations() * frame.size() * qint64(sizeof(QChar)));
}
BENCHMARK(BM_DecodeAFrameWithinItsBound)->Arg(4096)->Arg(60 * 1024);

} // namespace
