#pragma once
// The decoded bytes on their way to the output stream.
//
// Decoded bytes are collected in a block and handed to the text writer (which
// expands LF to CR LF) a whole block at a time, so the decoding loop never
// makes a call per byte. Everything collected is handed over before the
// program ends, on success and on every error.

#include <cstddef>
#include <memory>

#include "text_writer.h"

namespace tolvex {

class DecodedOutput {
 public:
  // Bytes collected before they are handed to the writer.
  static constexpr std::size_t block_size = 128 * 1024;

  DecodedOutput() : block_(new char[block_size]) {}

  void attach(text_streams::TextWriter* writer) { writer_ = writer; }
  text_streams::TextWriter* writer() const { return writer_; }

  // Appends one decoded byte; a full block goes to the writer (error 8 if the
  // writer has failed).
  void put(unsigned char byte) {
    block_[used_++] = static_cast<char>(byte);
    if (used_ == block_size) hand_over();
  }

  // Room for direct appends: at least `count` free bytes at room(), after
  // handing a full enough block to the writer.
  char* room(std::size_t count) {
    if (block_size - used_ < count) hand_over();
    return block_.get() + used_;
  }
  void commit(std::size_t count) { used_ += count; }
  // Free bytes in the block before put() hands it to the writer.
  std::size_t room_left() const { return block_size - used_; }

  // Hands the collected bytes to the writer; error 8 if a write has failed.
  void hand_over();

  // Hands the collected bytes to the writer and flushes it, without ending
  // the program; returns false when any write so far has failed.
  bool drain();

 private:
  std::unique_ptr<char[]> block_;
  std::size_t used_ = 0;
  text_streams::TextWriter* writer_ = nullptr;
};

}  // namespace tolvex
