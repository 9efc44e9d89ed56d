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

char* OutputWriter::hand_over(std::size_t size) {
  std::unique_lock lock(mutex_);
  if (failed_) return nullptr;
  sizes_[(first_ + queued_) % block_count] = size;
  ++queued_;
  changed_.notify_all();
  changed_.wait(lock, [this] { return queued_ < block_count || failed_; });
  if (failed_) return nullptr;
  return filling();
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
    const char* block = blocks_[first_].get();
    const std::size_t size = sizes_[first_];
    bool written = false;
    if (!failed_) {
      // The decoder fills another block meanwhile; this one is the thread's
      // until it is counted off the queue.
      lock.unlock();
      written = writer_.write_through(block, size);
      lock.lock();
    }
    if (!written) failed_ = true;
    first_ = (first_ + 1) % block_count;
    --queued_;
    changed_.notify_all();
  }
}

}  // namespace tolvex
