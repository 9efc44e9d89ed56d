#include "front_end.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string_view>

#include "bit_writer.h"
#include "code_construction.h"
#include "dos_files.h"
#include "huffman_encoder.h"
#include "parallel_passes.h"
#include "process_setup.h"
#include "symbol_counts.h"
#include "text_coding.h"
#include "text_reader.h"
#include "text_writer.h"
#include "thread_count.h"
#include "tree_serialisation.h"
#include "work_pool.h"

namespace tolvpack {

namespace {

using namespace huffman_encoder;
using text_streams::BorrowedDescriptor;
using text_streams::FileDescriptor;
using text_streams::ReadRule;
using text_streams::TextReader;
using text_streams::TextWriter;

using huffman_errors::standard_input_name;
using huffman_errors::standard_output_name;
// Standard input is read twice; up to this much of its text is kept in
// memory, the rest goes to an unnamed temporary file.
constexpr std::size_t spool_memory_bound = 4 * 1024 * 1024;
// Where the temporary file for standard input goes: $TMPDIR, else this.
constexpr const char* default_spool_directory = "/tmp";
// A spooled text too short to count in parts is counted in memory.
static_assert(huffman_encoder::min_parted_size <= spool_memory_bound);

// The temporary output's name, for the signal handler that removes it; its
// first byte is written last and cleared first, so that the handler sees the
// whole name or none.
char temporary_output_name[4096] = "";

// Every signal that would end the run removes the temporary output first.
extern "C" void remove_temporary_output(int signal_number) {
  if (temporary_output_name[0] != '\0') ::unlink(temporary_output_name);
  text_streams::end_as_signal(signal_number);
}

void record_temporary_output(const std::string& name) {
  std::memcpy(temporary_output_name + 1, name.c_str() + 1, name.size());
  std::atomic_signal_fence(std::memory_order_seq_cst);
  temporary_output_name[0] = name[0];
}

void forget_temporary_output() {
  temporary_output_name[0] = '\0';
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

std::string spool_directory() {
  const char* directory = std::getenv("TMPDIR");
  return directory != nullptr && directory[0] != '\0' ? directory : default_spool_directory;
}

// The text of standard input kept for its second reading: in memory up to
// spool_memory_bound, then in an unnamed temporary file (removed by the
// system whichever way the run ends).
class Spool {
 public:
  Spool() : directory_(spool_directory()) {}
  ~Spool() {
    if (fd_ >= 0) ::close(fd_);
  }
  void write(std::string_view text) {
    if (fd_ < 0 && memory_.size() + text.size() <= spool_memory_bound) {
      memory_.append(text);
      return;
    }
    if (fd_ < 0) open_file();
    write_all(text);
  }
  // The text kept, for reading in parts: in memory, or in the file (fd()).
  std::string_view memory() const { return memory_; }
  int fd() const { return fd_; }
  const std::string& directory() const { return directory_; }
  // Hands the whole text to reader in blocks, from the beginning.
  template <typename Reader>
  void replay(Reader&& reader) {
    if (fd_ < 0) {
      reader(std::string_view(memory_));
      return;
    }
    if (::lseek(fd_, 0, SEEK_SET) != 0) fail();
    std::unique_ptr<char[]> block(new char[block_size]);
    for (;;) {
      ssize_t count = ::read(fd_, block.get(), block_size);
      if (count < 0 && errno == EINTR) continue;
      if (count < 0) fail();
      if (count == 0) break;
      reader(std::string_view(block.get(), static_cast<std::size_t>(count)));
    }
  }

 private:
  static constexpr std::size_t block_size = 256 * 1024;
  [[noreturn]] void fail() const { report_error(spool_failed, file_failure(directory_, errno)); }
  void open_file() {
    fd_ = ::open(directory_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ < 0) {
      // No unnamed files there: a named one, removed at once (no signal
      // comes between).
      std::string name = directory_ + "/tolvpack.XXXXXX";
      text_streams::EndingSignalsBlocked blocked;
      fd_ = ::mkostemp(name.data(), O_CLOEXEC);
      if (fd_ < 0) fail();
      ::unlink(name.c_str());
    }
    write_all(memory_);
    memory_.clear();
    memory_.shrink_to_fit();
  }
  void write_all(std::string_view text) {
    while (!text.empty()) {
      ssize_t count = ::write(fd_, text.data(), text.size());
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0) fail();
      text.remove_prefix(static_cast<std::size_t>(count));
    }
  }

  std::string directory_;
  std::string memory_;
  int fd_ = -1;
};

// Everything one run holds.
struct TolvpackState {
  std::string input_name = standard_input_name;
  std::string output_name = standard_output_name;
  std::optional<std::string> password;  // the third argument
  bool named_input = false;
  FileDescriptor input_file;  // the named input, or none
  int input_fd = STDIN_FILENO;
  off_t input_start = -1;  // where a rereadable input begins; -1: spooled
  std::unique_ptr<Spool> spool;
  std::unique_ptr<TextWriter> output_stream;
  std::string target_name;     // the file the temporary output replaces, or empty
  std::string temporary_name;  // the temporary output beside it, or empty
  SymbolCounts counts;
  unsigned threads = 1;             // threads the passes may keep busy
  std::optional<PartedText> parts;  // the text in parts, when threads share the passes
  std::unique_ptr<text_streams::WorkPool> pool;
};

void open_input(TolvpackState& state) {
  if (state.named_input) {
    state.input_file = text_streams::open_for_reading(state.input_name.c_str());
    if (!state.input_file) report_error(input_not_opened, file_failure(state.input_name, errno));
    state.input_fd = state.input_file.get();
  }
  // Reread when it is a file that can seek back (standard input from where it
  // stood), else spooled.
  struct stat status;
  if (::fstat(state.input_fd, &status) == 0 && S_ISREG(status.st_mode))
    state.input_start = ::lseek(state.input_fd, 0, SEEK_CUR);
  if (state.input_start < 0) state.spool = std::make_unique<Spool>();
}

// The descriptor of this process that name stands for, when it names one
// already open: /dev/stdout, /dev/fd/N, /proc/self/fd/N, or any name of the
// file that descriptor 1 holds (tolvpack t log >> log). -1 when none.
int open_descriptor_named(const char* name) {
  using text_streams::LinkRule;
  std::string_view path(name);
  int fd = -1;
  if (path == "/dev/stdout") fd = STDOUT_FILENO;
  for (std::string_view directory : {"/dev/fd/", "/proc/self/fd/", "/proc/thread-self/fd/"}) {
    if (!path.starts_with(directory)) continue;
    std::string_view number = path.substr(directory.size());
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), fd);
    if (error != std::errc() || end != number.data() + number.size()) fd = -1;
  }
  if (fd >= 0 && text_streams::is_file_behind(name, fd, LinkRule::follow)) return fd;
  if (text_streams::is_file_behind(name, STDOUT_FILENO, LinkRule::follow)) return STDOUT_FILENO;
  return -1;
}

