// The tally's lookup on its own: counting the key fields of qualifying records into a fresh
// tally, for the name counts of the benchmark bases.

#include <benchmark/benchmark.h>

#include "base_data.h"
#include "msgbase/tally.h"

namespace corvwait::bench {
namespace {

/// The 25-byte key fields of `records` qualifying records over `names` distinct names, every
/// name once and the rest drawn at random, each in a random letter case.
std::vector<std::string> keyFields(std::int64_t records, std::int64_t names) {
  Random random(7);
  const std::vector<std::string> distinct = makeNames(names, random);
  std::vector<std::string> keys;
  keys.reserve(static_cast<std::size_t>(records));
  for (std::int64_t i = 0; i < records; ++i) {
    const auto which = static_cast<std::size_t>(
        i < names ? i : static_cast<std::int64_t>(random.below(distinct.size())));
    keys.push_back(nameField(caseVariant(distinct[which], random)));
  }
  shuffle(keys, random);
  return keys;
}

/// The sizes both lookups are measured at: index records and distinct names.
void tallySizes(benchmark::internal::Benchmark* benchmark) {
  benchmark->ArgNames({"records", "names"})
      ->Args({32767, 5000})
      ->Args({200000, 10000})
      ->Args({200000, 20000})
      ->Args({200000, 50000})
      ->Args({1000000, 100000})
      ->Unit(benchmark::kMillisecond);
}

void BM_TallyLookup(benchmark::State& state) {
  const std::vector<std::string> keys = keyFields(state.range(0), state.range(1));
  for (auto _ : state) {
    Tally tally;
    for (const std::string& key : keys) tally.count(key);
    benchmark::DoNotOptimize(tally.release().data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.counters["names"] = static_cast<double>(state.range(1));
}
BENCHMARK(BM_TallyLookup)->Apply(tallySizes);

/// The same through the queued lookups, which the scan uses once the tally is large, from the
/// first name on: where they pay, against BM_TallyLookup.
void BM_TallyLookupQueued(benchmark::State& state) {
  const std::vector<std::string> keys = keyFields(state.range(0), state.range(1));
  for (auto _ : state) {
    Tally tally;
    for (const std::string& key : keys) tally.countQueued(key);
    tally.flushQueued();
    benchmark::DoNotOptimize(tally.release().data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.counters["names"] = static_cast<double>(state.range(1));
}
BENCHMARK(BM_TallyLookupQueued)->Apply(tallySizes);

}  // namespace
}  // namespace corvwait::bench
