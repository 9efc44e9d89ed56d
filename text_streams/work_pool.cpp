#include "work_pool.h"

#include <pthread.h>
#include <signal.h>

#include <cassert>
#include <cstring>
#include <system_error>

#include "thread_count.h"

namespace text_streams {

namespace {

inline void pause_processor() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

}  // namespace

WorkPool::WorkPool(unsigned threads) : done_(new std::atomic<std::uint32_t>[max_jobs]) {
  for (std::size_t job = 0; job < max_jobs; ++job) done_[job].store(0, std::memory_order_relaxed);
  // Set before the workers start, which read it.
  may_spin_ = threads <= usable_processors();
  // The workers start with every asynchronous signal blocked, so that a
  // signal meant for the program is handled on the thread that set up its
  // handlers and blocks them around its critical steps. The faults that a
  // thread raises itself stay deliverable.
  sigset_t blocked;
  sigset_t before;
  sigfillset(&blocked);
  for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS})
    sigdelset(&blocked, fault);
  pthread_sigmask(SIG_BLOCK, &blocked, &before);
  for (unsigned worker = 1; worker < threads; ++worker) {
    try {
      workers_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      break;  // the system gives no more threads: the ones started do the work
    }
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

WorkPool::~WorkPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_.store(true);
  }
  started_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

template <typename Ready>
bool WorkPool::spin(Ready ready) {
  if (ready()) return true;
  if (!may_spin_ || !gauge_.should_spin()) return false;
  const auto deadline = std::chrono::steady_clock::now() + spin_time;
  for (unsigned turn = 1;; ++turn) {
    pause_processor();
    if (ready()) break;
    if (turn % 64 == 0 && std::chrono::steady_clock::now() >= deadline) {
      const bool done = ready();
      gauge_.record(done);
      return done;
    }
  }
  gauge_.record(true);
  return true;
}

void WorkPool::start(Task task, void* context, std::size_t jobs) {
  assert(jobs <= max_jobs);
  task_ = task;
  context_ = context;
  jobs_ = jobs;
  ++batch_;
  ticket_.store(static_cast<std::uint64_t>(batch_) << 32 | static_cast<std::uint64_t>(jobs) << 16);
  if (idle_sleepers_.load() != 0) {
    // A worker that counted itself asleep either sees the new ticket when it
    // looks under the mutex or is already waiting, and is woken here.
    { std::lock_guard lock(mutex_); }
    started_.notify_all();
  }
}

bool WorkPool::take(std::uint32_t batch, bool once) {
  bool took = false;
  std::uint64_t ticket = ticket_.load(std::memory_order_acquire);
  while (batch_of(ticket) == batch && next_of(ticket) < count_of(ticket)) {
    if (!ticket_.compare_exchange_weak(ticket, ticket + 1, std::memory_order_acq_rel,
                                       std::memory_order_acquire))
      continue;
    const std::size_t job = next_of(ticket);
    task_(context_, job);
    complete(job, batch);
    took = true;
    if (once) break;
    ticket = ticket_.load(std::memory_order_acquire);
  }
  return took;
}

void WorkPool::complete(std::size_t job, std::uint32_t batch) {
  done_[job].store(batch);
  if (job_sleepers_.load() != 0) {
    { std::lock_guard lock(mutex_); }
    finished_.notify_all();
  }
}

void WorkPool::work() {
  std::uint32_t seen = 0;  // the last batch this worker took jobs of
  for (;;) {
    auto ready = [&] {
      return batch_of(ticket_.load(std::memory_order_acquire)) != seen ||
             stopping_.load(std::memory_order_relaxed);
    };
    if (!spin(ready)) {
      std::unique_lock lock(mutex_);
      idle_sleepers_.fetch_add(1);
      started_.wait(lock, [&] { return batch_of(ticket_.load()) != seen || stopping_.load(); });
      idle_sleepers_.fetch_sub(1);
    }
    if (stopping_.load()) return;
    seen = batch_of(ticket_.load(std::memory_order_acquire));
    take(seen, false);
  }
}

bool WorkPool::help() { return take(batch_, true); }

bool WorkPool::done(std::size_t job) const {
  return done_[job].load(std::memory_order_acquire) == batch_;
}

void WorkPool::wait(std::size_t job) {
  assert(job < jobs_);
  // An untaken job is run here, with the untaken ones before it, rather than
  // waited for.
  while (next_of(ticket_.load(std::memory_order_acquire)) <= job && help()) {
  }
  if (spin([&] { return done(job); })) return;
  std::unique_lock lock(mutex_);
  job_sleepers_.fetch_add(1);
  finished_.wait(lock, [&] { return done_[job].load() == batch_; });
  job_sleepers_.fetch_sub(1);
}

void WorkPool::finish() {
  while (help()) {
  }
  for (std::size_t job = 0; job < jobs_; ++job) wait(job);
}

}  // namespace text_streams
