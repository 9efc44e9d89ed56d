// tolvpack_sizes FILE: the compressed size of FILE's text (read with CR LF as
// LF) under each choice of the bytes that the trees hold, next to the order-1
// bound (the sum over contexts of the empirical entropy of the next byte
// given the previous one). Prints one line per figure: NAME BYTES.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "code_construction.h"
#include "huffman_encoder.h"
#include "symbol_counts.h"

using namespace huffman_encoder;

namespace {

// The order-1 bound of a counted text in bits: the sum over contexts of the
// empirical entropy of the next byte given the previous one.
double order1_bound_bits(const SymbolCounts& counts) {
  double bits = 0;
  for (unsigned context = 0; context < 256; ++context) {
    std::uint64_t total = 0;
    for (unsigned symbol = 0; symbol < 256; ++symbol) total += counts.pairs[context * 256 + symbol];
    for (unsigned symbol = 0; symbol < 256; ++symbol) {
      std::uint32_t count = counts.pairs[context * 256 + symbol];
      if (count != 0)
        bits += static_cast<double>(count) * std::log2(static_cast<double>(total) / count);
    }
  }
  return bits;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tolvpack_sizes FILE\n");
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  std::string raw((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (!file.eof() && file.fail()) {
    std::fprintf(stderr, "tolvpack_sizes: cannot read %s\n", argv[1]);
    return 1;
  }
  std::string text;
  text.reserve(raw.size());
  for (std::size_t k = 0; k < raw.size(); ++k)
    if (!(raw[k] == '\r' && k + 1 < raw.size() && raw[k + 1] == '\n')) text.push_back(raw[k]);
  raw.clear();
  raw.shrink_to_fit();

  SymbolCounts counts;
  count_bytes(counts, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  std::printf("text %zu\n", text.size());
  std::printf("order1_bound %.0f\n", order1_bound_bits(counts) / 8);

  struct Choice {
    const char* name;
    EncoderOptions options;
  };
  EncoderOptions smallest;
  EncoderOptions every_seen;
  every_seen.choice = EscapeChoice::every_seen;
  EncoderOptions order0 = every_seen;  // every context tree the escape alone
  order0.context_symbols = 0;
  for (const Choice& choice : {Choice{"smallest_file", smallest}, Choice{"every_seen", every_seen},
                               Choice{"every_byte_escaped", order0}}) {
    std::string stream = encode(text, choice.options);
    std::size_t size = stream.size();
    for (char byte : stream) size += byte == '\n';  // written as CR LF
    std::printf("%s %zu\n", choice.name, size);
  }
  return 0;
}
