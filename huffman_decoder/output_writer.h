#pragma once
// Writing decoded blocks on a thread of their own, while decoding goes on.
//
// The decoder fills one block while the thread writes the blocks handed over
// before it, in order, each through the text writer with its usual checks.
// Once a write has failed the thread writes nothing more (the writer's
// failure is sticky) and every later hand-over reports the failure, so the
// decoder stops at the first block it hands over after it; the caller ends
// the program there, as it would have at the failed write itself.

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

#include "aligned_block.h"
#include "text_writer.h"

namespace tolvex {

class OutputWriter {
 public:
  // Blocks of the writer's size: one being filled, the others in flight.
  static constexpr std::size_t block_count = 3;
  static constexpr std::size_t block_size = text_streams::TextWriter::block_size;

  // Takes the blocks (std::bad_alloc when there is no memory for them) and
  // starts the thread (std::system_error when it cannot be started).
  explicit OutputWriter(text_streams::TextWriter& writer);
  // Writes what was handed over and stops the thread.
  ~OutputWriter();
  OutputWriter(const OutputWriter&) = delete;
  OutputWriter& operator=(const OutputWriter&) = delete;

  // The block to fill first (block_size bytes), before any hand-over.
  char* first_block() const { return blocks_[0].get(); }
  // Hands the first size bytes of the block being filled to the thread and
  // returns the next block to fill, waiting while every other block is still
  // in flight; nullptr once a write has failed (the block is then dropped).
  char* hand_over(std::size_t size);
  // Waits until every block handed over is written; false when a write failed.
  bool settle();

 private:
  // The block after the queued ones; with mutex_ held.
  char* filling() const { return blocks_[(first_ + queued_) % block_count].get(); }
  // The thread: writes the queued blocks in order until told to stop.
  void run();

  text_streams::TextWriter& writer_;  // touched only by the thread while it runs
  text_streams::AlignedBlock blocks_[block_count];
  std::size_t sizes_[block_count] = {};  // bytes handed over in each block
  std::mutex mutex_;                     // guards everything below
  std::condition_variable changed_;      // a block was queued or written, or stopping_ set
  std::size_t first_ = 0;                // the oldest block handed over and not yet written
  std::size_t queued_ = 0;               // blocks handed over and not yet written
  bool failed_ = false;                  // a write has failed
  bool stopping_ = false;                // the thread ends once the queue is empty
  std::thread thread_;                   // started last, when the members are ready
};

}  // namespace tolvex
