#pragma once
// Threads that decode groups of guessed parts beside the calling thread.
//
// run() hands out the groups of one block, one at a time, to the workers
// and to the calling thread alike, and returns once every group is done.
// Between two calls the workers only wait, so whatever the caller does then
// (the join, building tables) shares nothing with them. A round's groups are
// claimed through one atomic word holding the round's number and the next
// group, so a worker still busy with an old round can never claim a group
// of a new one; the last group's release and the caller's acquire order
// everything the groups wrote before run() returns.
//
// Blocks follow each other within a fraction of a millisecond, less than a
// sleeping thread takes to wake, so a worker (and the caller, waiting for
// the groups) first spins a while, yielding its processor to any thread
// that wants it, and sleeps only when no round comes.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace tolvex {

class PartWorkers {
 public:
  // Starts up to threads - 1 workers, as many as the system gives.
  explicit PartWorkers(unsigned threads);
  // Stops and joins the workers.
  ~PartWorkers();
  PartWorkers(const PartWorkers&) = delete;
  PartWorkers& operator=(const PartWorkers&) = delete;

  // The threads that run groups, the calling one included.
  unsigned threads() const { return static_cast<unsigned>(workers_.size()) + 1; }

  // Calls task(context, g) once for every g below groups (fewer than 2^32),
  // on the workers and on the calling thread, and returns when all calls
  // have returned. A task must not throw.
  using Task = void (*)(void* context, std::size_t group);
  void run(Task task, void* context, std::size_t groups);

 private:
  // The round's task and size, as a worker reads them under mutex_.
  struct Round {
    std::uint32_t number;
    Task task;
    void* context;
    std::size_t groups;
  };
  // Claims and runs groups of round until none is left.
  void take_groups(const Round& round);
  void work();

  // Claims: the round's number in the high half, the next group in the low.
  std::atomic<std::uint64_t> claims_{0};
  std::atomic<std::size_t> unfinished_{0};  // groups of the round not yet done
  std::atomic<std::uint32_t> started_round_{0};  // the latest round's number
  std::mutex mutex_;                  // guards round_; stopping_ is set under it
  std::condition_variable started_;   // a round was started, or stopping_ set
  std::condition_variable finished_;  // the last group of a round is done
  Round round_{0, nullptr, nullptr, 0};
  std::atomic<bool> stopping_{false};  // the workers end; read while spinning too
  std::vector<std::thread> workers_;  // started last, when the members are ready
};

}  // namespace tolvex
