#pragma once
// The coding pass: the text's bytes as codes of a plan.

#include <cstddef>

#include "bit_writer.h"
#include "code_construction.h"

namespace huffman_encoder {

// Where the coding pass stands between chunks.
struct CodingPosition {
  bool started = false;   // the first byte (coded from the first tree) is done
  unsigned previous = 0;  // the byte before the next chunk
};

// Writes the codes of a further chunk of the text.
void code_bytes(const CodePlan& plan, BitWriter& out, CodingPosition& position,
                const unsigned char* data, std::size_t size);

}  // namespace huffman_encoder
