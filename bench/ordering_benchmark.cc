// The ordering on its own: a tally in the order its names first qualified, put in name order.

#include <benchmark/benchmark.h>

#include "base_data.h"
#include "msgbase/ordering.h"

namespace corvwait::bench {
namespace {

/// A tally of `names` distinct names in the order a scan would meet them.
TallyTable tallyInScanOrder(std::int64_t names) {
  Random random(11);
  TallyTable table;
  for (const std::string& name : makeNames(names, random)) {
    table.push_back(
        {nameField(caseVariant(name, random)), 1 + static_cast<std::int64_t>(random.below(20))});
  }
  return table;
}

void BM_OrderTally(benchmark::State& state) {
  const TallyTable unordered = tallyInScanOrder(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    TallyTable table = unordered;
    state.ResumeTiming();
    orderTally(table);
    benchmark::DoNotOptimize(table.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_OrderTally)
    ->ArgName("names")
    ->Arg(1000)
    ->Arg(5000)
    ->Arg(30000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace corvwait::bench
