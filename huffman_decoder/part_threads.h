#pragma once
// Worker threads for decoding the parts of a buffered block on several
// processors at once.
//
// run() has the calling thread and the workers take job numbers 0..count-1
// in turn, each the next one not yet taken, so that a thread that runs
// faster (on a less busy processor) takes more of them; it returns when
// every job has returned, and what a job wrote is then visible to the caller. Between runs a worker first spins for
// a while (the next block follows within a fraction of a millisecond, and a
// thread that stays on its processor keeps the code tables in its cache)
// and then sleeps; the workers are stopped when the object goes away.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tolvex {

class PartThreads {
 public:
  // Starts workers threads (std::system_error when one cannot be started;
  // those started are stopped again).
  explicit PartThreads(unsigned workers);
  ~PartThreads();
  PartThreads(const PartThreads&) = delete;
  PartThreads& operator=(const PartThreads&) = delete;

  unsigned workers() const { return workers_; }

  // Runs job(0) .. job(count - 1) here and on the workers; job must not
  // throw.
  void run(unsigned count, const std::function<void(unsigned)>& job);

 private:
  // A worker: waits for a run, takes jobs while there are any.
  void work();
  // Takes and runs jobs of the current run until none is left.
  void take_jobs();
  void stop();

  // Set before generation_ is raised, read after it is seen.
  const std::function<void(unsigned)>* job_ = nullptr;  // the run's job
  unsigned count_ = 0;                                   // jobs of the run
  std::atomic<std::uint64_t> generation_{0};  // counts runs, so that a worker joins each once
  std::atomic<unsigned> next_{0};             // the next job number to take
  // Workers done with the run: a run ends only when all are, so that none
  // still reads job_, count_ or next_ when the next run sets them.
  std::atomic<unsigned> checked_in_{0};
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;                 // for the sleeps: a raise or a last job done under it
  std::condition_variable start_;    // generation_ raised, or stopping_ set
  std::condition_variable done_;     // every worker checked in
  const unsigned workers_;  // threads started, known before the first starts
  std::vector<std::thread> threads_;
};

}  // namespace tolvex
