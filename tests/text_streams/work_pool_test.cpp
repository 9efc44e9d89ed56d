// The pool runs every job of a batch exactly once, makes what a job wrote
// visible to the caller that saw it done, runs untaken jobs on the caller
// rather than waiting for them, and leaves no thread burning a processor
// while it has no work or while the machine has none to spare.

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

#include "work_pool.h"

namespace {

using text_streams::SpinGauge;
using text_streams::WorkPool;

struct Batch {
  std::vector<std::atomic<int>> runs;
  std::vector<std::size_t> written;  // plain: written by job j, read by the caller
  std::size_t input = 0;             // plain: written by the caller before start
  std::thread::id caller;
  std::atomic<int> off_caller{0};
  explicit Batch(std::size_t jobs) : runs(jobs), written(jobs, 0) {}
};

void run_job(void* context, std::size_t job) {
  auto& batch = *static_cast<Batch*>(context);
  batch.runs[job].fetch_add(1, std::memory_order_relaxed);
  batch.written[job] = batch.input * 1000 + job;
  if (std::this_thread::get_id() != batch.caller) batch.off_caller.fetch_add(1);
}

TEST(WorkPool, EveryJobOnceAndItsWritesSeenAfterFinish) {
  for (unsigned threads : {1u, 2u, 4u, 8u}) {
    WorkPool pool(threads);
    ASSERT_EQ(pool.threads(), threads);
    for (std::size_t round = 0; round < 400; ++round) {
      const std::size_t jobs = round % 37;
      Batch batch(jobs);
      batch.input = round;
      batch.caller = std::this_thread::get_id();
      pool.start(run_job, &batch, jobs);
      if (round % 3 == 0) pool.help();
      pool.finish();
      for (std::size_t job = 0; job < jobs; ++job) {
        ASSERT_EQ(batch.runs[job].load(), 1)
            << threads << " threads, round " << round << " job " << job;
        ASSERT_EQ(batch.written[job], round * 1000 + job);
        ASSERT_TRUE(pool.done(job));
      }
      if (threads == 1) {
        ASSERT_EQ(batch.off_caller.load(), 0);
      }
    }
  }
}

TEST(WorkPool, WaitForOneJobSeesItsWritesInAnyOrder) {
  for (unsigned threads : {1u, 3u}) {
    WorkPool pool(threads);
    for (std::size_t round = 0; round < 200; ++round) {
      const std::size_t jobs = 1 + round % 20;
      Batch batch(jobs);
      batch.input = round;
      batch.caller = std::this_thread::get_id();
      pool.start(run_job, &batch, jobs);
      // Last job first, then the others from the front: a wait for a job that
      // nobody took runs it on the caller instead of hanging.
      const std::size_t last = jobs - 1;
      pool.wait(last);
      ASSERT_TRUE(pool.done(last));
      ASSERT_EQ(batch.written[last], round * 1000 + last);
      for (std::size_t job = 0; job < jobs; ++job) {
        pool.wait(job);
        ASSERT_EQ(batch.runs[job].load(), 1);
        ASSERT_EQ(batch.written[job], round * 1000 + job);
      }
      pool.finish();
    }
  }
}

TEST(WorkPool, HelpTakesJobsInOrderUntilNoneIsLeft) {
  WorkPool pool(1);
  Batch batch(5);
  batch.caller = std::this_thread::get_id();
  pool.start(run_job, &batch, 5);
  for (std::size_t job = 0; job < 5; ++job) {
    EXPECT_FALSE(pool.done(job));
    ASSERT_TRUE(pool.help());
    EXPECT_TRUE(pool.done(job));
    if (job + 1 < 5) {
      EXPECT_FALSE(pool.done(job + 1));
    }
  }
  EXPECT_FALSE(pool.help());
  pool.finish();
}

void sleep_a_little(void*, std::size_t) {
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

double process_cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Workers between batches, and a caller waiting on a long job, block: over
// 300 ms of waiting, four threads that spun would burn about 1.2 s.
TEST(WorkPool, WaitingThreadsBlock) {
  WorkPool pool(5);
  pool.start(sleep_a_little, nullptr, 8);
  pool.finish();
  const double before = process_cpu_seconds();
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  pool.start(
      [](void*, std::size_t) { std::this_thread::sleep_for(std::chrono::milliseconds(150)); },
      nullptr, 1);
  pool.wait(0);
  pool.finish();
  const double spent = process_cpu_seconds() - before;
  EXPECT_LT(spent, 0.15) << "CPU seconds spent while waiting";
}

// With more runnable threads than processors, the threads waited for have no
// processor and the waits' spins run out, until the pool stops spinning. On a
// busy machine the caller often runs the batch's one job itself before a
// worker takes it (no spin at all), so the rounds go on until the spins have
// run out, bounded well above what the gauge needs.
TEST(WorkPool, NoSpinningOnABusyMachine) {
  const unsigned processors = static_cast<unsigned>(get_nprocs());
  std::atomic<bool> stop{false};
  std::vector<std::thread> busy;
  for (unsigned n = 0; n < 2 * processors + 2; ++n)
    busy.emplace_back([&] {
      while (!stop.load(std::memory_order_relaxed)) {
      }
    });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  bool spinning = true;
  int rounds = 0;
  {
    WorkPool pool(2);
    for (; rounds < 2000 && spinning; ++rounds) {
      pool.start(sleep_a_little, nullptr, 1);
      pool.finish();
      spinning = pool.spinning();
    }
  }
  stop = true;
  for (std::thread& thread : busy) thread.join();
  EXPECT_FALSE(spinning) << "still spinning after " << rounds << " rounds";
}

// The spin decision follows the outcomes of recent spins alone: spinning goes
// on while about one spin in five ends in time and stops when fewer do; one
// wait in probe_interval then spins, and work done in time brings it back. Each step: the outcome
// recorded ('+' done in time,
// '-' ran out, '.' none), then whether the next wait spins.
TEST(SpinGauge, SpinsOnlyWhileRecentSpinsEndedInTime) {
  struct Case {
    const char* name;
    std::string outcomes;
    bool spins_after;
  };
  const std::string probe_gap(SpinGauge::probe_interval - 1, '.');
  const std::string full = std::string(4, '+');  // from any score to the highest
  const std::string run_outs(SpinGauge::highest, '-');
  // clang-format off
  const Case cases[] = {
      {"fresh",                           "",                       true},
      {"one run-out",                     "-",                      true},
      {"two run-outs",                    "--",                     false},
      {"in time after run-outs",          "-+-",                    true},
      {"one spin in five in time",        "+----+----+----+----",   true},
      {"one spin in six in time",         "+-----+-----",           false},
      {"full score, one run-out short",   full + run_outs.substr(1), true},
      {"full score, as many run-outs",    full + run_outs,          false},
  };
  // clang-format on
  for (const Case& c : cases) {
    SpinGauge gauge;
    for (char outcome : c.outcomes) gauge.record(outcome == '+');
    EXPECT_EQ(gauge.spins_now(), c.spins_after) << c.name;
    EXPECT_EQ(gauge.should_spin(), c.spins_after) << c.name;
  }

  // Stopped: probe_interval - 1 waits block at once, the next one spins; a
  // probe that runs out keeps it stopped, one done in time restarts it.
  SpinGauge gauge;
  gauge.record(false);
  gauge.record(false);
  for (int round = 0; round < 2; ++round) {
    for (char wait : probe_gap) EXPECT_FALSE(gauge.should_spin()) << wait << round;
    EXPECT_TRUE(gauge.should_spin()) << "probe " << round;
    gauge.record(round == 1);
  }
  EXPECT_TRUE(gauge.spins_now());
  EXPECT_TRUE(gauge.should_spin());
}

// A pool with more threads than the processors the process may use never
// spins, whatever the rest of the machine does: its own threads would take
// the processor from the one they wait for.
TEST(WorkPool, NoSpinningWithMoreThreadsThanOwnProcessors) {
  cpu_set_t before;
  ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &before)) {
      CPU_SET(cpu, &one);
      break;
    }
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  {
    WorkPool pool(2);
    EXPECT_FALSE(pool.spinning());
    pool.start(sleep_a_little, nullptr, 4);
    pool.finish();
    EXPECT_FALSE(pool.spinning());
  }
  {
    WorkPool alone(1);
    EXPECT_TRUE(alone.spinning()) << "one thread fits on one processor";
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
}

}  // namespace
