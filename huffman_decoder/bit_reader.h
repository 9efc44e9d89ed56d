#pragma once
// The bit reader: the bit stream of code trees and coded text, bit by bit.
//
// Format: the bits of each byte run from bit 0 to bit 7, and a byte is read
// from the input only when its first bit is needed, so nothing is read ahead
// of what decoding uses and a pipe is never waited on for bytes the output
// does not need.

#include <cstdint>

#include "error_report.h"
#include "text_reader.h"

namespace tolvex {

class BitReader {
 public:
  explicit BitReader(text_streams::TextReader* input = nullptr) : input_(input) {}

  // The next bit (0 or 1). When no bit is left and the input has ended:
  // error 4.
  unsigned read_bit() {
    if (bits_left_ == 0) take_byte();
    unsigned bit = static_cast<unsigned>(bit_buffer_ & 1);
    bit_buffer_ >>= 1;
    --bits_left_;
    return bit;
  }

  // A byte from the next 8 bits; the first bit read becomes bit 0.
  unsigned read_eight_bits() {
    unsigned value = 0;
    for (int bit = 0; bit < 8; ++bit) value |= read_bit() << bit;
    return value;
  }

  text_streams::TextReader* input() const { return input_; }
  // The bits taken from the input but not yet delivered, next bit at bit 0.
  std::uint64_t bit_buffer() const { return bit_buffer_; }
  unsigned bits_left() const { return bits_left_; }
  // A call made before each byte taken when none is buffered, that is before
  // every read from the system while decoding (none: no call).
  using ReadHook = void (*)(void* context);
  void set_read_hook(ReadHook hook, void* context) {
    read_hook_ = hook;
    read_hook_context_ = context;
  }
  // Hands back bits taken from the input but not used (up to 64), next bit at
  // bit 0; read_bit delivers them before reading another byte.
  void set_bits(std::uint64_t bits, unsigned count) {
    bit_buffer_ = bits;
    bits_left_ = count;
  }

 private:
  // Reads the next byte into the bit buffer, or ends with error 4.
  void take_byte() {
    if (read_hook_ != nullptr && input_->buffered().empty()) read_hook_(read_hook_context_);
    int byte = input_->get();
    if (byte < 0) report_error(unexpected_end);
    bit_buffer_ = static_cast<unsigned>(byte);
    bits_left_ = 8;
  }

  text_streams::TextReader* input_;
  std::uint64_t bit_buffer_ = 0;  // undelivered bits, next bit at bit 0
  unsigned bits_left_ = 0;        // how many bits of bit_buffer_ are undelivered
  ReadHook read_hook_ = nullptr;  // called before a read from the system, or none
  void* read_hook_context_ = nullptr;
};

}  // namespace tolvex
