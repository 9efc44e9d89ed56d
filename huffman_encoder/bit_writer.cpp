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

void BitWriter::put_bit_string(const unsigned char* bytes, std::uint64_t bits) {
  std::uint64_t whole = bits / 8;
  // Eight bytes a step: with s bits pending, the word goes in above them and
  // its top s bits stay pending. The buffer has room for one 8-byte store
  // past its limit.
  const unsigned shift = pending_count_;
  for (; whole >= 8; whole -= 8, bytes += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    const std::uint64_t out = pending_ | (word << shift);
    std::memcpy(next_, &out, sizeof out);
    next_ += 8;
    pending_ = shift == 0 ? 0 : word >> (64 - shift);
    if (next_ >= limit_) hand_over();
  }
  for (; whole > 0; --whole) put_bits(*bytes++, 8);
  if (unsigned rest = static_cast<unsigned>(bits % 8); rest != 0)
    put_bits(*bytes & ((1u << rest) - 1), rest);
}

BitWriter::Tail BitWriter::take_tail() {
  Tail tail{pending_, pending_count_};
  pending_ = 0;
  pending_count_ = 0;
  hand_over();
  return tail;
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
