#include "part_workers.h"

#include <cstdlib>
#include <exception>
#include <new>
#include <system_error>

namespace tolvex {

PartWorkers::PartWorkers(unsigned threads) {
  try {
    workers_.reserve(threads > 1 ? threads - 1 : 0);
    while (workers_.size() + 1 < threads)
      workers_.emplace_back(&PartWorkers::work, this, workers_.size() + 1);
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

void PartWorkers::run(Task task, void* context, std::size_t groups, Then then,
                      std::size_t extra) {
  if (groups + extra > max_round) std::abort();  // the claims hold that many
  if (groups + extra == 0) {
    if (then != nullptr) then(context);
    return;
  }
  Round round;
  {
    std::lock_guard lock(mutex_);
    round_ = {round_.number + 1, task, context, groups, extra};
    round = round_;
    unfinished_.store(groups + extra, std::memory_order_relaxed);
    started_round_.store(round.number, std::memory_order_release);
  }
  started_.notify_all();
  // The extra groups are the workers' own; without workers, the caller's.
  take_groups(round, workers_.empty() ? groups + extra : groups, 0);
  std::exception_ptr thrown;
  if (then != nullptr) {
    try {
      then(context);
    } catch (...) {
      // The groups still running use what the caller's frames hold.
      thrown = std::current_exception();
    }
  }
  auto done = [this] { return unfinished_.load(std::memory_order_acquire) == 0; };
  if (!spin_until(done)) {
    std::unique_lock lock(mutex_);
    finished_.wait(lock, done);
  }
  if (thrown) std::rethrow_exception(thrown);
}

void PartWorkers::take_groups(const Round& round, std::size_t limit, std::size_t own) {
  for (std::size_t k = 0; k < limit; ++k) {
    const std::size_t group = (own + k) % limit;
    std::uint32_t claim = claims_[group].load(std::memory_order_relaxed);
    bool claimed = false;
    // A failed compare-exchange reads the latest claim: taken in this round,
    // or (this thread being late) in a later one.
    while (!claimed && claim != round.number) {
      if (static_cast<std::int32_t>(claim - round.number) > 0) return;
      claimed =
          claims_[group].compare_exchange_weak(claim, round.number, std::memory_order_relaxed);
    }
    if (!claimed) continue;
    round.task(round.context, group);
    if (unfinished_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      // The caller may be asleep: wake it under the mutex, so the wake
      // cannot fall between its check and its wait.
      std::lock_guard lock(mutex_);
      finished_.notify_all();
      return;
    }
  }
}

void PartWorkers::work(std::size_t own) {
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
    take_groups(round, round.groups + round.extra, own);
  }
}

}  // namespace tolvex
