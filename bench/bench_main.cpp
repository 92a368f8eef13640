#include <QCoreApplication>
#include <benchmark/benchmark.h>

// The shared main of every benchmark: the code under measurement runs its
// coroutines, timers and queued calls on a Qt event loop.
int main(int argc, char **argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
