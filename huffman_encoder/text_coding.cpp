/*
 * Turns a text into a coded stream in two passes over the same bytes: encode counts the
 * neighbouring pairs, builds a plan from them, then sends header, trees and codes through one
 * BitWriter. The codes come from code_bytes, which also works chunk by chunk because the position
 * carries the preceding byte across calls. Chunks must arrive in text order, since a byte's code
 * depends on the one before it.
 */
#include "text_coding.h"

#include <memory>
#include <stdexcept>

#include "huffman_encoder.h"
#include "line_ends.h"
#include "symbol_counts.h"
#include "tree_serialisation.h"

namespace huffman_encoder {

void code_bytes(const CodePlan& plan, BitWriter& out, CodingPosition& position,
                const unsigned char* data, std::size_t size) {
  if (size == 0) return;
  std::size_t k = 0;
  if (!position.started) {
    PairCode code = plan.first_codes[data[0]];
    out.put_bits(pair_code_bits(code), pair_code_length(code));
    position.started = true;
    position.previous = data[0];
    k = 1;
  }
  const PairCode* rows = plan.code_rows.data();
  const std::uint32_t* offsets = plan.row_offset.data();
  unsigned previous = position.previous;
  for (; k < size; ++k) {
    // The row is chosen by the byte before: in "ab", b (98) is looked up at offsets[97] + 98.
    PairCode code = rows[offsets[previous] + data[k]];
    out.put_bits(pair_code_bits(code), pair_code_length(code));
    previous = data[k];
  }
  position.previous = previous;
}

std::string encode(std::string_view text, const EncoderOptions& options) {
  if (text.empty()) throw std::invalid_argument("an empty text cannot be coded");
  if (text.size() > max_text_length)
    throw std::invalid_argument("a text of more than 2^32 bytes cannot be coded");
  if (!options.password && options.type_byte == password_type)
    throw std::invalid_argument("type byte 3 needs a password");
  if (options.type_byte > 255) throw std::invalid_argument("the type byte is above 255");
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  auto counts = std::make_unique<SymbolCounts>();
  count_bytes(*counts, bytes, text.size());
  CodePlan plan = build_code_plan(*counts, options);

  // Declared before out, whose sink appends to it, so it outlives the writer.
  std::string stream;
  BitWriter out([&](std::string_view block) {
    stream.append(block);
    return true;
  });
  write_header(out, text.size(), options.type_byte, options.password);
  serialise_trees(plan, out);
  CodingPosition position;
  code_bytes(plan, out, position, bytes, text.size());
  // Bits short of a whole byte reach stream only here, so it is complete only after this call.
  out.finish();
  return stream;
}

std::string file_bytes(std::string_view stream) { return text_streams::with_dos_line_ends(stream); }

}  // namespace huffman_encoder
