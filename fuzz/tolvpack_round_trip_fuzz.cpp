// Round-trip target: any text through tolvpack, then the compressed file
// through the plain reference decoder, must give the text back (as tolvpack
// reads it: CR LF as LF) with exit status 0.
//
// Input: byte 0 chooses the encoder. Bits 0-1: 0 or 1 the whole tolvpack run
// on files (with a password from a table when bit 2 is set), 2 the library
// with the smallest-file choice, 3 the library with every seen byte held, the
// first tree and each context tree capped by the next two bytes and the trees'
// inner nodes by the next two (256 + word % 1024). In mode 2, bit 2 set
// counts and codes in parts instead, on 1 + bits 3-4 threads, with parts of
// 2 + the next byte bytes (larger when that would make more than 64 parts,
// whose hand-overs between threads would slow the input down), read from
// the input as a file (CR LF rule) when bit 5 is set, else from the text in
// memory, and handed over in the file's form (every LF as CR LF) when bit 6
// is set, else as the stream: the counts and the output must be the single
// pass's, byte for byte, and must decode to the text. The rest is the text.
// An empty text must be refused: the program with error 11 and no output
// file, the library by an exception.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "front_end.h"
#include "fuzz_support.h"
#include "huffman_encoder.h"
#include "parallel_passes.h"
#include "reference_decoder.h"
#include "symbol_counts.h"
#include "text_coding.h"
#include "tree_serialisation.h"
#include "work_pool.h"