// Refuses an output that is a terminal, before anything is written to it.
void refuse_terminal(const TolvpackState& state, int fd) {
  if (::isatty(fd))
    report_error(output_not_opened,
                 state.output_name + ": " + std::string(message::terminal_refused));
}

// A regular output (or a new one) is written under a temporary name beside
// it and renamed at the end; a descriptor already open (standard output by
// any of its names) is written in place, at its own position; a device or
// FIFO is written as it is; a read-only file or a directory is refused and
// left as it is, and so is a terminal.
void open_output(TolvpackState& state, bool named) {
  if (!named) {
    refuse_terminal(state, STDOUT_FILENO);
    state.output_stream = std::make_unique<TextWriter>(BorrowedDescriptor{STDOUT_FILENO});
    return;
  }
  const char* name = state.output_name.c_str();
  if (int fd = open_descriptor_named(name); fd >= 0) {
    refuse_terminal(state, fd);
    state.output_stream = std::make_unique<TextWriter>(BorrowedDescriptor{fd});
    return;
  }
  struct stat status;
  mode_t mode = 0666;
  if (::stat(name, &status) == 0) {
    if (text_streams::is_read_only(status))
      report_error(output_not_opened, file_failure(name, EACCES));
    if (S_ISDIR(status.st_mode)) report_error(output_not_opened, file_failure(name, EISDIR));
    if (!S_ISREG(status.st_mode)) {
      FileDescriptor device =
          text_streams::open_for_writing(name, text_streams::WriteMode::truncate);
      if (!device) report_error(output_not_opened, file_failure(name, errno));
      refuse_terminal(state, device.get());
      state.output_stream = std::make_unique<TextWriter>(std::move(device));
      return;
    }
    // A link is followed: the file it names is the one replaced.
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(name, nullptr), &std::free);
    if (!real) report_error(output_not_opened, file_failure(name, errno));
    state.target_name = real.get();
    mode = status.st_mode & 07777;
  } else {
    state.target_name = name;
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode &= ~mask;
  }
  std::string temporary = state.target_name + ".XXXXXX";
  if (temporary.size() >= sizeof temporary_output_name)
    report_error(output_not_opened, file_failure(name, ENAMETOOLONG));
  FileDescriptor file;
  {
    // Known at once where a failure (a signal, an allocation) finds it.
    text_streams::EndingSignalsBlocked blocked;
    file = FileDescriptor(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!file) report_error(output_not_opened, file_failure(name, errno));
    record_temporary_output(temporary);
  }
  state.temporary_name = std::move(temporary);
  if (::fchmod(file.get(), mode) != 0) report_error(output_not_opened, file_failure(name, errno));
  state.output_stream = std::make_unique<TextWriter>(std::move(file));
}

