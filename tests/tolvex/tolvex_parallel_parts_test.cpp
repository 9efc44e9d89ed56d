// Guessed parts decoded in groups on several threads against the bit-by-bit
// decoder: for streams of every hard shape, with a part that is never met,
// and cut short anywhere around the blocks decoded in groups, every thread
// count writes the same bytes, stops with the same error and leaves the same
// bits unread; then the built program, with the threads capped or not, on
// write failures in the middle of a large file and on a pipe that stays open.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "huffman_encoder.h"
#include "in_process_decode.h"
#include "parts_seen.h"
#include "program_runner.h"
#include "shape_streams.h"
#include "speculative_parts.h"
#include "stream_builder.h"
#include "test_texts.h"
#include "text_reader.h"
#include "text_writer.h"
#include "thread_count.h"
#include "tolvex_run.h"

#if defined(__SANITIZE_THREAD__)
#define TOLVEX_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TOLVEX_UNDER_TSAN 1
#endif
#endif

namespace {

using huffman_encoder::EncoderOptions;
using test_support::english_text;
using test_support::random_bytes;
using test_support::with_crlf;
using tolvex_test::decode_bit_by_bit;
using tolvex_test::decode_in_process;
using tolvex_test::DecodeOutcome;
using tolvex_test::expect_same;
using tolvex_test::Shape;
using tolvex_test::shape_stream;
using tolvex_test::ShapeStream;

constexpr std::size_t block_size = text_streams::TextReader::block_size;

// The groups a full input block is decoded in at most: each group past the
// first needs group_input bytes more (a block's first few bytes go to the
// bit-by-bit reader).
const std::size_t block_groups =
    1 + (block_size - 4096 - tolvex::part_settings.parts_input) / tolvex::part_settings.group_input;

// Two and three threads, every group of a full block, and the machine's
// threads (not under ThreadSanitizer: no more groups than a full block's,
// only more threads waiting); in process any count runs, however many cores
// there are.
std::vector<unsigned> thread_counts() {
  std::vector<unsigned> counts = {2, 3, static_cast<unsigned>(block_groups)};
#if defined(TOLVEX_UNDER_TSAN)
  const unsigned machine = 0;
#else
  const unsigned machine = std::thread::hardware_concurrency();
#endif
  if (machine > 1 && std::find(counts.begin(), counts.end(), machine) == counts.end())
    counts.push_back(machine);
  return counts;
}

// The groups a block runs in at most with threads threads.
std::size_t groups_of(unsigned threads) { return std::min<std::size_t>(threads, block_groups); }

// As the program runs with several threads: the output written by a thread
// of its own too.
DecodeOutcome decode_threaded(const std::string& file, unsigned threads) {
  tolvex_test::DecodeOptions options;
  options.decoding_threads = threads;
  options.write_behind = threads > 1;
  return decode_in_process(file, options);
}

using tolvex_test::parts_during;
using tolvex_test::PartsSeen;

// --- Streams of every shape, decoded through to their count and to their end ---

// Text of many blocks, each run in all its groups until near the end.
constexpr std::size_t corpus_text = 5600 * 1024;

ShapeStream encoded(std::string text, const EncoderOptions& options = {}) {
  std::string stream = huffman_encoder::encode(text, options);
  return {stream, std::move(text)};
}

EncoderOptions tree_caps(unsigned first_symbols, unsigned context_symbols) {
  EncoderOptions result;
  result.choice = huffman_encoder::EscapeChoice::every_seen;
  result.first_symbols = first_symbols;
  result.context_symbols = context_symbols;
  return result;
}

struct Corpus {
  std::string name;
  std::function<ShapeStream()> make;
  // Guessed parts met in full blocks, so that the join counts every group.
  // Codes of one length that 8 does not divide are met by chance where the
  // parts are too short for the wide start period: a part dropped early
  // ends the block's join before the later groups are counted.
  bool every_group_counted = true;
};

void PrintTo(const Corpus& c, std::ostream* os) { *os << c.name; }

class GroupedParts : public testing::TestWithParam<Corpus> {};

// With its own count, the stream's text comes back; with count 0 (decode to
// the end of input, then error 4) every block may run in all its groups.
// Both must match the bit-by-bit decoder for every thread count, and the
// groups must really have run.
TEST_P(GroupedParts, SameAsBitByBitForEveryThreadCount) {
  const ShapeStream shape = GetParam().make();
  const std::string file = tolvex_test::file_bytes(shape.stream);
  const std::string to_the_end = tolvex_test::with_count(shape.stream, 0);
  const DecodeOutcome reference = decode_bit_by_bit(file);
  ASSERT_EQ(reference.code, 0);
  ASSERT_TRUE(reference.output == with_crlf(shape.text)) << "the text does not come back";
  const DecodeOutcome reference_to_end = decode_bit_by_bit(to_the_end);
  ASSERT_EQ(reference_to_end.code, tolvex::unexpected_end);
  ASSERT_TRUE(reference_to_end.output.starts_with(reference.output));
  for (unsigned threads : thread_counts()) {
    const std::string label = std::to_string(threads) + " threads";
    DecodeOutcome got;
    PartsSeen seen = parts_during([&] { got = decode_threaded(file, threads); });
    expect_same(got, reference, label);
    EXPECT_GT(seen.grouped_runs, 0u) << label << ": no block was decoded in groups";
    EXPECT_GE(seen.groups, 2u) << label;
    // The next block read beside the groups.
    seen = parts_during([&] { got = decode_threaded(to_the_end, threads); });
    expect_same(got, reference_to_end, label + ", count 0");
    EXPECT_GT(seen.grouped_runs, 0u) << label << ", count 0";
    EXPECT_GT(seen.read_ahead_runs, 0u) << label << ", count 0";
    // Expanded output written from where it lay, and a block gathered so
    // that its buffers could be written again (at the latest at the end).
    EXPECT_GT(seen.pieces, 0u) << label << ", count 0";
    EXPECT_GT(seen.gathered, 0u) << label << ", count 0";
    if (GetParam().every_group_counted) {
      EXPECT_EQ(seen.groups, groups_of(threads)) << label << ", count 0";
    } else {
      EXPECT_GE(seen.groups, 2u) << label << ", count 0";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, GroupedParts,
    testing::Values(
        Corpus{"english", [] { return encoded(english_text(corpus_text, 71)); }},
        // Every code 8 bits at an odd bit offset: only guesses at the right
        // offset are ever met.
        Corpus{"codes_of_8_bits_at_an_odd_offset",
               [] { return shape_stream(Shape::complete_tree, corpus_text, 8, 72); }},
        // Codes longer than a table's window: a link and a second lookup.
        Corpus{"codes_of_11_bits",
               [] { return shape_stream(Shape::complete_tree, corpus_text, 11, 73); }, false},
        Corpus{"codes_of_12_bits",
               [] { return shape_stream(Shape::complete_tree, corpus_text, 12, 74); }, false},
        Corpus{"literals_only", [] { return shape_stream(Shape::literals, corpus_text, 0, 75); }},
        Corpus{"deep_escape_chains",
               [] { return shape_stream(Shape::deep_escapes, corpus_text, 9, 76); }},
        // 8 and 9 bit codes that line up only where the 9-bit ones shift them.
        Corpus{"order_1_over_uniform_bytes",
               [] { return encoded(random_bytes(corpus_text, 77), tree_caps(256, 256)); }},
        Corpus{"random_bytes", [] { return encoded(random_bytes(corpus_text, 78)); }}),
    [](const testing::TestParamInfo<Corpus>& row) { return row.param.name; });

// --- A part never met in a block decoded in groups ---

// The first stream byte that the file's block k holds: every LF of the stream
// stands as CR LF in the file, and the reader hands out the stream.
std::size_t stream_offset_of_block(const std::string& stream, std::size_t k) {
  std::size_t file_offset = 0, at = 0;
  while (at < stream.size() && file_offset < k * block_size)
    file_offset += stream[at++] == '\n' ? 2 : 1;
  return at;
}

// Every byte a literal of 8 bits, but after byte 255 a literal costs 9 (that
// context's tree holds the escape, code 0, and one byte); every other byte
// has bits 0 and 7 clear, so no 8 bits read off the true byte boundaries are
// ever 255. Byte 255 stands once, in the middle of part `shifted` of the
// third block as even shares would cut it, which runs in every group the
// threads allow (as every block does, the first too): from there on every
// guess of that block stands one bit off the true codes and is never met,
// so the part after the one that holds it is dropped, by the thread of its
// group or by the joining one, and every byte must still come back. Count 0: decoded to the end of
// input, then error 4.
TEST(GroupedPartNeverMet, BytesStillExact) {
  tolvex_test::BitStream trees;
  trees.bits("1").repeat("1", 255).bits("0 1 1").byte('Z');
  const std::size_t text_size = 4 * block_size + block_size / 2;
  // Where text byte i starts in the stream: after the header and the trees.
  const std::size_t before_text = 5 * 8 + trees.bit_count();
  auto text_bytes = [text_size](unsigned seed) {
    std::mt19937 random(seed);
    std::string text;
    for (std::size_t at = 0; at < text_size; ++at)
      text.push_back(static_cast<char>((random() % 64) << 1));
    return text;
  };
  for (unsigned threads : thread_counts()) {
    const std::size_t parts = groups_of(threads) * tolvex::part_count;
    for (std::size_t shifted : {std::size_t{1}, tolvex::part_count - 1, parts - 3}) {
      const std::string label =
          std::to_string(threads) + " threads, shift in part " + std::to_string(shifted);
      const std::string plain = text_bytes(80 + static_cast<unsigned>(shifted));
      // The third block's stream bytes, found on the text without the shift
      // (whose 9 bits move the later bytes by about one).
      tolvex_test::BitStream probe = trees;
      for (char byte : plain) probe.byte(static_cast<unsigned char>(byte));
      const std::string probe_stream = tolvex_test::header(0, 0) + probe.bytes();
      const std::size_t block_begin = stream_offset_of_block(probe_stream, 2);
      const std::size_t block_end = stream_offset_of_block(probe_stream, 3);
      const std::size_t part_length = (block_end - block_begin) / parts;
      const std::size_t shift_at =
          block_begin + shifted * part_length + part_length / 2 - before_text / 8;

      tolvex_test::BitStream bits = trees;
      std::string text;
      for (std::size_t at = 0; at < plain.size(); ++at) {
        if (at == shift_at) {
          bits.byte(255).bits("0");  // the next literal's escape
          text.push_back(static_cast<char>(255));
        }
        bits.byte(static_cast<unsigned char>(plain[at]));
        text.push_back(plain[at]);
      }
      const std::string file = tolvex_test::file_bytes(tolvex_test::header(0, 0) + bits.bytes());
      const DecodeOutcome reference = decode_bit_by_bit(file);
      ASSERT_EQ(reference.code, tolvex::unexpected_end) << label;
      ASSERT_TRUE(reference.output.starts_with(with_crlf(text))) << label;
      DecodeOutcome got;
      const PartsSeen seen = parts_during([&] { got = decode_threaded(file, threads); });
      expect_same(got, reference, label);
      EXPECT_GT(seen.grouped_runs, 0u) << label;
      EXPECT_EQ(seen.all_dropped(), 1u) << label;
    }
  }
}

// --- The stream's last blocks: less output to go than the parts' buffers hold ---

// With its count, a stream's last blocks run in parts whose rooms share the
// bytes still to go. English text fits them. One byte repeated (a bit a
// byte) with input after the stream overfills them: parts there are never
// met, and decoding goes on from the part before. Either way the outcome
// of the bit-by-bit decoder, on one thread and on several.
TEST(PartsNearTheEnd, RoomsShareWhatIsLeft) {
  std::string repeated;
  for (std::size_t line = 0; line < 40000; ++line) repeated += std::string(79, 'a') + "\n";
  struct Case {
    std::string name;
    std::string text;
    std::string after;  // input after the stream
    bool rooms_filled;
  };
  const Case cases[] = {{"english", english_text(2000000, 79), "", false},
                        {"one_byte_repeated", repeated, std::string(60000, 'x'), true}};
  std::vector<unsigned> counts = thread_counts();
  counts.insert(counts.begin(), 1);
  for (const Case& c : cases) {
    const std::string file = tolvex_test::file_bytes(huffman_encoder::encode(c.text, {})) + c.after;
    const DecodeOutcome reference = decode_bit_by_bit(file);
    ASSERT_EQ(reference.code, 0) << c.name;
    ASSERT_TRUE(reference.output == with_crlf(c.text)) << c.name;
    for (unsigned threads : counts) {
      const std::string label = c.name + ", " + std::to_string(threads) + " threads";
      DecodeOutcome got;
      const PartsSeen seen = parts_during([&] { got = decode_threaded(file, threads); });
      expect_same(got, reference, label);
      // Below part_count * part_output bytes: no part ran here before.
      EXPECT_GT(seen.runs, 1u) << label;
      if (threads > 1) {
        EXPECT_GT(seen.grouped_runs, 0u) << label;
      }
      if (c.rooms_filled) {
        EXPECT_GT(seen.all_dropped(), 0u) << label;
      }
    }
  }
}

// --- The first block ---

// With several threads the main tables are built first, a share on each,
// so that the first block runs in groups too: a stream of one block does,
// with the outcome of the bit-by-bit decoder.
TEST(FirstBlock, InGroupsOnceTheMainTablesAreBuilt) {
  const std::string stream = huffman_encoder::encode(english_text(500000, 81), {});
  const std::string file = tolvex_test::with_count(stream, 0);
  ASSERT_LT(file.size(), block_size);
  const DecodeOutcome reference = decode_bit_by_bit(file);
  ASSERT_EQ(reference.code, tolvex::unexpected_end);
  for (unsigned threads : thread_counts()) {
    const std::string label = std::to_string(threads) + " threads";
    DecodeOutcome got;
    const PartsSeen seen = parts_during([&] { got = decode_threaded(file, threads); });
    expect_same(got, reference, label);
    EXPECT_EQ(seen.grouped_runs, seen.runs) << label;
    EXPECT_GT(seen.grouped_runs, 0u) << label;
  }
}

// --- The schedule's guarantees, by counts alone ---

// Codes of one length k: every guess after the first round starts on a code
// boundary (the divisor learned from the exact chain), so at most the first
// round drops a part, and only where the trees' own divisor is not k (3
// bits: the first tree lacks bytes, so its escape to 8 literal bits counts);
// every other grouped round meets all its later parts. The same counters on
// a second run: nothing but the input decides.
TEST(Schedule, CodesOfOneLengthAreMetWithTwoFourAndEightThreads) {
  for (unsigned depth : {3u, 9u, 10u, 11u, 12u, 13u}) {
    const ShapeStream shape =
        shape_stream(Shape::complete_tree, 3 * block_size * 8 / depth * 4, depth, 100 + depth);
    const std::string file = tolvex_test::file_bytes(shape.stream);
    for (unsigned threads : {2u, 4u, 8u}) {
      const std::string label =
          std::to_string(depth) + " bits, " + std::to_string(threads) + " threads";
      DecodeOutcome got;
      const PartsSeen seen = parts_during([&] { got = decode_threaded(file, threads); });
      EXPECT_EQ(got.code, 0) << label;
      EXPECT_TRUE(got.output == with_crlf(shape.text)) << label;
      ASSERT_GT(seen.grouped_runs, 2u) << label;
      EXPECT_EQ(seen.groups, groups_of(threads)) << label;
      EXPECT_LE(seen.all_dropped(), depth == 3 ? 1u : 0u) << label << ": " << seen;
      // Each round that dropped none met all its 2 * part_count - 1 later
      // parts or more.
      EXPECT_GE(seen.met, (seen.grouped_runs - seen.all_dropped()) * (2 * tolvex::part_count - 1))
          << label << ": " << seen;
      EXPECT_EQ(seen.back_offs, seen.all_dropped()) << label << ": " << seen;
      DecodeOutcome again;
      EXPECT_EQ(parts_during([&] { again = decode_threaded(file, threads); }), seen) << label;
      EXPECT_EQ(again, got) << label;
    }
  }
}

// Every byte a literal of 8 bits, except that after byte 255 it costs 9, and
// no byte off the true boundaries reads as 255 (as in GroupedPartNeverMet).
// The stream has three stretches: clean blocks, then blocks with a 255 every
// 3001 bytes, then clean blocks again. In the middle stretch a guess stands
// off the true codes by the shifts before it (modulo 8), and lines up only
// once it has passed as many more: a part is met, if at all, thousands of
// bytes in, never on time. So speculation backs off for 1, 2, 4, ...
// blocks; in the last stretch the first round after the back-off meets its
// parts at once, and the back-off ends. On one group (one thread) as on
// several, and the same counters on a second run.
TEST(Schedule, BackOffWhileNoPartIsMetAndBackOnceTheyAre) {
  tolvex_test::BitStream bits;
  bits.bits("1").repeat("1", 255).bits("0 1 1").byte('Z');
  std::string text;
  std::mt19937 random(110);
  auto add = [&](std::size_t count, bool shifts) {
    for (std::size_t k = 0; k < count; ++k) {
      if (shifts && k % 3001 == 1500) {
        bits.byte(255).bits("0");  // the next literal's escape
        text.push_back(static_cast<char>(255));
      }
      const unsigned byte = (random() % 64) << 1;
      bits.byte(byte);
      text.push_back(static_cast<char>(byte));
    }
  };
  add(2 * block_size, false);
  add(12 * block_size, true);
  add(14 * block_size, false);
  const std::string file = tolvex_test::file_bytes(
      tolvex_test::header(0, static_cast<std::uint32_t>(text.size())) + bits.bytes());
  for (unsigned threads : {1u, 2u, 4u}) {
    const std::string label = std::to_string(threads) + " threads";
    DecodeOutcome got;
    const PartsSeen seen = parts_during([&] { got = decode_threaded(file, threads); });
    EXPECT_EQ(got.code, 0) << label;
    EXPECT_TRUE(got.output == with_crlf(text)) << label;
    // The middle stretch's rounds: blocks 1, 3, 6 and 11 of it, each after
    // a back-off twice the one before; the last back-off (8 blocks) ends in
    // the clean stretch, whose next round is on time.
    EXPECT_EQ(seen.back_offs, 4u) << label << ": " << seen;
    EXPECT_EQ(seen.quiet_blocks, 1u + 2 + 4 + 8) << label << ": " << seen;
    EXPECT_EQ(seen.resumed, 1u) << label << ": " << seen;
    DecodeOutcome again;
    EXPECT_EQ(parts_during([&] { again = decode_threaded(file, threads); }), seen) << label;
    EXPECT_EQ(again, got) << label;
  }
}

// --- Files cut short around the blocks decoded in groups ---

// Every length in windows around the edges of the second block and around
// each length at which one more group fits in it, and a stride over the
// block between, where the first block's groups read it ahead;
// thinner under ThreadSanitizer. (Each cut costs a bit-by-bit run over the
// whole prefix.)
#if defined(TOLVEX_UNDER_TSAN)
constexpr std::size_t cut_window = 4;
constexpr std::size_t cut_stride = 16381;
#else
constexpr std::size_t cut_window = 12;
constexpr std::size_t cut_stride = 6007;
#endif

std::vector<std::size_t> cut_lengths(std::size_t file_size) {
  std::vector<std::size_t> centres = {block_size, 2 * block_size};
  for (std::size_t groups : {std::size_t{1}, std::size_t{2}, std::size_t{3}, block_groups})
    centres.push_back(block_size + tolvex::part_settings.parts_input +
                      (groups - 1) * tolvex::part_settings.group_input);
  std::vector<std::size_t> lengths;
  for (std::size_t centre : centres)
    for (std::size_t length = centre - cut_window; length <= centre + cut_window; ++length)
      lengths.push_back(length);
  for (std::size_t length = block_size; length < 2 * block_size; length += cut_stride)
    lengths.push_back(length);
  std::sort(lengths.begin(), lengths.end());
  lengths.erase(std::unique(lengths.begin(), lengths.end()), lengths.end());
  EXPECT_LT(lengths.back(), file_size);
  return lengths;
}

class GroupedPartsCut : public testing::TestWithParam<Corpus> {};

// Count 0, so that each block may run in all its groups: wherever the input
// ends (the block read ahead beside the groups holding its end, or nothing),
// the same bytes before it, error 4 at the same bit and the same bits left
// unread as the bit-by-bit decoder.
TEST_P(GroupedPartsCut, SameAsBitByBitAtEveryLength) {
  const std::string file = tolvex_test::with_count(GetParam().make().stream, 0);
  std::vector<unsigned> counts = {2, 3, static_cast<unsigned>(block_groups)};
#if defined(TOLVEX_UNDER_TSAN)
  counts = {2, static_cast<unsigned>(block_groups)};
#endif
  // Where the second block holds input enough for two groups (with room
  // for the CRs of CR LF pairs and the bytes read bit by bit), its cuts must
  // run in groups.
  const std::size_t grouped_from =
      block_size + tolvex::part_settings.parts_input + tolvex::part_settings.group_input + 1024;
  for (std::size_t length : cut_lengths(file.size())) {
    const std::string cut = file.substr(0, length);
    const DecodeOutcome reference = decode_bit_by_bit(cut);
    ASSERT_EQ(reference.code, tolvex::unexpected_end) << "cut at " << length;
    for (unsigned threads : counts) {
      const std::string label =
          "cut at " + std::to_string(length) + ", " + std::to_string(threads) + " threads";
      DecodeOutcome got;
      const PartsSeen seen = parts_during([&] { got = decode_threaded(cut, threads); });
      expect_same(got, reference, label);
      if (length >= grouped_from) {
        EXPECT_GT(seen.grouped_runs, 0u) << label;
        EXPECT_GT(seen.read_ahead_runs, 0u) << label;
      }
    }
    if (HasFailure()) break;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, GroupedPartsCut,
    testing::Values(Corpus{"english", [] { return encoded(english_text(1600 * 1024, 91)); }},
                    Corpus{"codes_of_11_bits",
                           [] { return shape_stream(Shape::complete_tree, 600 * 1024, 11, 92); }}),
    [](const testing::TestParamInfo<Corpus>& row) { return row.param.name; });

// --- The built program, its threads capped or not ---

// A text large enough that, read from a file, the program decodes blocks in
// all the groups a block allows: more than block_groups groups' output is
// still to go after the first few blocks.
struct LargeFile {
  std::string text;  // as written, CR LF
  std::string file;  // compressed
};

const LargeFile& large_file() {
  static const LargeFile made = [] {
    const std::string text = english_text(20 << 20, 95);
    return LargeFile{with_crlf(text), tolvex_test::file_bytes(huffman_encoder::encode(text, {}))};
  }();
  return made;
}

// TOLVEX_THREADS for each run: one thread, the reference, then two, three
// and unset (every usable core).
constexpr unsigned program_threads[] = {1, 2, 3, 0};

std::string threads_label(unsigned threads) {
  return threads == 0 ? "TOLVEX_THREADS unset" : "TOLVEX_THREADS=" + std::to_string(threads);
}

const std::string too_large = tolvex_test::error_8("out: File too large");
const std::string device_full = tolvex_test::error_8("/dev/full: No space left on device");

// A write that fails after blocks were decoded in groups (the limit past the
// output of the file's first fifth, which in process runs blocks in groups
// with every thread count that the program will have), at a writer block's
// edge, in the last bytes, and on a full device: the bytes on disk, the
// message and the status of every thread count are those of one thread.
TEST(ProgramWithThreads, WriteFailureMidRunAsWithOneThread) {
  const LargeFile& large = large_file();
  const std::string head = large.file.substr(0, large.file.size() / 5);
  ::unsetenv("TOLVEX_THREADS");
  std::size_t head_output = 0;
  for (unsigned threads : program_threads) {
    const unsigned used = threads == 0 ? text_streams::usable_threads() : threads;
    if (used < 2) continue;
    DecodeOutcome got;
    const PartsSeen seen = parts_during([&] { got = decode_threaded(head, used); });
    ASSERT_GT(seen.grouped_runs, 0u) << threads_label(threads);
    ASSERT_EQ(got.code, tolvex::unexpected_end);
    ASSERT_TRUE(large.text.starts_with(got.output.substr(0, got.output.size() - 8)));
    head_output = got.output.size();
  }
  ASSERT_GT(head_output, 0u);
  constexpr std::size_t writer_block = text_streams::TextWriter::block_size;
  const std::size_t after_groups = head_output / tolvex_test::limit_unit + 3;
  const std::size_t at_block_edge =
      (head_output / writer_block + 2) * writer_block / tolvex_test::limit_unit;
  const std::size_t last_bytes = large.text.size() / tolvex_test::limit_unit - 1;
  struct Case {
    std::string name;
    std::string script;
    std::size_t kept;  // bytes on disk
    std::string err;
  };
  const std::vector<Case> cases = {
      {"limit_after_blocks_in_groups", tolvex_test::limited(after_groups, "out", "in"),
       after_groups * tolvex_test::limit_unit, too_large},
      {"limit_at_a_writer_block_edge", tolvex_test::limited(at_block_edge, "out", "in"),
       at_block_edge * tolvex_test::limit_unit, too_large},
      {"limit_in_the_last_bytes", tolvex_test::limited(last_bytes, "out", "in"),
       last_bytes * tolvex_test::limit_unit, too_large},
      {"full_device", "exec \"$0\" in /dev/full", 0, device_full},
  };
  for (const Case& row : cases) {
    tolvex_test::ScriptOutcome one_thread;
    for (unsigned threads : program_threads) {
      const std::string label = row.name + ", " + threads_label(threads);
      test_support::ScratchDirectory directory;
      test_support::write_file(directory / "in", large.file);
      const tolvex_test::ScriptOutcome got =
          tolvex_test::run_script(directory, row.script, threads, "", false);
      if (threads == 1) {
        one_thread = got;
        EXPECT_EQ(got.status, 248) << label;
        EXPECT_EQ(got.err, row.err) << label;
        EXPECT_EQ(got.output.size(), row.kept) << label;
        EXPECT_TRUE(got.output == large.text.substr(0, row.kept)) << label;
      }
      EXPECT_EQ(got.status, one_thread.status) << label;
      EXPECT_EQ(got.err, one_thread.err) << label;
      EXPECT_EQ(got.output.size(), one_thread.output.size()) << label;
      EXPECT_TRUE(got.output == one_thread.output) << label;
    }
  }
}

// Standard input a regular file with more after the compressed stream: the
// threads read the blocks that decoding needs as they come, one ahead, and
// no further, so the file offset that a later reader of the same
// descriptor starts from is the same for every thread count; and the
// reading ahead must really have run (in process, on the same file).
TEST(ProgramWithThreads, ReadsOfARegularFileAsWithOneThread) {
  const LargeFile& large = large_file();
  const std::string file = large.file + std::string(3 * block_size, 'x');
  for (unsigned threads : {2u, 3u}) {
    DecodeOutcome got;
    const PartsSeen seen = parts_during([&] { got = decode_threaded(file, threads); });
    const std::string label = std::to_string(threads) + " threads";
    EXPECT_EQ(got.code, 0) << label;
    EXPECT_TRUE(got.output == large.text) << label;
    EXPECT_GT(seen.read_ahead_runs, 0u) << label;
  }
  std::string one_thread_rest;
  for (unsigned threads : program_threads) {
    test_support::ScratchDirectory directory;
    test_support::write_file(directory / "in", file);
    const tolvex_test::ScriptOutcome got = tolvex_test::run_script(
        directory, "{ \"$0\" >out; status=$?; wc -c >rest; exit $status; } <in", threads, "",
        false);
    EXPECT_EQ(got.status, 0) << threads_label(threads);
    EXPECT_TRUE(got.output == large.text) << threads_label(threads);
    const std::string rest = test_support::read_file(directory / "rest");
    if (threads == 1) {
      one_thread_rest = rest;
      // One thread reads up to the end of the block where the stream ends.
      const std::size_t read = (large.file.size() + block_size - 1) / block_size * block_size;
      EXPECT_EQ(rest, std::to_string(file.size() - read) + "\n");
    }
    EXPECT_EQ(rest, one_thread_rest) << threads_label(threads);
  }
}

// The whole large file in a pipe that stays open (widened, so that reads
// can take whole blocks while the pipe keeps up): the program must end at
// its count with every byte, rather than wait for input it does not need.
TEST(ProgramWithThreads, WholeLargeFileThroughAnOpenPipeEndsAtItsCount) {
  const LargeFile& large = large_file();
  for (unsigned threads : program_threads) {
    test_support::ScratchDirectory directory;
    const tolvex_test::ScriptOutcome got = tolvex_test::run_script(
        directory, "exec \"$0\" >out", threads, large.file, true, "out", 1 << 20);
    EXPECT_EQ(got.status, 0) << threads_label(threads);
    EXPECT_EQ(got.err, "") << threads_label(threads);
    EXPECT_TRUE(got.output == large.text) << threads_label(threads);
  }
}

}  // namespace