namespace {

const char* const passwords[4] = {"", "X", "P\xb0", "pass word"};

// A pool of threads threads (1..4), kept for the later inputs.
text_streams::WorkPool& pool_of(unsigned threads) {
  static std::unique_ptr<text_streams::WorkPool> pools[5];
  if (!pools[threads]) pools[threads] = std::make_unique<text_streams::WorkPool>(threads);
  return *pools[threads];
}

// The stream of text from one plan: the single pass, or the passes in parts
// on threads threads (whose counts must be the single pass's, so that one
// plan serves both and each input builds its trees once); in the file's
// form when file_form is set.
std::string stream_of(const huffman_encoder::CodePlan& plan, std::string_view text,
                      const huffman_encoder::PartedText* parted, unsigned threads, bool file_form) {
  std::string stream;
  huffman_encoder::BitWriter out([&](std::string_view block) {
    stream.append(file_form ? huffman_encoder::file_bytes(block) : std::string(block));
    return true;
  });
  huffman_encoder::write_header(out, text.size(), 0, std::nullopt);
  huffman_encoder::serialise_trees(plan, out);
  if (parted == nullptr) {
    huffman_encoder::CodingPosition position;
    huffman_encoder::code_bytes(plan, out, position,
                                reinterpret_cast<const unsigned char*>(text.data()), text.size());
  } else {
    huffman_encoder::StreamSink sink{[&](iovec* pieces, std::size_t count) {
                                       for (std::size_t k = 0; k < count; ++k)
                                         stream.append(static_cast<char*>(pieces[k].iov_base),
                                                       pieces[k].iov_len);
                                       return true;
                                     },
                                     file_form};
    huffman_encoder::PassResult coded =
        huffman_encoder::code_parts(pool_of(threads), *parted, plan, text.size(), out, sink);
    fuzz::check(coded.outcome == huffman_encoder::PassResult::done, "coding in parts failed");
  }
  out.finish();
  return stream;
}

// The passes in parts against the single pass on one text.
void compare_parts(std::string_view raw, const std::string& text, bool as_file, bool file_form,
                   unsigned threads, unsigned part_size) {
  huffman_encoder::PartedText parted;
  parted.part_size = std::max<std::size_t>(part_size, raw.size() / 64 + 1);
  int fd = -1;
  if (as_file) {
    const std::string path = fuzz::scratch() + "/in.txt";
    fuzz::write_whole(path, raw);
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    fuzz::check(fd >= 0, "the input file cannot be opened");
    parted.fd = fd;
    parted.size = raw.size();
    parted.crlf_rule = true;
  } else {
    parted.memory = text.data();
    parted.size = text.size();
  }
  auto single = std::make_unique<huffman_encoder::SymbolCounts>();
  auto parts = std::make_unique<huffman_encoder::SymbolCounts>();
  huffman_encoder::count_bytes(*single, reinterpret_cast<const unsigned char*>(text.data()),
                               text.size());
  huffman_encoder::PassResult counted =
      huffman_encoder::count_parts(pool_of(threads), parted, *parts);
  fuzz::check(counted.outcome == huffman_encoder::PassResult::done, "counting in parts failed");
  fuzz::check(parts->length == single->length && parts->first_byte == single->first_byte &&
                  parts->pairs == single->pairs,
              "the counts in parts differ from the single pass's");
  const huffman_encoder::CodePlan plan = huffman_encoder::build_code_plan(*single, {});
  const std::string expected = stream_of(plan, text, nullptr, threads, file_form);
  const std::string got = stream_of(plan, text, &parted, threads, file_form);
  if (fd >= 0) ::close(fd);
  fuzz::check_equal(got, expected, "the output in parts differs from the single pass's");
  reference_decoder::ModelResult decoded =
      reference_decoder::model_run(file_form ? got : huffman_encoder::file_bytes(got), nullptr);
  fuzz::check(decoded.status == 0, "the reference decoder failed on the stream in parts",
              decoded.message);
  fuzz::check_equal(decoded.output, text, "the stream in parts decodes to another text");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput input(data, size);
  unsigned flags = input.byte();
  unsigned mode = flags & 3;
  const bool in_parts = mode == 2 && (flags & 4);
  const unsigned part_size = in_parts ? 2 + input.byte() : 0;
  huffman_encoder::EncoderOptions options;
  if (mode == 3) {
    options.choice = huffman_encoder::EscapeChoice::every_seen;
    options.first_symbols = input.byte();
    options.context_symbols = input.byte();
    options.max_nodes = 256 + input.word() % 1024;
  }
  const std::string_view raw = input.rest();
  const std::string text = fuzz::without_crlf(raw);  // as tolvpack reads a file
  const char* password = mode <= 1 && (flags & 4) ? passwords[(flags >> 3) & 3] : nullptr;
  if (in_parts) {
    if (text.empty()) return 0;
    compare_parts(raw, text, (flags & 32) != 0, (flags & 64) != 0, 1 + ((flags >> 3) & 3),
                  part_size);
    return 0;
  }

  std::string file;
  if (mode <= 1) {
    const std::string in_path = fuzz::scratch() + "/in.txt";
    const std::string out_path = fuzz::scratch() + "/out.huf";
    fuzz::write_whole(in_path, raw);
    ::unlink(out_path.c_str());
    std::vector<std::string> words = {"tolvpack", in_path, out_path, password ? password : ""};
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    int status;
    std::string error_text;
    {
      fuzz::CapturedOutput error(2);
      status = tolvpack::run_tolvpack(password ? 4 : 3, argv.data());
      error_text = error.text();
    }
    if (text.empty()) {
      fuzz::check(status == 245, "an empty text is not refused", std::to_string(status));
      fuzz::check(::access(out_path.c_str(), F_OK) != 0, "an output file is left after a refusal");
      return 0;
    }
    fuzz::check(status == 0, "tolvpack failed", error_text);
    fuzz::check(error_text.empty(), "tolvpack wrote a message", error_text);
    file = fuzz::read_whole(out_path).value_or("(missing)");
  } else {
    try {
      file = huffman_encoder::file_bytes(huffman_encoder::encode(text, options));
    } catch (const std::invalid_argument&) {
      fuzz::check(text.empty(), "a text was refused");
      return 0;
    }
    fuzz::check(!text.empty(), "an empty text was coded");
  }

  reference_decoder::ModelResult decoded = reference_decoder::model_run(file, password);
  fuzz::check(decoded.status == 0, "the reference decoder failed", decoded.message);
  fuzz::check_equal(decoded.output, text, "the decoded text differs");
  return 0;
}
