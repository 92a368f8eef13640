#include <QApplication>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <exception>

// The shared main of every benchmark: the code under measurement runs its
// coroutines, timers and queued calls on a Qt event loop, and the screens
// paint offscreen. A benchmark whose wait never ends fails the run.
int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    try {
        benchmark::RunSpecifiedBenchmarks();
    } catch (const std::exception &failure) {
        std::fprintf(stderr, "benchmark failed: %s\n", failure.what());
        return 1;
    }
    return 0;
}
