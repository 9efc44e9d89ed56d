#include "output_writer.h"

namespace tolvex {

OutputWriter::OutputWriter(text_streams::TextWriter& writer) : writer_(writer) {
  for (auto& block : blocks_) block = text_streams::allocate_aligned(block_size);
  thread_ = std::thread(&OutputWriter::run, this);
}

OutputWriter::~OutputWriter() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

bool OutputWriter::add_from(const char* run, std::size_t run_size, const char* data,
                            std::size_t size, unsigned set) {
  std::size_t& count = piece_counts_[filling_];
  // Keeps a slot for the closing run, which hand_over appends unchecked: at 61 pieces two more fit
  // and the closing run makes 64; at 62 the call is refused.
  if (count + 3 > max_pieces) return false;
  Piece* const pieces = pieces_[filling_];
  if (run_size != 0) pieces[count++] = {run, run_size};
  pieces[count++] = {data, size};
  sets_[filling_] |= 1u << set;
  return true;
}

void OutputWriter::clear_pieces() {
  piece_counts_[filling_] = 0;
  sets_[filling_] = 0;
}

char* OutputWriter::hand_over(const char* run, std::size_t run_size) {
  if (run_size != 0) pieces_[filling_][piece_counts_[filling_]++] = {run, run_size};
  std::unique_lock lock(mutex_);
  if (failed_) return nullptr;
  ++queued_;
  changed_.notify_all();
  // With all 3 blocks queued, the next one in the ring is first_, whose buffer and pieces the
  // thread may still be reading.
  changed_.wait(lock, [this] { return queued_ < block_count || failed_; });
  if (failed_) return nullptr;
  filling_ = (filling_ + 1) % block_count;
  clear_pieces();
  return blocks_[filling_].get();
}

void OutputWriter::release(unsigned set) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this, set] {
    for (std::size_t k = 0; k < queued_; ++k)
      if ((sets_[(first_ + k) % block_count] >> set & 1) != 0) return false;
    return true;
  });
}

bool OutputWriter::settle() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return queued_ == 0; });
  return !failed_;
}

void OutputWriter::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return queued_ != 0 || stopping_; });
    if (queued_ == 0) return;
    bool written = false;
    if (!failed_) {
      // The decoder fills another block meanwhile; this one is the thread's
      // until it is counted off the queue.
      const Piece* const pieces = pieces_[first_];
      const std::size_t count = piece_counts_[first_];
      lock.unlock();
      // One block, one write (or more, where the system takes less).
      iovec vector[max_pieces];
      for (std::size_t k = 0; k < count; ++k)
        vector[k] = {const_cast<char*>(pieces[k].data), pieces[k].size};
      written = writer_.write_through(vector, count);
      lock.lock();
    }
    if (!written) failed_ = true;
    first_ = (first_ + 1) % block_count;
    --queued_;
    changed_.notify_all();
  }
}

}  // namespace tolvex
