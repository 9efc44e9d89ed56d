#pragma once
// Threads that decode groups of guessed parts beside the calling thread.
//
// run() hands out the groups of one block, one at a time, to the workers
// and to the calling thread alike, then any extra groups to the workers
// alone (the caller has its join to do), and returns once every group is
// done. Group g goes to thread g (the caller is thread 0) unless another
// thread, its own group done, takes it first: a group's buffers then stay
// in the cache of the processor that wrote them the round before, where a
// group handed to whichever thread comes first runs a fifth slower.
// Between two calls the workers only wait, so whatever the caller does then
// (building tables) shares nothing with them; what it does during a round,
// once it has no group left to take (joining the groups that have ended),
// touches only what those groups left. Each group is claimed by writing the
// round's number into its own atomic word, only over the number of an
// earlier round: once a round has ended every word of its groups holds its
// number or a later one, so a worker still busy with an old round can never
// claim a group of a new one. The last group's release and the caller's
// acquire order everything the groups wrote before run() returns.
//
// Blocks follow each other within a fraction of a millisecond, less than a
// sleeping thread takes to wake, so a worker (and the caller, waiting for
// the groups) first spins a while, yielding its processor to any thread
// that wants it, and sleeps only when no round comes.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace tolvex {

// How long a thread spins for the next round or for the groups to end
// before it sleeps: a few blocks' worth. Fuzz inputs are a block or two, and
// their processes share the machine's processors: there a thread sleeps at
// once.
#if defined(DOSTEXT_FUZZ_BUILD)
inline constexpr std::chrono::microseconds spin_time{0};
#else
inline constexpr std::chrono::microseconds spin_time{2000};
#endif

// Spins until ready() holds or spin_time has passed, yielding the processor
// every few turns; returns ready().
template <typename Ready>
bool spin_until(Ready ready) {
  // Most waits are over at once: the clock is read only for one that is not.
  if (ready()) return true;
  if constexpr (spin_time.count() == 0) return false;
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

class PartWorkers {
 public:
  // The most groups and extra groups of one round.
  static constexpr std::size_t max_round = 32;

  // Starts up to threads - 1 workers, as many as the system gives.
  explicit PartWorkers(unsigned threads);
  // Stops and joins the workers.
  ~PartWorkers();
  PartWorkers(const PartWorkers&) = delete;
  PartWorkers& operator=(const PartWorkers&) = delete;

  // The threads that run groups, the calling one included.
  unsigned threads() const { return static_cast<unsigned>(workers_.size()) + 1; }

  // Calls task(context, g) once for every g below groups, on the workers
  // and on the calling thread, then for the g from groups to groups + extra
  // (at most max_round in all) on the workers only (on the calling thread
  // when none was started), and returns when all calls have returned. A task must not throw. Once the calling thread
  // finds no group left to take, it calls then(context), if given, while
  // the others may still run theirs; what then throws is thrown on once
  // every call of task has returned.
  using Task = void (*)(void* context, std::size_t group);
  using Then = void (*)(void* context);
  void run(Task task, void* context, std::size_t groups, Then then = nullptr,
           std::size_t extra = 0);

 private:
  // The round's task and size, as a worker reads them under mutex_.
  struct Round {
    std::uint32_t number;
    Task task;
    void* context;
    std::size_t groups;
    std::size_t extra;  // the groups after groups that only workers take
  };
  // Claims and runs groups of round below limit until none is left, group
  // own first, then those after it in turn.
  void take_groups(const Round& round, std::size_t limit, std::size_t own);
  void work(std::size_t own);

  // For each group, the number of the round that last claimed it.
  std::atomic<std::uint32_t> claims_[max_round] = {};
  std::atomic<std::size_t> unfinished_{0};  // groups of the round not yet done
  std::atomic<std::uint32_t> started_round_{0};  // the latest round's number
  std::mutex mutex_;                  // guards round_; stopping_ is set under it
  std::condition_variable started_;   // a round was started, or stopping_ set
  std::condition_variable finished_;  // the last group of a round is done
  Round round_{0, nullptr, nullptr, 0, 0};
  std::atomic<bool> stopping_{false};  // the workers end; read while spinning too
  std::vector<std::thread> workers_;  // started last, when the members are ready
};

}  // namespace tolvex
