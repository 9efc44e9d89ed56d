#pragma once
// Writing decoded blocks on a thread of their own, while decoding goes on.
//
// The decoder fills one block while the thread writes the blocks handed over
// before it, in order, each through the text writer with its usual checks.
// Once a write has failed the thread writes nothing more (the writer's
// failure is sticky) and every later hand-over reports the failure, so the
// decoder stops at the first block it hands over after it; the caller ends
// the program there, as it would have at the failed write itself.
//
// Format of a block: a list of pieces written one after the other in one
// vectored write, runs of the block's own buffer and bytes that lie
// elsewhere (the parts' expanded output, which is then never copied). A piece from elsewhere
// belongs to one of the sets of buffers (set_count); the decoder waits until no block in flight
// holds a piece of a set (release) before it writes that set again.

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
  // A round of parts gives two or three blocks at once; with room for about
  // three rounds the decoding seldom waits for a write to a file.
  static constexpr std::size_t block_count = 8;
  static constexpr std::size_t block_size = text_streams::TextWriter::block_size;
  // Pieces of one block at most; a block that has no room for more takes
  // bytes into its own buffer instead.
  static constexpr std::size_t max_pieces = 64;
  // The sets of buffers that pieces from elsewhere belong to: a round
  // expands into the set that the round two before used, so a set may wait
  // two rounds to be written.
  static constexpr unsigned set_count = 3;

  // Takes the blocks (std::bad_alloc when there is no memory for them) and
  // starts the thread (std::system_error when it cannot be started).
  explicit OutputWriter(text_streams::TextWriter& writer);
  // Writes what was handed over and stops the thread.
  ~OutputWriter();
  OutputWriter(const OutputWriter&) = delete;
  OutputWriter& operator=(const OutputWriter&) = delete;

  // The own buffer of the block to fill first (block_size bytes).
  char* first_block() const { return blocks_[0].get(); }

  // A run of bytes of a block: in its own buffer, or from elsewhere.
  struct Piece {
    const char* data;
    std::size_t size;
  };
  // Appends to the block being filled the run of its own buffer from run
  // (run_size bytes, maybe none), then size bytes at data, from set; false,
  // with nothing appended, when the block has no room for both pieces and
  // its closing run.
  bool add_from(const char* run, std::size_t run_size, const char* data, std::size_t size,
                unsigned set);
  // The pieces of the block being filled, in order, and whether any is from set.
  const Piece* pieces() const { return pieces_[filling_]; }
  std::size_t piece_count() const { return piece_counts_[filling_]; }
  bool holds(unsigned set) const { return (sets_[filling_] >> set & 1) != 0; }
  // Drops the pieces of the block being filled (its bytes were gathered into
  // its own buffer).
  void clear_pieces();

  // Hands the block being filled to the thread, its pieces closed by the
  // run of its own buffer from run (run_size bytes, maybe none), and returns
  // the own buffer of the next block to fill, waiting while every other
  // block is still in flight; nullptr once a write has failed (the block is
  // then dropped).
  char* hand_over(const char* run, std::size_t run_size);
  // Waits until no block in flight holds a piece from set.
  void release(unsigned set);
  // Waits until every block handed over is written; false when a write failed.
  bool settle();

 private:
  // The thread: writes the queued blocks in order until told to stop.
  void run();

  text_streams::TextWriter& writer_;  // touched only by the thread while it runs
  text_streams::AlignedBlock blocks_[block_count];
  // Each block's pieces: the decoder's while it fills the block, the
  // thread's from the hand-over until the block is written.
  Piece pieces_[block_count][max_pieces];
  std::size_t piece_counts_[block_count] = {};
  unsigned sets_[block_count] = {};  // bit s: the block holds pieces from set s
  std::size_t filling_ = 0;          // the block being filled; the decoder's alone
  std::mutex mutex_;                 // guards everything below
  std::condition_variable changed_;  // a block was queued or written, or stopping_ set
  std::size_t first_ = 0;            // the oldest block handed over and not yet written
  std::size_t queued_ = 0;           // blocks handed over and not yet written
  bool failed_ = false;              // a write has failed
  bool stopping_ = false;            // the thread ends once the queue is empty
  std::thread thread_;               // started last, when the members are ready
};

}  // namespace tolvex
