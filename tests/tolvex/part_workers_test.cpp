// The decoding threads' rounds: every group of a round runs once and has
// returned when run() does; the extra groups run on the workers only, so
// that the calling thread is free for its join, and on the caller itself
// when no worker could be started; group g goes to the same thread in
// every round while that thread is free to take it.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <set>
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

// Each group waits until all have started, so no thread is done with its
// own group before every group is claimed: each must take its own.
struct Meeting {
  static constexpr std::size_t most = 8;
  std::atomic<std::size_t> started{0};
  std::size_t groups = 0;
  std::thread::id ran_on[most];
};

void meet_the_others(void* context, std::size_t group) {
  auto& meeting = *static_cast<Meeting*>(context);
  meeting.ran_on[group] = std::this_thread::get_id();
  meeting.started.fetch_add(1, std::memory_order_acq_rel);
  while (meeting.started.load(std::memory_order_acquire) < meeting.groups)
    std::this_thread::yield();
}

TEST(PartWorkers, EachGroupOnTheSameThreadInEveryRound) {
  for (unsigned threads : {2u, 4u, 8u}) {
    tolvex::PartWorkers workers(threads);
    ASSERT_EQ(workers.threads(), threads);
    std::thread::id first[Meeting::most];
    for (std::size_t round = 0; round < 200; ++round) {
      Meeting meeting;
      meeting.groups = threads;
      workers.run(meet_the_others, &meeting, threads);
      EXPECT_EQ(meeting.ran_on[0], std::this_thread::get_id()) << threads << " threads";
      if (round == 0) {
        std::copy(meeting.ran_on, meeting.ran_on + threads, first);
        EXPECT_EQ(std::set(first, first + threads).size(), threads) << threads << " threads";
      }
      for (std::size_t g = 0; g < threads; ++g)
        ASSERT_EQ(meeting.ran_on[g], first[g])
            << threads << " threads, round " << round << ", group " << g;
    }
  }
}

}  // namespace
