#include "core/utils/keyed_serial_executor.h"
#include "run_to_end.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

namespace {

QCoro::Task<int> immediate() {
    co_return 1;
}

// Cost of queueing operations on one busy key: the ratchet store does this
// for every sealed copy of every message.
void BM_ChainOnOneKey(benchmark::State &state) {
    velorin::KeyedSerialExecutor executor;
    for (auto _ : state) {
        for (int i = 0; i < state.range(0); ++i)
            executor.run<int>(QStringLiteral("phone.1"), [] { return immediate(); });
        velorin::bench::spinUntil([&] { return executor.busyKeyCount() == 0; });
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ChainOnOneKey)->Arg(10)->Arg(1000);

} // namespace
