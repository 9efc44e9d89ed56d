// huffman_encoder [options] INPUT OUTPUT: writes the compressed file that
// tolvex expands back to INPUT, for tests and benchmarks.

#include <fcntl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "dos_files.h"
#include "huffman_encoder.h"
#include "text_reader.h"
#include "text_writer.h"

namespace {

constexpr const char* usage_text =
    "usage: huffman_encoder [options] INPUT OUTPUT   (- for a standard stream)\n"
    "  --password TEXT       write a password field (type byte 3)\n"
    "  --type N              type byte of a file without password (default 0, not 3)\n"
    "  --first-symbols N     bytes the first tree holds (0..256); the rest go as literals\n"
    "  --context-symbols N   bytes each context tree holds (0..256); the rest escape\n"
    "  --max-nodes N         internal nodes over all trees (256..65000, default 65000)\n";

// Hands back the exit status, so main can report and leave in one return statement and its local
// objects are still destroyed.
int fail(const std::string& message) {
  std::fprintf(stderr, "huffman_encoder: %s\n", message.c_str());
  return 2;
}

// strtoul stops at the first character it cannot use, so "12x" leaves end at the x and is
// rejected. Empty text needs its own test: end would equal text, point at the terminator and pass
// as 0. A value too big for unsigned long comes back as ULONG_MAX, above the limits used here. The
// exception carries the rejected text, which main prints.
unsigned long number(const char* text, unsigned long limit) {
  char* end = nullptr;
  unsigned long value = std::strtoul(text, &end, 10);
  if (*text == '\0' || *end != '\0' || value > limit) throw std::invalid_argument(text);
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  huffman_encoder::EncoderOptions options;
  int arg = 1;
  try {
    // Options must come before the file names. A lone "-" does not match the two dashes, so it
    // ends the loop and stays a file name.
    for (; arg < argc && std::strncmp(argv[arg], "--", 2) == 0; ++arg) {
      std::string name = argv[arg];
      // Every option takes a value, so this check comes before the name is looked at and keeps the
      // increment below within argv.
      if (arg + 1 >= argc) return fail("missing value for " + name);
      const char* value = argv[++arg];
      if (name == "--password") options.password = value;
      else if (name == "--type") options.type_byte = static_cast<unsigned>(number(value, 255));
      else if (name == "--first-symbols") options.first_symbols = static_cast<unsigned>(number(value, 256));
      else if (name == "--context-symbols") options.context_symbols = static_cast<unsigned>(number(value, 256));
      else if (name == "--max-nodes") options.max_nodes = number(value, 65000);
      else return fail("unknown option " + name + "\n" + usage_text);
    }
  } catch (const std::invalid_argument& error) {
    return fail(std::string("bad number ") + error.what());
  }
  if (argc - arg != 2) return fail(usage_text);
  const char* input_name = argv[arg];
  const char* output_name = argv[arg + 1];

  // The text as tolvex's output reads back: CR LF is one LF.
  text_streams::FileDescriptor input_fd;
  if (std::strcmp(input_name, "-") != 0) {
    input_fd = text_streams::open_for_reading(input_name);
    if (!input_fd) return fail(std::string("cannot open ") + input_name + ": " + std::strerror(errno));
  }
  std::string text;
  {
    // An empty input_fd means that "-" was given. The condition is evaluated before the move in
    // the chosen branch.
    text_streams::TextReader reader = input_fd
        ? text_streams::TextReader(std::move(input_fd), text_streams::ReadRule::crlf_only)
        : text_streams::TextReader(text_streams::BorrowedDescriptor{0}, text_streams::ReadRule::crlf_only);
    char block[1 << 16];
    // A count of 0 ends the loop on a read error as well as at the end of input; failed() tells
    // them apart.
    for (std::size_t count; (count = reader.read(block, sizeof block)) != 0;) text.append(block, count);
    if (reader.failed()) return fail(std::string("cannot read ") + input_name);
  }

  std::string stream;
  try {
    // Encoding finishes before the output is opened with truncate, so a rejected text, such as an
    // empty one, leaves an existing output file as it was.
    stream = huffman_encoder::encode(text, options);
  } catch (const std::invalid_argument& error) {
    return fail(error.what());
  }

  // Every LF of the stream goes out as CR LF, so that tolvex, reading CR LF as
  // LF, sees the stream exactly (a CR before such an LF stays a CR: CR CR LF
  // reads back as CR LF).
  text_streams::FileDescriptor output_fd;
  if (std::strcmp(output_name, "-") != 0) {
    output_fd = text_streams::open_for_writing(output_name, text_streams::WriteMode::truncate);
    if (!output_fd) return fail(std::string("cannot create ") + output_name + ": " + std::strerror(errno));
  }
  text_streams::TextWriter writer = output_fd ? text_streams::TextWriter(std::move(output_fd))
                                              : text_streams::TextWriter(text_streams::BorrowedDescriptor{1});
  // The stream goes in with bare LFs; passing it through file_bytes first would add a second CR.
  writer.write(stream);
  if (!writer.close()) return fail(std::string("cannot write ") + output_name);
  return 0;
}
