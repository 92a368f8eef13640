#pragma once

#include "percentile.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace velorin::bench {

// The median and the worst of `times` (ms), beside the goal they are held to.
inline void reportTimes(benchmark::State &state, const std::vector<double> &times, double goalMs) {
    state.counters["median_ms"] = percentile(times, 0.5);
    state.counters["worst_ms"] = percentile(times, 1.0);
    state.counters["goal_ms"] = goalMs;
}

// How many frames were timed (under `countName`), their 99th percentile and
// worst (ms), and how many missed a 16 ms frame.
inline void reportFrames(benchmark::State &state, const std::vector<double> &frames, const char *countName) {
    state.counters[countName] = double(frames.size());
    state.counters["p99_frame_ms"] = percentile(frames, 0.99);
    state.counters["worst_frame_ms"] = percentile(frames, 1.0);
    state.counters["frames_over_16ms"] = double(std::count_if(frames.begin(), frames.end(), [](double f) { return f > 16; }));
}

} // namespace velorin::bench
