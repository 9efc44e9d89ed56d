// The table-driven decoder against the bit-by-bit one: for encoder outputs of
// every kind, cut short anywhere, and for random bit streams, both must write
// the same bytes, stop with the same error and leave the same bits unread;
// then the built program on cut files and on a pipe that stays open.

#include "code_tables.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "decoding_loop.h"
#include "decoding_tables.h"
#include "error_report.h"
#include "front_end.h"
#include "guessed_parts.h"
#include "huffman_encoder.h"
#include "in_process_decode.h"
#include "parts_seen.h"
#include "program_runner.h"
#include "shape_streams.h"
#include "stream_builder.h"
#include "test_texts.h"
#include "tree_reader.h"

extern char** environ;

namespace {

using huffman_encoder::EncoderOptions;
using test_support::english_text;
using test_support::random_bytes;
using test_support::with_crlf;
using tolvex::CodeTables;
using tolvex::TolvexState;

using tolvex_test::decode_bit_by_bit;
using tolvex_test::decode_in_process;
using tolvex_test::memory_file;
using tolvex_test::whole_file;
using Outcome = tolvex_test::DecodeOutcome;

void expect_same_outcome(const std::string& file, const std::string& label) {
  Outcome bit_by_bit = decode_bit_by_bit(file);
  tolvex_test::expect_same(decode_in_process(file), bit_by_bit, label);
}

// --- Texts ---

// Byte i with weight about 0.6^i: codes far longer than a table window.
std::string skewed_bytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::geometric_distribution<unsigned> distribution(0.4);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(distribution(random) % 256);
  return bytes;
}

std::string runs_of_one_byte(std::size_t size) {
  std::string text;
  while (text.size() < size) text += std::string(1000, 'a') + "b" + std::string(37, '\n');
  text.resize(size);
  return text;
}

// The compressed file on disk (every LF of the stream written as CR LF).
std::string compressed(const std::string& text, const EncoderOptions& options = {}) {
  return tolvex_test::file_bytes(huffman_encoder::encode(text, options));
}

using tolvex_test::with_count;

EncoderOptions options(unsigned first_symbols, unsigned context_symbols,
                       std::size_t max_nodes = 65000) {
  EncoderOptions result;
  // Trees of every byte seen up to the caps, so that the caps give the shape.
  result.choice = huffman_encoder::EscapeChoice::every_seen;
  result.first_symbols = first_symbols;
  result.context_symbols = context_symbols;
  result.max_nodes = max_nodes;
  return result;
}

struct FileCase {
  std::string name;
  std::function<std::string()> file;
};

void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

class TablesMatchBitByBit : public testing::TestWithParam<FileCase> {};