// Reads the text through the CR LF rule, one buffered block at a time.
template <typename Consumer>
void read_text(TolvpackState& state, Consumer&& consume) {
  TextReader reader(BorrowedDescriptor{state.input_fd}, ReadRule::crlf_only);
  for (;;) {
    std::string_view block = reader.peek();
    if (block.empty()) break;
    consume(block);
    reader.consume(block.size());
  }
  if (reader.failed())
    report_error(input_read_failed, file_failure(state.input_name, reader.error_number()));
}

// The failure of a pass in parts, reported as the single pass reports it.
void report_parts_failure(TolvpackState& state, PassResult result) {
  switch (result.outcome) {
    case PassResult::done:
      return;
    case PassResult::read_failed:
      if (state.spool)
        report_error(spool_failed, file_failure(state.spool->directory(), result.error_number));
      report_error(input_read_failed, file_failure(state.input_name, result.error_number));
    case PassResult::changed:
      report_error(input_changed, state.input_name);
    case PassResult::out_of_memory:
      throw std::bad_alloc();
    case PassResult::write_failed:
      report_error(output_write_failed,
                   file_failure(state.output_name, state.output_stream->error_number()));
  }
}

// Counts the text in parts on the threads, when they are worth starting.
bool count_in_parts(TolvpackState& state, PartedText text) {
  if (text.size < min_parted_size) return false;
  text.part_size = part_size_for(text.size, state.threads);
  state.parts = text;
  state.pool = std::make_unique<text_streams::WorkPool>(state.threads);
  report_parts_failure(state, count_parts(*state.pool, *state.parts, state.counts));
  if (state.counts.length > max_text_length) report_error(input_too_long, state.input_name);
  return true;
}

// First pass: counts every pair (and spools standard input). With threads,
// a file is counted in parts where it lies, and standard input once it is
// spooled.
void count_pass(TolvpackState& state) {
  state.threads = text_streams::usable_threads();
  struct stat status;
  if (state.threads > 1 && !state.spool && ::fstat(state.input_fd, &status) == 0 &&
      status.st_size > state.input_start) {
    PartedText text;
    text.fd = state.input_fd;
    text.start = static_cast<std::uint64_t>(state.input_start);
    text.size = static_cast<std::uint64_t>(status.st_size - state.input_start);
    text.crlf_rule = true;
    // Each byte of text takes at most two of the file (a CR LF pair): a file
    // more than twice the longest text holds too long a text, which no part
    // need be read to know.
    if (text.size > 2 * max_text_length) report_error(input_too_long, state.input_name);
    if (count_in_parts(state, text)) return;
  }
  const bool count_spool_later = state.spool && state.threads > 1;
  std::uint64_t length = 0;
  read_text(state, [&](std::string_view block) {
    if (length + block.size() > max_text_length) report_error(input_too_long, state.input_name);
    length += block.size();
    if (!count_spool_later)
      count_bytes(state.counts, reinterpret_cast<const unsigned char*>(block.data()), block.size());
    if (state.spool) state.spool->write(block);
  });
  if (count_spool_later) {
    PartedText text;
    text.fd = state.spool->fd();
    text.size = length;
    if (text.fd < 0) text.memory = state.spool->memory().data();
    if (!count_in_parts(state, text)) {
      // Short: in memory, counted here.
      std::string_view memory = state.spool->memory();
      count_bytes(state.counts, reinterpret_cast<const unsigned char*>(memory.data()),
                  memory.size());
    }
  }
  if (state.counts.length == 0) report_error(empty_input, state.input_name);
}

// Second pass: the header, the trees and the codes of the text.
void coding_pass(TolvpackState& state) {
  EncoderOptions options;
  options.password = state.password;
  CodePlan plan = build_code_plan(state.counts, options);
  TextWriter& output = *state.output_stream;
  // Every LF of the stream goes out as CR LF, which the decoder reads as LF.
  BitWriter out([&](std::string_view block) { return output.write(block); });
  write_header(out, state.counts.length, 0, state.password);
  serialise_trees(plan, out);

  if (state.parts) {
    // The parts' bytes go out in the file's form already, straight from
    // where they were placed.
    StreamSink sink{
        [&](iovec* pieces, std::size_t count) { return output.write_through(pieces, count); },
        true};
    report_parts_failure(
        state, code_parts(*state.pool, *state.parts, plan, state.counts.length, out, sink));
    if (!out.finish())
      report_error(output_write_failed, file_failure(state.output_name, output.error_number()));
    return;
  }
  CodingPosition position;
  std::uint64_t length = 0;
  auto code = [&](std::string_view block) {
    length += block.size();
    if (length > state.counts.length) report_error(input_changed, state.input_name);
    code_bytes(plan, out, position, reinterpret_cast<const unsigned char*>(block.data()),
               block.size());
    if (out.failed())
      report_error(output_write_failed, file_failure(state.output_name, output.error_number()));
  };
  if (state.spool) {
    state.spool->replay(code);
  } else {
    if (::lseek(state.input_fd, state.input_start, SEEK_SET) != state.input_start)
      report_error(input_read_failed, file_failure(state.input_name, errno));
    read_text(state, code);
  }
  if (length != state.counts.length) report_error(input_changed, state.input_name);
  if (!out.finish())
    report_error(output_write_failed, file_failure(state.output_name, output.error_number()));
}

