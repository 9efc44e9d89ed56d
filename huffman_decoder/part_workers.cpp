#include "part_workers.h"

#include <chrono>
#include <new>
#include <system_error>

namespace tolvex {

namespace {

// How long a thread spins for the next round or for the groups to end
// before it sleeps: a few blocks' worth. Fuzz inputs are a block or two, and
// their processes share the machine's processors: there a thread sleeps at
// once.
#if defined(DOSTEXT_FUZZ_BUILD)
constexpr std::chrono::microseconds spin_time{0};
#else
constexpr std::chrono::microseconds spin_time{2000};
#endif

// Spins until ready() holds or spin_time has passed, yielding the processor
// every few turns; returns ready().
template <typename Ready>
bool spin_until(Ready ready) {
  if constexpr (spin_time.count() == 0) return ready();
  const auto deadline = std::chrono::steady_clock::now() + spin_time;
  for (unsigned turn = 1;; ++turn) {
    if (ready()) return true;
    if (turn % 16 != 0) {
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
      continue;
    }
    if (turn % 1024 == 0 && std::chrono::steady_clock::now() > deadline) return ready();
    std::this_thread::yield();
  }
}

}  // namespace

PartWorkers::PartWorkers(unsigned threads) {
  try {
    workers_.reserve(threads > 1 ? threads - 1 : 0);
    while (workers_.size() + 1 < threads) workers_.emplace_back(&PartWorkers::work, this);
  } catch (const std::system_error&) {
    // Fewer threads: the groups are shared among those that started.
  } catch (const std::bad_alloc&) {
  }
}

PartWorkers::~PartWorkers() {
  {
    std::lock_guard lock(mutex_);
    stopping_.store(true, std::memory_order_relaxed);
  }
  started_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

void PartWorkers::run(Task task, void* context, std::size_t groups) {
  if (groups == 0) return;
  Round round;
  {
    std::lock_guard lock(mutex_);
    round_ = {round_.number + 1, task, context, groups};
    round = round_;
    unfinished_.store(groups, std::memory_order_relaxed);
    claims_.store(std::uint64_t{round.number} << 32, std::memory_order_relaxed);
    started_round_.store(round.number, std::memory_order_release);
  }
  started_.notify_all();
  take_groups(round);
  auto done = [this] { return unfinished_.load(std::memory_order_acquire) == 0; };
  if (spin_until(done)) return;
  std::unique_lock lock(mutex_);
  finished_.wait(lock, done);
}

void PartWorkers::take_groups(const Round& round) {
  std::uint64_t claim = claims_.load(std::memory_order_relaxed);
  for (;;) {
    const auto group = static_cast<std::uint32_t>(claim);
    if (claim >> 32 != round.number || group >= round.groups) return;
    if (!claims_.compare_exchange_weak(claim, claim + 1, std::memory_order_relaxed)) continue;
    round.task(round.context, group);
    if (unfinished_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      // The caller may be asleep: wake it under the mutex, so the wake
      // cannot fall between its check and its wait.
      std::lock_guard lock(mutex_);
      finished_.notify_all();
      return;
    }
    claim = claims_.load(std::memory_order_relaxed);
  }
}

void PartWorkers::work() {
  std::uint32_t seen = 0;
  for (;;) {
    auto started = [&] {
      return started_round_.load(std::memory_order_acquire) != seen ||
             stopping_.load(std::memory_order_relaxed);
    };
    Round round;
    if (!spin_until(started)) {
      std::unique_lock lock(mutex_);
      started_.wait(lock, [&] { return stopping_ || round_.number != seen; });
    }
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      round = round_;
    }
    seen = round.number;
    take_groups(round);
  }
}

}  // namespace tolvex
