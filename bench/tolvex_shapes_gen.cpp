// tolvex_shapes_gen SHAPE MIB SEED OUTPUT: writes a compressed file of about
// MIB MiB of text in one of the hard shapes (complete8, complete11,
// complete12, literals, deep_escapes), or of MIB MiB of uniform random bytes
// through the encoder: with order-1 trees (uniform), the first tree alone
// (uniform_first) or literals alone (uniform_literals).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "huffman_encoder.h"
#include "shape_streams.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: tolvex_shapes_gen SHAPE MIB SEED OUTPUT\n");
    return 2;
  }
  const std::string shape = argv[1];
  const std::size_t size = std::strtoul(argv[2], nullptr, 10) << 20;
  const auto seed = static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10));
  std::string bytes;
  using tolvex_test::Shape;
  if (shape.rfind("uniform", 0) == 0) {
    std::mt19937_64 random(seed);
    std::string text(size, '\0');
    for (char& byte : text) byte = static_cast<char>(random());
    huffman_encoder::EncoderOptions options;
    // Trees of every byte seen, as an encoder that does not weigh the trees
    // against literals writes them.
    options.choice = huffman_encoder::EscapeChoice::every_seen;
    if (shape == "uniform_first") options.context_symbols = 0;
    if (shape == "uniform_literals") options.first_symbols = options.context_symbols = 0;
    bytes = tolvex_test::file_bytes(huffman_encoder::encode(text, options));
  } else {
    Shape kind = Shape::literals;
    unsigned depth = 0;
    if (shape.rfind("complete", 0) == 0) {
      kind = Shape::complete_tree;
      depth = static_cast<unsigned>(std::strtoul(shape.c_str() + 8, nullptr, 10));
    } else if (shape == "deep_escapes") {
      kind = Shape::deep_escapes;
      depth = 9;
    } else if (shape != "literals") {
      std::fprintf(stderr, "tolvex_shapes_gen: unknown shape %s\n", shape.c_str());
      return 2;
    }
    bytes = tolvex_test::file_bytes(tolvex_test::shape_stream(kind, size, depth, seed).stream);
  }
  std::FILE* out = std::fopen(argv[4], "wb");
  if (out == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() ||
      std::fclose(out) != 0) {
    std::perror(argv[4]);
    return 1;
  }
  return 0;
}
