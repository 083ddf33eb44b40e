#include "msgbase/read_plan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace corvwait {
namespace {

constexpr CacheAnswer kCached = CacheAnswer::kCached;
constexpr CacheAnswer kNotCached = CacheAnswer::kNotCached;
constexpr CacheAnswer kCannotTell = CacheAnswer::kCannotTell;

/// `count` records from record 1, each `step` after the one before but the last, which ends a
/// span of `span` records.
std::vector<std::int64_t> spread(std::int64_t count, std::int64_t step, std::int64_t span) {
  std::vector<std::int64_t> wanted;
  for (std::int64_t k = 0; k + 1 < count; ++k) wanted.push_back(1 + k * step);
  wanted.push_back(span);
  return wanted;
}

/// Every record from first to last.
std::vector<std::int64_t> every(std::int64_t first, std::int64_t last) {
  std::vector<std::int64_t> wanted;
  for (std::int64_t n = first; n <= last; ++n) wanted.push_back(n);
  return wanted;
}

/// The reads one plan makes of the batches in turn, the cache answering from `answers` in
/// order: "?a-b" for a read of records a to b that asks the cache, "a-b" for one that waits.
/// Each batch's wanted records are taken in by exactly one read.
std::string plannedReads(const std::vector<std::vector<std::int64_t>>& batches,
                         const std::vector<CacheAnswer>& answers) {
  ReadPlan plan;
  std::string reads;
  std::size_t answered = 0;
  const auto note = [&](const char* mark, const PlannedRead& read) {
    if (!reads.empty()) reads += ' ';
    reads += mark + std::to_string(read.first) + '-' + std::to_string(read.last);
  };
  for (const auto& wanted : batches) {
    plan.startBatch(wanted);
    std::size_t covered = 0;
    while (plan.hasNext()) {
      PlannedRead read = plan.next();
      EXPECT_EQ(read.wantedBegin, covered) << reads;
      EXPECT_LE(read.first, wanted[read.wantedBegin]) << reads;
      if (read.asksCache) {
        note("?", read);
        if (answered == answers.size()) {
          ADD_FAILURE() << "no cache answer left for " << reads;
          return reads;
        }
        if (!plan.mustRead(answers[answered++], read)) {
          plan.done(read);
          covered = read.wantedEnd;
          continue;
        }
      }
      note("", read);
      EXPECT_EQ(read.last, wanted[read.wantedEnd - 1]) << reads;
      EXPECT_LE(read.records(), ReadPlan::kBlockRecords) << reads;
      plan.done(read);
      covered = read.wantedEnd;
    }
    EXPECT_EQ(covered, wanted.size()) << reads;
  }
  EXPECT_EQ(answered, answers.size()) << "cache answers left over after " << reads;
  return reads;
}

TEST(ReadPlan, TurnsWantedRecordsAndCacheAnswersIntoReads) {
  const struct {
    const char* why;
    std::vector<std::vector<std::int64_t>> batches;
    std::vector<CacheAnswer> answers;
    std::string reads;
  } cases[] = {
      // Dense batches read in order, at most a block at a time, never asking the cache.
      {"every record", {every(1, 400)}, {}, "1-192 193-384 385-400"},
      {"one in four is dense", {spread(50, 4, 200)}, {}, "1-189 193-200"},
      // The gap allowance: eight records between two wanted ones are read along, nine not.
      {"a gap of eight records", {{7, 16}}, {kCached}, "?7-16"},
      {"a gap of nine records", {{7, 17}}, {kCached}, "?7-7 17-17"},
      // A sparse batch asks first; a cached answer vouches for 4 MiB (3,073 records) behind.
      {"fewer than one in four, cached", {spread(50, 4, 201)}, {kCached}, "?1-189 193-201"},
      {"the last record the window vouches for", {{1, 3073}}, {kCached}, "?1-1 3073-3073"},
      {"the first past the window", {{1, 3074}}, {kCached, kCached}, "?1-1 ?3074-3074"},
      // Not cached: the rest is swept through when it wants one in 64 or more of its span.
      {"fewer than one in four, not cached",
       {spread(50, 4, 201)},
       {kNotCached},
       "?1-189 1-189 190-201"},
      {"one in 64 sweeps",
       {spread(10, 64, 640)},
       {kNotCached},
       "?1-1 1-129 130-321 322-513 514-640"},
      {"fewer than one in 64 reads record by record",
       {spread(10, 64, 641)},
       {kNotCached},
       "?1-1 1-1 65-65 129-129 193-193 257-257 321-321 385-385 449-449 513-513 "
       "641-641"},
      {"not cached, asked again past the window",
       {{1, 3074}},
       {kNotCached, kNotCached},
       "?1-1 1-1 ?3074-3074 3074-3074"},
      {"a sweep starts afresh past a block's distance",
       {{1, 250, 251, 252, 253}},
       {kNotCached},
       "?1-1 1-1 250-253"},
      // What one batch learnt stays with it, but for a system that cannot tell.
      {"the next batch neither sweeps nor trusts the window",
       {{100, 150, 200}, {5}, {5, 50}},
       {kNotCached, kCached},
       "?100-100 100-200 5-5 ?5-5 50-50"},
      {"a system that cannot tell is not asked again",
       {{1, 100}, {1, 100}},
       {kCannotTell},
       "?1-1 1-1 100-100 1-1 100-100"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(plannedReads(c.batches, c.answers), c.reads) << c.why;
  }
}

}  // namespace
}  // namespace corvwait