// Closes the output and puts it under its name.
void finish_output(TolvpackState& state) {
  bool closed = state.output_stream->close();
  int error_number = state.output_stream->error_number();
  state.output_stream.reset();
  if (!closed) report_error(output_write_failed, file_failure(state.output_name, error_number));
  if (state.temporary_name.empty()) return;
  // A target made read-only meanwhile is still not replaced.
  if (text_streams::is_read_only(state.target_name.c_str()))
    report_error(output_not_opened, file_failure(state.output_name, EACCES));
  {
    // Renamed and forgotten in one step, as a signal handler sees it.
    text_streams::EndingSignalsBlocked blocked;
    if (std::rename(state.temporary_name.c_str(), state.target_name.c_str()) != 0)
      report_error(output_write_failed, file_failure(state.output_name, errno));
    forget_temporary_output();
  }
  state.temporary_name.clear();
}

// After a failure: the half-written output goes, under its temporary name.
void discard_output(TolvpackState& state) {
  if (state.output_stream) {
    state.output_stream->close();
    state.output_stream.reset();
  }
  {
    text_streams::EndingSignalsBlocked blocked;
    if (temporary_output_name[0] != '\0') ::unlink(temporary_output_name);
    forget_temporary_output();
  }
  state.temporary_name.clear();
}

}  // namespace

std::string error_message(int code, const std::string& name) {
  return huffman_errors::fill_format(message::error_format(code), code, name);
}

void report_error(int code, const std::string& name) {
  throw ProgramEnd{text_streams::error_status(code), code, error_message(code, name)};
}

void remove_temporary_output_on_signals() {
  text_streams::catch_ending_signals(remove_temporary_output);
}

int run_tolvpack(int argc, char** argv) {
  // main has done so; again for a run inside a test, which only records.
  text_streams::open_standard_streams();
  // Room for the report of a failed allocation, set aside first.
  if (!text_streams::reserve_error_memory()) {
    text_streams::write_text_directly(STDERR_FILENO, {message::out_of_memory});
    return text_streams::error_status(not_enough_memory);
  }
  int status = 0;
  try {
    int arguments = argc - 1;
    if (arguments >= 4) throw ProgramEnd{255, 0, std::string(message::usage)};
    // On the heap (the counts take 256 KiB), where a failure is an exception.
    auto owned_state = std::make_unique<TolvpackState>();
    TolvpackState& state = *owned_state;
    try {
      if (arguments == 3) {
        // Kept in the state and wiped from the argument list, so that it
        // shows in the process list no longer than the start-up takes.
        state.password = argv[3];
        std::memset(argv[3], 0, std::strlen(argv[3]));
      }
      if (arguments >= 1) {
        state.input_name = argv[1];
        state.named_input = true;
      }
      if (arguments >= 2) {
        state.output_name = argv[2];
        if (text_streams::same_regular_file(argv[1], argv[2]))
          report_error(same_input_and_output, state.output_name);
      }
      // A closed standard stream stays a failure, by whatever name it is given.
      using text_streams::was_closed_at_start;
      if (arguments == 0 && was_closed_at_start(STDIN_FILENO))
        report_error(input_read_failed, file_failure(state.input_name, EBADF));
      if (arguments <= 1 && was_closed_at_start(STDOUT_FILENO))
        report_error(output_write_failed, file_failure(state.output_name, EBADF));
      if (arguments >= 2 && text_streams::reaches_closed_standard_stream(argv[2]))
        report_error(output_write_failed, file_failure(state.output_name, EBADF));
      open_input(state);
      open_output(state, arguments >= 2);
      count_pass(state);
      coding_pass(state);
      finish_output(state);
    } catch (const std::bad_alloc&) {
      discard_output(state);
      throw;
    } catch (const ProgramEnd&) {
      discard_output(state);
      throw;
    }
  } catch (const std::bad_alloc&) {
    // Written without allocating anything.
    status = text_streams::error_status(not_enough_memory);
    text_streams::write_text_directly(STDERR_FILENO, {message::out_of_memory});
  } catch (const ProgramEnd& end) {
    status = end.status;
    text_streams::write_text_directly(STDERR_FILENO, {end.message});
  }
  return status;
}

}  // namespace tolvpack