TEST_P(TablesMatchBitByBit, SameBytesErrorAndUnreadBits) {
  std::string file = GetParam().file();
  expect_same_outcome(file, GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(
    Files, TablesMatchBitByBit,
    testing::Values(
        // Large enough to cross the input and output blocks several times.
        FileCase{"english_crossing_blocks", [] { return compressed(english_text(700000, 1)); }},
        FileCase{"english_small", [] { return compressed(english_text(3000, 2)); }},
        FileCase{"one_byte", [] { return compressed("x"); }},
        FileCase{"all_byte_values_uniform", [] { return compressed(random_bytes(60000, 3)); }},
        FileCase{"codes_longer_than_a_window", [] { return compressed(skewed_bytes(200000, 4)); }},
        FileCase{"escapes_to_first_tree",
                 [] { return compressed(english_text(50000, 5), options(256, 2)); }},
        FileCase{"escapes_to_literals",
                 [] { return compressed(english_text(50000, 6), options(6, 1)); }},
        // Rare literals: short context escapes, then a first-tree escape code
        // that runs past the window.
        FileCase{"long_escape_to_literals",
                 [] { return compressed(skewed_bytes(400000, 24), options(20, 2)); }},
        FileCase{"literals_only", [] { return compressed(random_bytes(20000, 7), options(0, 0)); }},
        FileCase{"first_tree_only",
                 [] { return compressed(english_text(20000, 8), options(256, 0)); }},
        FileCase{"few_nodes",
                 [] { return compressed(english_text(50000, 9), options(40, 256, 256)); }},
        FileCase{"one_bit_codes", [] { return compressed(runs_of_one_byte(100000)); }},
        FileCase{"count_beyond_the_text",
                 [] {
                   std::string text = english_text(40000, 10);
                   return with_count(huffman_encoder::encode(text, {}),
                                     static_cast<std::uint32_t>(text.size() + 5000));
                 }},
        FileCase{
            "count_zero_runs_to_the_end",
            [] { return with_count(huffman_encoder::encode(skewed_bytes(30000, 11), {}), 0); }},
        FileCase{
            "count_cut_short",
            [] { return with_count(huffman_encoder::encode(english_text(40000, 12), {}), 33333); }},
        // With a count far beyond the buffered input, the buffer is decoded
        // in parts at once, the later ones started at a guessed context;
        // literals and one-bit codes include parts that are never met.
        FileCase{"parts_english", [] { return compressed(english_text(1300000, 16)); }},
        FileCase{
            "parts_count_zero",
            [] { return with_count(huffman_encoder::encode(english_text(500000, 17), {}), 0); }},
        FileCase{
            "parts_long_codes",
            [] { return with_count(huffman_encoder::encode(skewed_bytes(600000, 18), {}), 0); }},
        FileCase{"parts_literals",
                 [] {
                   return with_count(
                       huffman_encoder::encode(random_bytes(300000, 19), options(0, 0)), 0);
                 }},
        FileCase{
            "parts_one_bit_codes",
            [] { return with_count(huffman_encoder::encode(runs_of_one_byte(3000000), {}), 0); }},
        FileCase{"parts_escapes",
                 [] {
                   return with_count(
                       huffman_encoder::encode(english_text(400000, 20), options(5, 3)), 0);
                 }},
        // Random bits after a header with count 0: trees of any shape, leaves
        // repeated, and text decoded until the input runs out (or the store is
        // exceeded).
        FileCase{"random_stream",
                 [] { return tolvex_test::header(0, 0) + random_bytes(300000, 13); }}),
    [](const testing::TestParamInfo<FileCase>& row) { return row.param.name; });

TEST(TablesMatchBitByBit, RandomStreams) {
  // Most of these end inside the trees; about a third decode text, from
  // trees of any shape, before the input runs out.
  for (unsigned seed = 14; seed < 46; ++seed)
    expect_same_outcome(tolvex_test::header(0, 0) + random_bytes(60000, seed),
                        "seed " + std::to_string(seed));
}

TEST(TablesMatchBitByBit, SmallFileCutAtEveryLength) {
  const std::string file = compressed(english_text(400, 21) + skewed_bytes(200, 22));
  for (std::size_t length = 0; length <= file.size(); ++length)
    expect_same_outcome(file.substr(0, length), "cut at " + std::to_string(length));
}

TEST(TablesMatchBitByBit, LargeFileCutAroundItsEnd) {
  // The cut bytes sit at the end of the last input block; the bytes before a
  // cut and the point of error 4 must not depend on how far ahead was buffered.
  const std::string file = compressed(english_text(400000, 23));
  for (std::size_t cut = 1; cut <= 40; ++cut)
    expect_same_outcome(file.substr(0, file.size() - cut), "cut " + std::to_string(cut));
  std::size_t block = text_streams::TextReader::block_size;
  for (std::size_t length : {block - 1, block, block + 1, block + 9, block + 17})
    expect_same_outcome(file.substr(0, length), "length " + std::to_string(length));
}

// --- Speculative parts ---

using tolvex_test::parts_during;
using tolvex_test::PartsSeen;

// Text large enough that the count lets the parts run in its first block
// (room_per_input times the block's input to go, at least).
constexpr std::size_t parts_text = 2400000;
static_assert(parts_text > tolvex::room_per_input * text_streams::TextReader::block_size);

using tolvex_test::Shape;
using tolvex_test::shape_stream;

struct PartsCase {
  std::string name;
  std::function<tolvex_test::ShapeStream()> make;
  bool every_part_met;  // codes of one length, or that resynchronise at once
};

void PrintTo(const PartsCase& c, std::ostream* os) { *os << c.name; }

class PartsMatchBitByBit : public testing::TestWithParam<PartsCase> {};

TEST_P(PartsMatchBitByBit, TextBackAndPartsMet) {
  const tolvex_test::ShapeStream shape = GetParam().make();
  const std::string file = tolvex_test::file_bytes(shape.stream);
  Outcome tabled;
  const PartsSeen seen = parts_during([&] { tabled = decode_in_process(file); });
  EXPECT_EQ(tabled.code, 0);
  EXPECT_TRUE(tabled.output == with_crlf(shape.text)) << "the text does not come back";
  EXPECT_EQ(tabled, decode_bit_by_bit(file));
  EXPECT_GT(seen.runs, 0u) << "the parts never ran";
  EXPECT_GT(seen.met, 0u) << "no guessed part was ever met";
  if (GetParam().every_part_met) {
    EXPECT_EQ(seen.all_dropped(), 0u);
  }
}

tolvex_test::ShapeStream encoded(std::string text, const EncoderOptions& options = {}) {
  std::string stream = huffman_encoder::encode(text, options);
  return {stream, std::move(text)};
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, PartsMatchBitByBit,
    testing::Values(
        PartsCase{"english", [] { return encoded(english_text(parts_text, 51)); }, true},
        // Every code 8 bits, the coded text at an odd bit offset: only a
        // guess at the right bit offset can ever be met.
        PartsCase{"codes_of_8_bits_at_an_odd_offset",
                  [] { return shape_stream(Shape::complete_tree, parts_text, 8, 52); }, true},
        // Every code longer than the window: a link and a second lookup each.
        PartsCase{"codes_of_11_bits",
                  [] { return shape_stream(Shape::complete_tree, parts_text, 11, 53); }, true},
        PartsCase{"codes_of_12_bits",
                  [] { return shape_stream(Shape::complete_tree, parts_text, 12, 54); }, true},
        PartsCase{"literals_only", [] { return shape_stream(Shape::literals, parts_text, 0, 55); },
                  true},
        PartsCase{"deep_escape_chains",
                  [] { return shape_stream(Shape::deep_escapes, parts_text, 9, 56); }, false},
        // 8 and 9 bit codes: guesses line up only where the 9-bit ones
        // shift them.
        PartsCase{"first_tree_over_uniform_bytes",
                  [] { return encoded(random_bytes(parts_text, 57), options(256, 0)); }, false},
        PartsCase{"order_1_over_uniform_bytes",
                  [] { return encoded(random_bytes(parts_text, 58), options(256, 256)); }, false}),
    [](const testing::TestParamInfo<PartsCase>& row) { return row.param.name; });

// Every byte a literal of 8 bits, but after byte 255 a literal costs 9
// (that context's tree holds the escape, code 0, and one byte). Byte 255
// stands once in the text, in the middle of part `part - 1` of the first
// block; every other byte has bits 0 and 7 clear, so no 8 bits read off the
// true byte boundaries are ever 255. From the one shift on, every guess of
// that block stands one bit off the true codes and can never line up:
// part `part` is dropped, and every byte must still come back.
TEST(PartsMatchBitByBit, EachLaterPartNeverMetOnce) {
  tolvex_test::BitStream trees;
  trees.bits("1").repeat("1", 255).bits("0 1 1").byte('Z');
  // The first block's bytes after the header, the trees and the first byte,
  // cut in parts.
  const std::size_t part_length =
      (text_streams::TextReader::block_size - 5 - trees.bit_count() / 8 - 2) / tolvex::part_count;
  for (std::size_t part = 1; part < tolvex::part_count; ++part) {
    tolvex_test::BitStream bits = trees;
    std::mt19937 random(static_cast<unsigned>(60 + part));
    std::string text;
    const std::size_t shift_at = (part - 1) * part_length + part_length / 2;
    while (text.size() < parts_text) {
      if (text.size() == shift_at) {
        bits.byte(255).bits("0");  // the next literal's escape
        text.push_back(static_cast<char>(255));
      }
      const unsigned byte = (random() % 64) << 1;
      bits.byte(byte);
      text.push_back(static_cast<char>(byte));
    }
    const std::string file = tolvex_test::file_bytes(
        tolvex_test::header(0, static_cast<std::uint32_t>(text.size())) + bits.bytes());
    Outcome tabled;
    const PartsSeen seen = parts_during([&] { tabled = decode_in_process(file); });
    const std::string label = "shift in part " + std::to_string(part - 1);
    EXPECT_TRUE(tabled.output == with_crlf(text)) << label;
    EXPECT_EQ(tabled, decode_bit_by_bit(file)) << label;
    EXPECT_EQ(seen.dropped[part], 1u) << label;
    EXPECT_EQ(seen.all_dropped(), 1u) << label;
  }
}

// Files with a count of 0 (decode to the end of input, error 4 there) just
// large enough for parts, cut at every length where the parts run: the same
// bytes, the same error at the same bit and the same bits left unread as
// the bit-by-bit decoder, wherever the cut falls in a part.
class PartsCutAtEveryLength : public testing::TestWithParam<FileCase> {};

TEST_P(PartsCutAtEveryLength, SameAsBitByBit) {
  const std::string file = GetParam().file();
  ASSERT_LT(file.size(), tolvex::part_settings.parts_input + 4500);  // every length costs
  ASSERT_GT(parts_during([&] { decode_in_process(file); }).runs, 0u);
  for (std::size_t length = 0; length <= file.size();
       length += length < tolvex::part_settings.parts_input ? 101 : 1)
    expect_same_outcome(file.substr(0, length), "cut at " + std::to_string(length));
}

INSTANTIATE_TEST_SUITE_P(
    Files, PartsCutAtEveryLength,
    testing::Values(
        FileCase{
            "english",
            [] { return with_count(huffman_encoder::encode(english_text(51000, 61), {}), 0); }},
        FileCase{
            "codes_of_11_bits",
            [] { return with_count(shape_stream(Shape::complete_tree, 12300, 11, 62).stream, 0); }},
        FileCase{
            "deep_escape_chains",
            [] { return with_count(shape_stream(Shape::deep_escapes, 5100, 9, 63).stream, 0); }}),
    [](const testing::TestParamInfo<FileCase>& row) { return row.param.name; });

// --- Decoding tables ---

// The trees of stream (header and trees, nothing after them needed).
struct LoadedTrees {
  TolvexState state;
  explicit LoadedTrees(const std::string& stream) {
    state.input_stream = std::make_unique<text_streams::TextReader>(
        text_streams::FileDescriptor(memory_file(tolvex_test::file_bytes(stream))),
        text_streams::ReadRule::crlf_only);
    state.bits = tolvex::BitReader(state.input_stream.get());
    tolvex::read_header(state);
    tolvex::allocate_node_store(state.node_store);
    tolvex::read_all_trees(state);
  }
};

TEST(DecodingTables, ContextsWithEqualTreesShareOneTable) {
  // Contexts 'a' and 'b' hold trees of the same shape and leaves (read into
  // different nodes), 'c' one with another leaf; every other context the
  // escape alone.
  tolvex_test::BitStream bits;
  bits.bits(tolvex_test::example_first_tree);
  for (unsigned context = 0; context < 256; ++context) {
    if (context == 'a' || context == 'b')
      bits.bits("0 1 1").byte('x');
    else if (context == 'c')
      bits.bits("0 1 1").byte('y');
    else
      bits.bits("1");
  }
  LoadedTrees loaded(tolvex_test::header(0, 1) + bits.bytes());
  tolvex::DecodingTables tables(tolvex::trees_of(loaded.state), loaded.state.node_store.capacity,
                                tolvex::max_tables);
  ASSERT_TRUE(tables.valid());
  auto table_of = [&](unsigned context) { return tables.context_cursor(context).next_table(); };
  EXPECT_EQ(table_of('a'), table_of('b'));
  EXPECT_NE(table_of('a'), table_of('c'));
  EXPECT_EQ(table_of(0), table_of(255));
  EXPECT_NE(table_of(0), table_of('a'));
  EXPECT_NE(table_of(0), table_of('c'));
}

// The entry of window in table as a walk over the window's bits alone gives
// it: up to max_entry_bytes whole bytes, the bits they take, the table of the
// last one's context; a stall where the window ends inside the first code.
tolvex::TableEntry walked_entry(const tolvex::DecodingTables& tables, unsigned table,
                                unsigned window) {
  struct WindowBits {
    unsigned window, width, position = 0;
    bool take(unsigned& bit) {
      if (position == width) return false;
      bit = window >> position++ & 1;
      return true;
    }
  } bits{window, tables.width(table)};
  tolvex::WalkState state = tables.state(table);
  unsigned count = 0, taken = 0;
  std::uint32_t packed = 0;
  tolvex::TableEntry next;
  for (; count < tolvex::max_entry_bytes; ++count) {
    const int byte = tolvex::walk_byte(tables.trees(), state, bits);
    if (byte < 0) break;
    packed |= static_cast<std::uint32_t>(byte) << (8 * count);
    taken = bits.position;
    next = tables.context_cursor(static_cast<unsigned>(byte));
    state = tolvex::after_byte(tables.trees(), static_cast<unsigned>(byte));
  }
  return count == 0 ? tolvex::TableEntry{} : tolvex::TableEntry::bytes(taken, count, packed, next);
}

TEST(DecodingTables, EveryEntryAsTheWalkOfItsWindow) {
  // Every main table, and the tables inside codes that links lead to (made
  // by stalling on windows that end inside a code), for trees of every kind:
  // short and long codes, escapes to the first tree and to literals.
  using huffman_encoder::encode;
  const std::vector<std::pair<const char*, std::string>> streams = {
      {"english", encode(english_text(50000, 31), {})},
      {"codes_longer_than_a_window", encode(skewed_bytes(100000, 32), {})},
      {"escapes_to_first_tree", encode(english_text(30000, 33), options(256, 2))},
      {"escapes_to_literals", encode(english_text(30000, 34), options(6, 1))},
      {"long_escape_to_literals", encode(skewed_bytes(100000, 35), options(20, 2))},
      {"literals_only", encode(random_bytes(5000, 36), options(0, 0))},
      {"one_bit_codes", encode(runs_of_one_byte(10000), {})},
      {"complete_tree_of_12_bits", shape_stream(Shape::complete_tree, 1, 12, 1).stream},
      {"deep_escapes", shape_stream(Shape::deep_escapes, 1, 10, 2).stream},
  };
  for (const auto& [name, stream] : streams) {
    LoadedTrees loaded(stream);
    tolvex::DecodingTables tables(tolvex::trees_of(loaded.state), loaded.state.node_store.capacity,
                                  tolvex::max_tables);
    ASSERT_TRUE(tables.valid()) << name;
    std::vector<unsigned> pending;
    std::vector<bool> seen(tolvex::max_tables);
    for (unsigned context = 0; context < 256; ++context) {
      const unsigned table = tables.context_cursor(context).next_table();
      if (!seen[table]) pending.push_back(table), seen[table] = true;
    }
    std::size_t checked = 0, inside = 0;
    while (!pending.empty()) {
      const unsigned table = pending.back();
      pending.pop_back();
      tables.build(table);
      const tolvex::TableEntry* entries = tables.entries() + tolvex::table_index(table);
      for (unsigned window = 0; window < 1u << tables.width(table); ++window) {
        ASSERT_EQ(entries[window].raw(), walked_entry(tables, table, window).raw())
            << name << ", table " << table << ", window " << window;
        ++checked;
        if (!entries[window].stalls() || inside >= 64) continue;
        // A window inside a code: the table of where it ends, once linked.
        unsigned tries = 0;
        while (!tables.make_link(table, window, true))
          ASSERT_LE(++tries, tolvex::link_after_stalls) << name;
        const unsigned target = tables.entries()[tolvex::table_index(table) | window].next_table();
        if (!seen[target]) pending.push_back(target), seen[target] = true, ++inside;
      }
    }
    EXPECT_GT(checked, 0u) << name;
    if (std::string_view(name) == "codes_longer_than_a_window" ||
        std::string_view(name) == "complete_tree_of_12_bits" ||
        std::string_view(name) == "long_escape_to_literals") {
      EXPECT_GT(inside, 0u) << name << ": no table inside a code was reached";
    }
  }
}

TEST(DecodingTables, CodeLengthDivisorOfEveryNeededCode) {
  // Every code length a byte can need is a multiple of the divisor, and no
  // larger one divides them all: the guessed parts start on it. A first
  // tree that holds every byte never needs its escape to literals, one that
  // lacks a byte does.
  struct Case {
    const char* name;
    Shape shape;
    unsigned depth;
    unsigned divisor;
  };
  const std::vector<Case> cases = {
      {"literals_only", Shape::literals, 0, 8},
      {"codes_of_8_bits_byte_255_missing_escape_of_16", Shape::complete_tree, 8, 8},
      {"codes_of_3_bits_escape_of_11", Shape::complete_tree, 3, 1},
      {"codes_of_12_bits_every_byte_held", Shape::complete_tree, 12, 12},
      {"codes_of_11_bits_every_byte_held", Shape::complete_tree, 11, 11},
  };
  for (const Case& c : cases) {
    LoadedTrees loaded(shape_stream(c.shape, 1, c.depth, 1).stream);
    tolvex::DecodingTables tables(tolvex::trees_of(loaded.state), loaded.state.node_store.capacity,
                                  tolvex::max_tables);
    EXPECT_EQ(tables.code_length_divisor(), c.divisor) << c.name;
  }
}

// --- The built program ---

TEST(DecodedOutput, BulkWriteExpandsLineEndsAsSingleBytesDo) {
  struct Case {
    std::string name;
    std::size_t before;  // bytes put one at a time first, so the run starts anywhere in the block
    std::string run;     // then given to write() at once
  };
  std::string line_ends_at_block_edges(256, 'x');
  for (std::size_t at : {0, 62, 63, 64, 65, 127, 128, 255}) line_ends_at_block_edges[at] = '\n';
  std::string text_lines;
  for (std::size_t line = 0; text_lines.size() < 700000; ++line)
    text_lines += std::string(line % 97, static_cast<char>('a' + line % 26)) + "\n";
  const std::size_t writer_block = text_streams::TextWriter::block_size;
  const std::vector<Case> cases = {
      {"NoLineEnd", 0, std::string(200, 'q')},
      {"LineEndsAtBlockEdges", 0, line_ends_at_block_edges},
      {"LineEndsAtBlockEdgesAfterOddStart", 3, line_ends_at_block_edges},
      {"OnlyLineEnds", 1, std::string(300, '\n')},
      {"CarriageReturnsStay", 0, std::string(70, '\r') + "\r\n\x1a\r" + std::string(64, 'z')},
      {"CrossesTheWriterBlock", writer_block - 100, text_lines.substr(0, 5000)},
      {"LineEndAtTheWriterBlockEnd", writer_block - 70,
       std::string(69, 'y') + "\n" + "tail" + std::string(200, 'w')},
      {"ManyWriterBlocks", 17, text_lines},
  };
  for (const Case& c : cases) {
    int output_fd = ::memfd_create("tolvex-decoded-output", MFD_CLOEXEC);
    ASSERT_GE(output_fd, 0);
    std::string prefix;
    for (std::size_t k = 0; k < c.before; ++k) prefix.push_back(k % 80 == 79 ? '\n' : 'p');
    {
      text_streams::TextWriter writer(text_streams::BorrowedDescriptor{output_fd});
      tolvex::DecodedOutput output;
      output.attach(&writer);
      for (char byte : prefix) output.put(static_cast<unsigned char>(byte));
      // The bytes after the run that write() may read hold line ends, which must not show.
      std::string run_with_slack = c.run + std::string(tolvex::DecodedOutput::read_slack, '\n');
      output.write(run_with_slack.data(), c.run.size());
      output.put('!');
      EXPECT_TRUE(output.drain()) << c.name;
    }
    EXPECT_TRUE(whole_file(output_fd) == with_crlf(prefix + c.run + "!")) << c.name;
    ::close(output_fd);
  }
}

TEST(ProgramOnCutFiles, MatchesTheBitByBitDecoder) {
  const std::string file = compressed(english_text(60000, 31));
  test_support::ScratchDirectory directory;
  std::vector<std::size_t> lengths;
  for (std::size_t length = 0; length < 600; length += 37) lengths.push_back(length);
  for (std::size_t length = 600; length < file.size(); length += file.size() / 23)
    lengths.push_back(length);
  for (std::size_t cut = 0; cut <= 12; ++cut) lengths.push_back(file.size() - cut);
  for (std::size_t length : lengths) {
    std::string cut_file = file.substr(0, length);
    Outcome expected = decode_bit_by_bit(cut_file);
    test_support::write_file(directory / "in", cut_file);
    test_support::RunOptions run_options;
    run_options.directory = directory.path();
    run_options.no_input = true;
    test_support::RunResult result =
        test_support::run_program(TOLVEX_PATH, {"in", "out"}, run_options);
    std::string label = "length " + std::to_string(length);
    EXPECT_EQ(result.status, expected.code == 0 ? 0 : 256 - expected.code) << label;
    EXPECT_EQ(result.err, expected.code == 0 ? "" : with_crlf(tolvex::error_message(expected.code)))
        << label;
    EXPECT_TRUE(test_support::read_file(directory / "out") == expected.output) << label;
  }
}

TEST(ProgramOnOpenPipe, EndsWithoutWaitingForBytesItDoesNotNeed) {
  // The whole file is in the pipe but the pipe stays open: the program must
  // finish from what it has (the padding bits of the last byte included).
  const std::string text = english_text(30000, 41);
  const std::string file = compressed(text);
  ASSERT_LT(file.size(), 60000u);  // fits the pipe, so the write below never blocks
  test_support::ScratchDirectory directory;
  const std::string output_path = (directory / "out").string();

  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[0], 0);
  posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
  posix_spawn_file_actions_addclose(&actions, pipe_ends[1]);
  posix_spawn_file_actions_addopen(&actions, 1, output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  std::string program = TOLVEX_PATH;
  char* argv[] = {program.data(), nullptr};
  pid_t child = -1;
  ASSERT_EQ(::posix_spawn(&child, program.c_str(), &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_ends[0]);
  ASSERT_EQ(::write(pipe_ends[1], file.data(), file.size()), static_cast<ssize_t>(file.size()));

  int status = 0;
  pid_t ended = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (ended == 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
  }
  ::close(pipe_ends[1]);
  ASSERT_EQ(ended, child) << "still waiting on the open pipe";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(test_support::read_file(directory / "out") == decode_bit_by_bit(file).output);
}

}  // namespace
