#include "round_trip_texts.h"

#include <cstdint>

#include "test_texts.h"

namespace test_support {

namespace {

// Generated prose in CR LF lines.
std::string english_file(std::size_t size, unsigned seed) {
  return with_crlf(english_text(size, seed));
}

}  // namespace

std::string every_byte_value() {
  std::string bytes;
  for (int round = 0; round < 3; ++round)
    for (int value = 0; value < 256; ++value)
      bytes.append(static_cast<std::size_t>(round + 1),
                   static_cast<char>(round == 1 ? 255 - value : value));
  return bytes;
}

std::string fibonacci_skew() {
  std::string text;
  std::uint64_t a = 1, b = 1;
  for (int symbol = 0; symbol < 32; ++symbol) {
    for (std::uint64_t k = 0; k < a; ++k) {
      text.push_back('a');
      text.push_back(static_cast<char>('A' + symbol));
    }
    std::uint64_t next = a + b;
    a = b;
    b = next;
    if (text.size() > 6000000) break;
  }
  return text;
}

// clang-format off
std::vector<RoundTripText> round_trip_texts() {
  return {
      {"one_byte", "x", {}},
      {"one_crlf", "\r\n", {}},
      {"every_byte_value", every_byte_value(), {}},
      {"long_run_of_one_byte", std::string(3000000, 'a'), {}},
      {"runs_and_blank_lines",
       [] {
         std::string text;
         for (int k = 0; k < 300; ++k)
           text += std::string(1000 + k, ' ') + "x" + std::string(k % 7, '\n');
         return text;
       }(), {}},
      {"english", english_file(600000, 7), {}},
      {"random_bytes", random_bytes(300000, 11), {}},
      // More than two blocks of the input reader and many of the output.
      {"random_bytes_across_read_blocks", random_bytes(700000, 12), {}},
      {"english_across_read_blocks", english_file(1500000, 7), {}},
      // CR LF pairs across the reader's 256 KiB blocks, lone CRs, CR CR LF, byte 26 as data.
      {"line_ends_and_byte_26",
       [] {
         std::string text;
         for (int k = 0; text.size() < 700000; ++k)
           text += std::string(static_cast<std::size_t>(k % 97), 'q') + (k % 3 ? "\r\n" : "\r") +
                   "\x1a" + (k % 5 ? "" : "\r\r\n");
         return text + "\r";
       }(), {}},
      {"crlf_text", "line one\r\nline two\r\n\r\nCR\rCR CR LF\r\r\n", {}},
      {"bare_lf_text", "unix\nlines\n", {}},
      {"text_ending_in_cr", "last line\r", {}},
      {"fibonacci_counts", fibonacci_skew(), {}},
      {"password", english_file(50000, 3), std::string("Open Sesame")},
      {"password_with_X", "some text\r\n", std::string("aXbX")},
      // P is stored as LF, 0xB0 as CR: the field goes through the line-end rule too.
      {"password_stored_as_line_ends", "text\r\n", std::string("P\xb0P\xb0")},
      {"empty_password", "text\r\n", std::string("")},
  };
}
// clang-format on

}  // namespace test_support
