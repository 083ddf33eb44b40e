// The layout on its own: both bulletins of an ordered tally, handed to a sink that only
// counts the bytes.

#include <benchmark/benchmark.h>

#include "base_data.h"
#include "bulletin/layout.h"
#include "msgbase/ordering.h"

namespace corvwait::bench {
namespace {

// Keeps nothing of the lines but their total size, with 2 bytes added for each, so that no output
// cost enters the timing.
class CountingSink final : public BulletinSink {
 public:
  void writeBulletinLine(Bulletin, std::string_view line) override { bytes += line.size() + 2; }
  std::size_t bytes = 0;
};

// The seed is fixed, so each run lays out the same rows. The names are distinct, which gives one
// row a name, each with a count of 1 to 20.
TallyTable orderedTally(std::int64_t names) {
  Random random(13);
  TallyTable table;
  for (const std::string& name : makeNames(names, random)) {
    table.push_back({nameField(name), 1 + static_cast<std::int64_t>(random.below(20))});
  }
  orderTally(table);
  return table;
}

void BM_WriteBulletins(benchmark::State& state) {
  const TallyTable table = orderedTally(state.range(0));
  LayoutSettings settings;
  settings.boardName = "Corvanta Main Board";
  settings.colours = ansiColourSet();
  settings.clearScreenCode = clearScreenCode(true);
  SilentProgress progress;
  std::size_t bytes = 0;
  for (auto _ : state) {
    // A new sink for each pass leaves bytes holding the size of one pass, which the total below
    // multiplies by the iterations.
    CountingSink sink;
    writeBulletins(table, settings, sink, progress);
    bytes = sink.bytes;
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_WriteBulletins)
    ->ArgName("names")
    ->Arg(5000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace corvwait::bench
