#include <QApplication>
#include <benchmark/benchmark.h>

// The shared main of every benchmark: the code under measurement runs its
// coroutines, timers and queued calls on a Qt event loop, and the screens
// paint offscreen.
int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
