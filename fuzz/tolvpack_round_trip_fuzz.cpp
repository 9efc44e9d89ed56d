// Round-trip target: any text through tolvpack, then the compressed file
// through the plain reference decoder, must give the text back (as tolvpack
// reads it: CR LF as LF) with exit status 0.
//
// Input: byte 0 chooses the encoder. Bits 0-1: 0 or 1 the whole tolvpack run
// on files (with a password from a table when bit 2 is set), 2 the library
// with the smallest-file choice, 3 the library with every seen byte held, the
// first tree and each context tree capped by the next two bytes and the trees'
// inner nodes by the next two (256 + word % 1024). The rest is the text.
// An empty text must be refused: the program with error 11 and no output
// file, the library by an exception.

#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "front_end.h"
#include "fuzz_support.h"
#include "huffman_encoder.h"
#include "reference_decoder.h"

namespace {

const char* const passwords[4] = {"", "X", "P\xb0", "pass word"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput input(data, size);
  unsigned flags = input.byte();
  unsigned mode = flags & 3;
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
