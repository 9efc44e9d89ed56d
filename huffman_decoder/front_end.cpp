#include "front_end.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "decoding_loop.h"
#include "dos_files.h"
#include "error_report.h"
#include "process_setup.h"
#include "thread_count.h"
#include "tolvex.h"
#include "tree_reader.h"

namespace tolvex {

namespace {

using text_streams::ReadRule;
using text_streams::TextReader;
using text_streams::TextWriter;

// Hands everything decoded to the output and closes it; false when any write,
// flush or close has failed.
bool finish_output(TolvexState& state) {
  if (!state.output_stream) return true;
  bool written = state.decoded.drain();
  return state.output_stream->close() && written;
}

// The message of error 8 for the output's first failed write, flush or close.
std::string write_failure(const TolvexState& state) {
  int error_number = state.output_stream ? state.output_stream->error_number() : 0;
  return error_message(output_write_failed,
                       file_failure(state.output_name, error_number != 0 ? error_number : EIO));
}

// A reader or writer over the file opened, or over the standard stream when
// none was named (that descriptor stays open).
template <typename Stream>
std::unique_ptr<Stream> stream_over(text_streams::FileDescriptor opened, int standard,
                                    auto... rule) {
  if (opened) return std::make_unique<Stream>(std::move(opened), rule...);
  return std::make_unique<Stream>(text_streams::BorrowedDescriptor{standard}, rule...);
}

// Every end other than success: hands the decoded bytes to the output, then
// writes the message, followed by error 8's when handing them over failed.
int end_program(TolvexState& state, const ProgramEnd& end) {
  int code = end.code;
  int status = end.status;
  // A full block handed to the writing thread failed: written at once, it
  // would have ended the program with error 8 before this end came.
  if (code != output_write_failed && !state.decoded.settle()) {
    code = output_write_failed;
    status = text_streams::error_status(output_write_failed);
  }
  // Error 8 is raised where the output's name and the reason are not known,
  // except for a standard output closed at start, found before the output
  // stream is made.
  std::string message =
      code == output_write_failed && state.output_stream ? write_failure(state) : end.message;
  // Every end hands the decoded bytes to the output first; a failure there
  // is reported too, after the error that ended the program.
  if (!finish_output(state) && code != output_write_failed) message += write_failure(state);
  text_streams::write_text_directly(STDERR_FILENO, {message});
  return status;
}

// The end of a run whose memory has run out: error 15, after the decoded
// bytes, and nothing allocated on the way.
int end_without_memory(TolvexState& state) {
  finish_output(state);
  char message[64];
  std::snprintf(message, sizeof message, error_format(not_enough_memory), not_enough_memory);
  text_streams::write_text_directly(STDERR_FILENO, {message});
  return text_streams::error_status(not_enough_memory);
}

}  // namespace

void open_streams(TolvexState& state, int argc, char** argv) {
  int arguments = argc - 1;
  if (arguments >= 4) report_usage();
  if (arguments == 3) {
    // The password is kept in the state and wiped from the argument list, so
    // that it shows in the process list no longer than the start-up takes.
    state.password = argv[3];
    std::memset(argv[3], 0, std::strlen(argv[3]));
  }

  text_streams::FileDescriptor output_fd;
  if (arguments >= 2) {
    if (text_streams::same_regular_file(argv[1], argv[2])) {
      std::string names = argv[1];
      if (names != argv[2]) names = names + " and " + argv[2];
      report_error(same_input_and_output, names);
    }
    state.output_name = argv[2];
    // The decoded text would go to the stand-in of a closed descriptor.
    if (text_streams::reaches_closed_standard_stream(argv[2]))
      report_error(output_write_failed, file_failure(argv[2], EBADF));
    // Opened as it is: an existing file is emptied only when the first
    // decoded bytes are written, so a run that ends before (a password, an
    // input that cannot be opened, trees cut short) leaves it as it was.
    output_fd = text_streams::open_for_writing(argv[2], text_streams::WriteMode::keep);
    if (!output_fd) report_error(output_not_opened, file_failure(argv[2], errno));
  } else if (text_streams::was_closed_at_start(STDOUT_FILENO)) {
    report_error(output_write_failed, file_failure(state.output_name, EBADF));
  }
  auto output_identity = text_streams::identity_of(output_fd.get());
  const bool regular_output = output_fd && output_identity && S_ISREG(output_identity->mode);
  state.output_stream = stream_over<TextWriter>(std::move(output_fd), STDOUT_FILENO);
  if (regular_output) state.output_stream->empty_before_first_write();
  state.decoding_threads = text_streams::usable_threads();
  state.decoded.attach(state.output_stream.get(), state.decoding_threads > 1);

  text_streams::FileDescriptor input_fd;
  if (arguments >= 1) {
    input_fd = text_streams::open_for_reading(argv[1]);
    if (!input_fd) report_error(input_not_opened, file_failure(argv[1], errno));
  }
  // The compressed file is binary: byte 26 is data, only CR LF becomes LF.
  state.input_stream =
      stream_over<TextReader>(std::move(input_fd), STDIN_FILENO, ReadRule::crlf_only);
  state.bits = BitReader(state.input_stream.get());
}

void read_header(TolvexState& state) {
  TextReader& input = *state.input_stream;
  int type = input.get();
  if (type < 0) type = missing_type;

  std::uint32_t count = 0;
  for (int byte_index = 0; byte_index < 4; ++byte_index) {
    int byte = input.get();
    if (byte < 0) {
      count = 0xffffffffu;
      break;
    }
    count = (count << 8) | static_cast<std::uint32_t>(byte);
  }
  state.output_count = count;

  if (type != password_type) return;
  if (!state.password) report_error(password_required);
  // The password is compared with its closing zero byte, so a shorter one
  // fails where the stored field goes on and a longer one where it stops.
  for (const char* expected = state.password->c_str();; ++expected) {
    int stored = input.get();
    if (stored < 0) report_error(end_in_password);
    if (reverse_bits(static_cast<unsigned>(stored)) != static_cast<unsigned char>(*expected))
      report_error(invalid_password);
    if (*expected == '\0') return;
  }
}

int run_tolvex(int argc, char** argv) {
  TolvexState state;
  if (!text_streams::reserve_error_memory()) return end_without_memory(state);
  try {
    try {
      open_streams(state, argc, argv);
      read_header(state);
      allocate_node_store(state.node_store);
      read_all_trees(state);
      decode_text(state);
      if (!finish_output(state)) report_error(output_write_failed);
      return 0;
    } catch (const ProgramEnd& end) {
      return end_program(state, end);
    }
  } catch (const std::bad_alloc&) {
    // The stream buffers, the tables and the messages: the node store has
    // its own ladder.
    return end_without_memory(state);
  }
}

}  // namespace tolvex
