#pragma once
// The bit writer: packs bits into bytes in the order the decoder reads them.
//
// Format: the bits of each byte are sent from bit 0 to bit 7, so a value put
// with put_bits goes out lowest bit first and runs on across byte boundaries;
// the last byte is padded with zero bits.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>
#include <vector>

namespace huffman_encoder {

class BitWriter {
 public:
  // The longest value one put_bits takes: seven bits may be pending, and the
  // accumulator holds 64.
  static constexpr unsigned max_put = 56;

  // Full blocks of stream bytes go to sink, which returns false when it
  // failed; from then on the writer drops everything and failed() is true.
  explicit BitWriter(std::function<bool(std::string_view)> sink, std::size_t block = 64 * 1024);

  // Appends the low count bits of value (count <= max_put; the bits above
  // count must be zero).
  void put_bits(std::uint64_t value, unsigned count) {
    pending_ |= value << pending_count_;
    pending_count_ += count;
    std::memcpy(next_, &pending_, sizeof pending_);
    unsigned whole = pending_count_ & ~7u;
    next_ += whole >> 3;
    pending_ >>= whole;  // whole <= 56: at most 7 + max_put bits were pending
    pending_count_ -= whole;
    if (next_ >= limit_) hand_over();
  }

  // Appends a string of bits: the first bits of bytes, taken from bit 0 to
  // bit 7 of each byte, as a writer that wrote them left them (finish()
  // pads the last byte with zero bits, which this never looks at).
  void put_bit_string(const unsigned char* bytes, std::uint64_t bits);

  // The bits of a byte not yet whole: the first at bit 0.
  struct Tail {
    std::uint64_t bits = 0;
    unsigned count = 0;  // 0..7
  };
  // Hands every whole byte to the sink and takes the bits of the last byte
  // out of the writer, for a caller that goes on with the stream elsewhere;
  // the writer is then empty.
  Tail take_tail();

  // Pads the last byte with zero bits and hands everything to the sink.
  // Returns false when the sink failed at any time.
  bool finish();
  bool failed() const { return failed_; }
  std::uint64_t bytes_written() const {
    return handed_ + static_cast<std::uint64_t>(next_ - buffer_.data());
  }
  // Every bit put so far, the ones not yet in a whole byte included.
  std::uint64_t bits_written() const { return bytes_written() * 8 + pending_count_; }

 private:
  void hand_over();

  std::function<bool(std::string_view)> sink_;
  std::vector<char> buffer_;    // block bytes plus room for one 8-byte store
  char* next_ = nullptr;        // where the next whole byte goes
  char* limit_ = nullptr;       // at or past this, the block is handed over
  std::uint64_t pending_ = 0;   // bits not yet in a whole byte, next at bit 0
  unsigned pending_count_ = 0;  // 0..7 between calls
  std::uint64_t handed_ = 0;    // bytes given to the sink
  bool failed_ = false;
};

}  // namespace huffman_encoder
