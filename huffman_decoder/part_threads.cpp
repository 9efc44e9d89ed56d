#include "part_threads.h"

#include <chrono>
#include <system_error>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace tolvex {

namespace {

// How long a thread spins before it sleeps: longer than the gap between two
// blocks of a file, short enough that a pipe waited on costs little. After
// the first part of it the spinning thread yields its processor at every
// look, so that on a busy machine it does not keep a working thread off.
constexpr auto spin_time = std::chrono::microseconds(500);
constexpr auto busy_spin_time = std::chrono::microseconds(50);

// Waits until ready() holds, spinning for spin_time first; then sleeps on
// wake under mutex.
template <typename Ready>
void wait_for(Ready ready, std::mutex& mutex, std::condition_variable& wake) {
  const auto started = std::chrono::steady_clock::now();
  bool yielding = false;
  for (unsigned round = 1; !ready(); ++round) {
    if (yielding) {
      std::this_thread::yield();
    } else {
#if defined(__SSE2__)
      _mm_pause();
#endif
    }
    if (yielding || round % 256 == 0) {
      const auto waited = std::chrono::steady_clock::now() - started;
      yielding = waited > busy_spin_time;
      if (waited > spin_time) {
        std::unique_lock lock(mutex);
        wake.wait(lock, ready);
        return;
      }
    }
  }
}

}  // namespace

PartThreads::PartThreads(unsigned workers) : workers_(workers) {
  try {
    for (unsigned started = 0; started < workers; ++started)
      threads_.emplace_back(&PartThreads::work, this);
  } catch (...) {
    stop();
    throw;
  }
}

PartThreads::~PartThreads() { stop(); }

void PartThreads::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_.store(true);
  }
  start_.notify_all();
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
}

void PartThreads::run(unsigned count, const std::function<void(unsigned)>& job) {
  job_ = &job;
  count_ = count;
  next_.store(0, std::memory_order_relaxed);
  checked_in_.store(0, std::memory_order_relaxed);
  {
    // Under the mutex, so that a worker about to sleep sees the raise or
    // gets the notification.
    std::lock_guard lock(mutex_);
    generation_.fetch_add(1, std::memory_order_release);
  }
  start_.notify_all();
  take_jobs();
  wait_for([this] { return checked_in_.load(std::memory_order_acquire) == workers_; },
           mutex_, done_);
}

void PartThreads::take_jobs() {
  for (;;) {
    unsigned number = next_.fetch_add(1, std::memory_order_relaxed);
    if (number >= count_) return;
    (*job_)(number);
  }
}

void PartThreads::work() {
  std::uint64_t seen = 0;
  for (;;) {
    wait_for(
        [&] {
          return stopping_.load(std::memory_order_acquire) ||
                 generation_.load(std::memory_order_acquire) != seen;
        },
        mutex_, start_);
    if (stopping_.load(std::memory_order_acquire)) return;
    seen = generation_.load(std::memory_order_acquire);
    take_jobs();
    if (checked_in_.fetch_add(1, std::memory_order_acq_rel) + 1 == workers_) {
      std::lock_guard lock(mutex_);
      done_.notify_one();
    }
  }
}

}  // namespace tolvex
