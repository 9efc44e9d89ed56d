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
// a job) first spins for spin_time while the machine has a processor to
// spare for it, then blocks on a condition variable. Where the runnable
// threads of the machine outnumber its processors nothing spins: a spinning
// thread would then take the processor from the thread it waits for. A job
// that nobody has taken yet is never waited on: wait() runs it, and the jobs
// before it, on the calling thread, so a pool without workers (one thread)
// runs every job there.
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

  // Whether waiting threads spin now. False where the runnable threads of
  // the machine outnumber its processors; looked at every few milliseconds
  // by start().
  bool spinning() const { return spinning_.load(std::memory_order_relaxed); }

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
  // Spins for spin_time while ready() is false and spinning is allowed;
  // returns ready().
  template <typename Ready>
  bool spin(Ready ready) const;
  // Reads the machine's runnable threads and sets spinning_.
  void look_at_load();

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
  std::atomic<bool> spinning_{true};
  std::chrono::steady_clock::time_point load_seen_{};  // when look_at_load last ran
  unsigned processors_ = 1;                            // the machine's processors online
  std::vector<std::thread> workers_;                   // started last, when the members are ready
};

}  // namespace text_streams
