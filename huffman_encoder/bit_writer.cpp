/*
 * Hands the bytes packed by put_bits to the sink, one block at a time, then the remainder from
 * finish.
 */
#include "bit_writer.h"

#include <utility>

namespace huffman_encoder {

BitWriter::BitWriter(std::function<bool(std::string_view)> sink, std::size_t block)
    : sink_(std::move(sink)), buffer_(block + 16) {
  next_ = buffer_.data();
  limit_ = buffer_.data() + block;
}

void BitWriter::hand_over() {
  std::size_t size = static_cast<std::size_t>(next_ - buffer_.data());
  if (!failed_ && !sink_(std::string_view(buffer_.data(), size))) failed_ = true;
  // Dropped blocks count too, so bytes_written keeps growing after a failure.
  handed_ += size;
  next_ = buffer_.data();
}

bool BitWriter::finish() {
  // At most 7 bits are pending here, so one byte holds them.
  if (pending_count_ != 0) {
    *next_++ = static_cast<char>(pending_ & 0xff);
    pending_ = 0;
    pending_count_ = 0;
  }
  hand_over();
  return !failed_;
}

}  // namespace huffman_encoder
