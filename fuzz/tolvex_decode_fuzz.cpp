// Differential target: the whole tolvex run (arguments, header, password
// check, node store, 257 code trees, decoding, output) against a plain
// reference decoder written from the format. The exit status, the message on
// standard error and every byte of the output file must agree.
//
// Input: byte 0 chooses the command line (bits 0-1: input only; input and
// output; input, output and a password; or no arguments, standard input and
// standard output; bits 2-4: which password; bits 5-6: the threads that
// decode, 4, 1, 2 or 3, through TOLVEX_THREADS); the rest is the compressed
// file. Without arguments the file comes through a packet socket, one piece
// per system read: then a piece count (mod 16) and two bytes per piece length
// (mod 4096) come first, so the fuzzer chooses where the decoder's buffered
// input ends. No output cap is needed: every decoded byte takes at
// least one bit of input (a tree whose root is a leaf is the escape alone, and
// the first tree's escape is followed by 8 bits), so an input of N bytes
// decodes at most 8 N bytes, and a count of 0 (2^32) ends at the input's end.
//
// The target runs the decoder's own schedule with its thresholds set small:
// blocks of 256 bytes or more are cut into guessed parts of at most
// 1 KiB of output, one group of four parts per 256 bytes and thread, and the
// table pool holds 288 tables, so these inputs reach the parts path, its
// threads and a full pool; at exit the target reports how often the parts
// ran (in several groups), how many later parts were met and dropped, and
// the back-offs.

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "guessed_parts.h"
#include "reference_decoder.h"
#include "tolvex.h"

namespace {

using namespace reference_decoder;

using fuzz::scratch;
using fuzz::with_crlf;
using fuzz::write_whole;

// A socket whose reads each return one piece of bytes (empty pieces left
// out, since an empty read is the end), then the end.
int piece_socket(std::string_view bytes, const std::vector<std::size_t>& lengths) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0)
    fuzz::finding("socketpair");
  auto send = [&](std::string_view piece) {
    if (!piece.empty() &&
        ::send(fds[1], piece.data(), piece.size(), 0) != static_cast<ssize_t>(piece.size()))
      fuzz::finding("send");
  };
  for (std::size_t length : lengths) {
    std::string_view piece = bytes.substr(0, length);
    bytes.remove_prefix(piece.size());
    send(piece);
  }
  send(bytes);
  ::close(fds[1]);
  return fds[0];
}

// Puts fd in place of standard input while it lives.
class StandardInput {
 public:
  explicit StandardInput(int fd) : saved_(::fcntl(0, F_DUPFD_CLOEXEC, 10)) {
    if (saved_ < 0 || ::dup2(fd, 0) < 0) fuzz::finding("cannot replace standard input");
    ::close(fd);
  }
  ~StandardInput() {
    ::dup2(saved_, 0);
    ::close(saved_);
  }
  StandardInput(const StandardInput&) = delete;
  StandardInput& operator=(const StandardInput&) = delete;

 private:
  int saved_;
};

void report_parts_coverage() {
  const tolvex::PartsCoverage& seen = tolvex::parts_coverage;
  std::uint64_t met = 0, dropped = 0;
  for (std::size_t p = 0; p < tolvex::max_parts; ++p) {
    met += seen.met[p];
    dropped += seen.dropped[p];
  }
  std::fprintf(stderr,
               "tolvex parts: %llu rounds, %llu of them on several threads (%llu reading "
               "ahead), %llu later parts met, %llu dropped; %llu back-offs, %llu blocks on one "
               "chain for them, %llu ended; %llu pieces written from where they lay, %llu blocks "
               "gathered\n",
               static_cast<unsigned long long>(seen.runs),
               static_cast<unsigned long long>(seen.grouped_runs),
               static_cast<unsigned long long>(seen.beside_runs),
               static_cast<unsigned long long>(met), static_cast<unsigned long long>(dropped),
               static_cast<unsigned long long>(seen.back_offs),
               static_cast<unsigned long long>(seen.quiet_blocks),
               static_cast<unsigned long long>(seen.resumed),
               static_cast<unsigned long long>(tolvex::output_coverage.pieces),
               static_cast<unsigned long long>(tolvex::output_coverage.gathered));
}

// Small thresholds, set once before the first input.
bool set_small_schedule() {
  tolvex::PartSettings& settings = tolvex::part_settings;
  settings.parts_input = 256;
  settings.group_input = 256;
  settings.part_output = 1024;
  settings.checkpoint_capacity = 1024 + 4;
  settings.min_checkpoint_spacing = 8;
  settings.table_pool = 256 + 32;
  settings.longest_back_off = 4;
  return std::atexit(report_parts_coverage) == 0;
}

const char* const passwords[8] = {"",   "pw",  "secret",   "a",
                                  "PW", "pw!", "\x01\x80", "longer password"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool reporting = set_small_schedule();
  (void)reporting;
  fuzz::FuzzInput input(data, size);
  unsigned flags = input.byte();
  const int arguments = (flags & 3) == 3 ? 0 : 1 + static_cast<int>(flags & 3);
  std::vector<std::size_t> lengths;
  if (arguments == 0) {
    lengths.resize(input.byte() % 16);
    for (std::size_t& length : lengths) length = input.word() % 4096;
  }
  std::string_view raw = input.rest();
  const std::string in_path = scratch() + "/in.bin";
  const std::string out_path = scratch() + "/out.txt";
  write_whole(in_path, raw);
  ::unlink(out_path.c_str());

  const char* password = arguments == 3 ? passwords[(flags >> 2) & 7] : nullptr;
  static const char* const thread_caps[4] = {"4", "1", "2", "3"};
  ::setenv("TOLVEX_THREADS", thread_caps[(flags >> 5) & 3], 1);
  std::vector<std::string> words = {"tolvex", in_path, out_path, password ? password : ""};
  std::vector<char*> argv;
  for (int k = 0; k <= arguments; ++k) argv.push_back(words[static_cast<std::size_t>(k)].data());
  argv.push_back(nullptr);

  ModelResult expected = model_run(raw, password);
  int status;
  std::string error_text;
  std::string output_text;
  {
    fuzz::CapturedOutput error(2);
    fuzz::CapturedOutput output(1);
    std::optional<StandardInput> socket_input;
    if (arguments == 0) socket_input.emplace(piece_socket(raw, lengths));
    status = tolvex::run_tolvex(arguments + 1, argv.data());
    error_text = error.text();
    output_text = output.text();
  }
  if (arguments <= 1) {
    fuzz::check_equal(output_text, with_crlf(expected.output),
                      "standard output differs from the model");
  } else {
    fuzz::check(output_text.empty(), "standard output used with an output file", output_text);
    std::string file = fuzz::read_whole(out_path).value_or("(missing)");
    fuzz::check_equal(file, with_crlf(expected.output), "output file differs from the model");
  }
  fuzz::check(status == expected.status, "exit status differs from the model",
              std::to_string(status));
  fuzz::check_equal(error_text, with_crlf(expected.message), "message differs from the model");
  return 0;
}
