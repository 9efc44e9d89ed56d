#pragma once
// A pool of threads that runs batches of numbered jobs beside the calling
// thread.
//
// A batch is a task and a number of jobs: start() publishes it, and the
// workers, and the calling thread through help(), take its jobs in index
// order, each exactly once. The calling thread waits for a job with
// wait(), or for all of them with finish(), which must come before the next
// start(). The pool knows nothing of the work; every decision of what runs
// where is made by the order of the jobs alone, never by a clock.
//
// Waiting: a thread that waits (a worker for the next batch, the caller for
// a job) first spins for at most spin_time, then blocks on a condition
// variable. Whether it spins is learned as adaptive mutexes do: only while
// the pool's recent spins ended with the awaited work done inside the window
// (SpinGauge). Where the thread it waits for has no processor
// (other processes busy on this process's processors), spins run out, and
// waits soon block at once. A pool with more threads than the processors
// this process may run on never spins. A job that nobody has taken yet is
// never waited on: wait() runs it, and the jobs before it, on the calling
// thread, so a pool without workers (one thread) runs every job there.
//
// Ordering: whatever a job wrote is visible to the thread that saw it done
// (done(), wait(), finish()); whatever the caller wrote before start() is
// visible to every job of that batch.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace text_streams {

// The record of recent spins, and the decision whether the next wait spins.
// A spin that saw its work done inside the window raises the score by
// reward, one that ran out lowers it by one; a wait spins while the score is
// above zero, that is while at least about one spin in reward + 1 ends in
// time. At zero, one wait in probe_interval spins anyway, so that spinning
// comes back when the work does come in time. Decided by the count of
// outcomes alone; safe to use from any thread.
class SpinGauge {
 public:
  static constexpr int highest = 16;
  static constexpr int initial = 2;
  static constexpr int reward = 4;
  static constexpr unsigned probe_interval = 16;

  // Whether the next wait spins; counts the waits that do not.
  bool should_spin() {
    if (score_.load(std::memory_order_relaxed) > 0) return true;
    return skipped_.fetch_add(1, std::memory_order_relaxed) % probe_interval == probe_interval - 1;
  }
  // The outcome of a spin: whether the work was done inside the window.
  void record(bool done_in_time) {
    const int score = score_.load(std::memory_order_relaxed);
    const int next = done_in_time ? (score + reward < highest ? score + reward : highest)
                                  : (score > 0 ? score - 1 : 0);
    score_.store(next, std::memory_order_relaxed);
  }
  bool spins_now() const { return score_.load(std::memory_order_relaxed) > 0; }

 private:
  std::atomic<int> score_{initial};
  std::atomic<unsigned> skipped_{0};
};

class WorkPool {
 public:
  using Task = void (*)(void* context, std::size_t job);
  // The most jobs of one batch: a job's index is held in 16 bits of the
  // ticket (below), and each job has a word of its own.
  static constexpr std::size_t max_jobs = 4096;
  // How long a waiting thread spins before it blocks: a little more than a
  // thread takes to wake from a condition variable, so a wait that ends
  // sooner costs no system call, and one that does not wastes little.
  static constexpr std::chrono::microseconds spin_time{50};

  // Starts threads - 1 workers, or as many as the system gives (at least
  // none: every job then runs on the calling thread).
  explicit WorkPool(unsigned threads);
  // Stops and joins the workers; the last batch must have been finished.
  ~WorkPool();
  WorkPool(const WorkPool&) = delete;
  WorkPool& operator=(const WorkPool&) = delete;

  // The threads that run jobs: the workers and the calling thread.
  unsigned threads() const { return static_cast<unsigned>(workers_.size()) + 1; }

  // Publishes task(context, j) for j from 0 to jobs - 1 (at most max_jobs)
  // and returns at once; the previous batch must have been finished. A task
  // must not throw.
  void start(Task task, void* context, std::size_t jobs);
  // Runs the next job of the batch that nobody has taken, on the calling
  // thread; false when none is left.
  bool help();
  // Whether job has returned.
  bool done(std::size_t job) const;
  // Returns once job has returned, running it (and the untaken jobs before
  // it) on the calling thread if nobody has taken it yet.
  void wait(std::size_t job);
  // Runs the untaken jobs on the calling thread and returns once every job
  // of the batch has returned.
  void finish();

  // Whether the next wait would spin (not counting probes): never with more
  // threads than this process's processors, else as its recent spins say.
  bool spinning() const { return may_spin_ && gauge_.spins_now(); }

 private:
  // The ticket packs the batch's number (high 32 bits), its job count (16
  // bits) and the next job to take (low 16 bits) into one word, so that a
  // job is taken by one compare-and-swap that also proves its batch is the
  // current one: a worker late from an earlier batch can never take a job
  // of a later one.
  static std::uint32_t batch_of(std::uint64_t ticket) {
    return static_cast<std::uint32_t>(ticket >> 32);
  }
  static std::size_t count_of(std::uint64_t ticket) { return (ticket >> 16) & 0xFFFF; }
  static std::size_t next_of(std::uint64_t ticket) { return ticket & 0xFFFF; }

  // Takes and runs jobs of batch until none is left; false when it found
  // none to take.
  bool take(std::uint32_t batch, bool once);
  // Marks job of batch as returned and wakes the threads that sleep on it.
  void complete(std::size_t job, std::uint32_t batch);
  void work();
  // Spins for spin_time while ready() is false, when spinning is allowed and
  // the gauge says so, and records the outcome; returns ready().
  template <typename Ready>
  bool spin(Ready ready);

  std::atomic<std::uint64_t> ticket_{0};
  Task task_ = nullptr;      // the batch's task, written before its ticket
  void* context_ = nullptr;  // and its context
  std::size_t jobs_ = 0;     // the caller's copy of the batch's job count
  std::uint32_t batch_ = 0;  // the caller's copy of the batch's number
  // For each job, the number of the latest batch in which it returned.
  std::unique_ptr<std::atomic<std::uint32_t>[]> done_;

  std::mutex mutex_;                        // guards the sleeps below; stopping_ is set under it
  std::condition_variable started_;         // a batch was started, or stopping_ set
  std::condition_variable finished_;        // a job returned while a thread slept on it
  std::atomic<unsigned> idle_sleepers_{0};  // workers asleep for the next batch
  std::atomic<unsigned> job_sleepers_{0};   // callers asleep for a job
  std::atomic<bool> stopping_{false};
  bool may_spin_ = false;             // the threads fit on this process's processors
  SpinGauge gauge_;                   // every wait of the pool's threads
  std::vector<std::thread> workers_;  // started last, when the members are ready
};

}  // namespace text_streams
