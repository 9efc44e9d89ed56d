// The decoding threads' rounds: every group of a round runs once and has
// returned when run() does; the extra groups run on the workers only, so
// that the calling thread is free for its join, and on the caller itself
// when no worker could be started.

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <thread>

#include "part_workers.h"

namespace {

struct Counts {
  static constexpr std::size_t most = 8;
  std::atomic<int> runs[most] = {};
  std::atomic<int> extra_on_caller{0};
  std::thread::id caller;
  std::size_t groups = 0;
};

void count_group(void* context, std::size_t group) {
  auto& counts = *static_cast<Counts*>(context);
  counts.runs[group].fetch_add(1, std::memory_order_relaxed);
  if (group >= counts.groups && std::this_thread::get_id() == counts.caller)
    counts.extra_on_caller.fetch_add(1, std::memory_order_relaxed);
}

TEST(PartWorkers, EveryGroupOnceAndExtraGroupsOffTheCaller) {
  for (unsigned threads : {1u, 2u, 4u}) {
    tolvex::PartWorkers workers(threads);
    ASSERT_EQ(workers.threads(), threads);
    for (std::size_t round = 0; round < 300; ++round) {
      const std::size_t groups = 1 + round % 5;
      const std::size_t extra = round % 3;
      Counts counts;
      counts.caller = std::this_thread::get_id();
      counts.groups = groups;
      workers.run(count_group, &counts, groups, nullptr, extra);
      for (std::size_t g = 0; g < Counts::most; ++g)
        ASSERT_EQ(counts.runs[g].load(), g < groups + extra ? 1 : 0)
            << threads << " threads, round " << round << ", group " << g;
      if (threads > 1) {
        ASSERT_EQ(counts.extra_on_caller.load(), 0) << threads << " threads, round " << round;
      }
    }
  }
}

}  // namespace
