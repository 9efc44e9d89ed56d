#include "shellwrap_run.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <new>
#include <string>
#include <utility>

#include "archive_layout.h"
#include "dos_files.h"
#include "process_setup.h"
#include "text_copy.h"
#include "text_reader.h"

namespace shellwrap {

namespace {

using text_streams::ReadRule;
using text_streams::TextReader;
using text_streams::TextWriter;

// Thrown by fatal once its line is written; run_shellwrap turns it into the status.
struct FatalError {};

// Writes the parts to standard error at once: each message is visible when
// written. Nothing is allocated, so a failed allocation can be reported too;
// nothing is left to tell of a failure here.
void report(const RunState& state, std::initializer_list<std::string_view> parts) {
  text_streams::write_text_directly(state.error_fd, parts);
}

// Writes "FATAL ERROR: message" without ending the run.
void write_fatal_line(const RunState& state, std::string_view message) {
  report(state, {message::fatal_prefix, message, "\n"});
}

// Writes "FATAL ERROR: message" and ends the run with exit_fatal.
[[noreturn]] void fatal(RunState& state, std::string_view message) {
  write_fatal_line(state, message);
  throw FatalError{};
}

// "MESSAGE NAME: REASON", the reason being the system's text for error_number.
std::string with_reason(std::string_view message, std::string_view name, int error_number) {
  std::string text(message);
  text += ' ';
  text += visible_name(name);
  text += ": ";
  text += std::strerror(error_number != 0 ? error_number : EIO);
  return text;
}

// Ends the run with the archive's first failed write, flush or close.
[[noreturn]] void fatal_write(RunState& state) {
  fatal(state, with_reason(message::output_cant_write, state.output_name,
                           state.output_stream->error_number()));
}

// Ends the run when a write to the archive has failed (a full disk, /dev/full).
void check_output(RunState& state) {
  if (state.output_stream->failed()) fatal_write(state);
}

// Ends the run for an input that is the output file itself.
[[noreturn]] void fatal_same_as_output(RunState& state, std::string_view name) {
  std::string text(message::input_is_output);
  text += ": ";
  text += visible_name(name);
  fatal(state, text);
}

// Reading a terminal or /dev/null gives nothing back of what is written to
// it, so only for other files does an input that is the output loop: here,
// unlike elsewhere, a character device is never "the same file".
bool is_output_itself(const std::optional<text_streams::FileIdentity>& input,
                      const std::optional<text_streams::FileIdentity>& output) {
  return text_streams::same_file(input, output) && !S_ISCHR(input->mode);
}

// Refuses, before anything is touched, an input name that cannot stand on one
// line of the archive, and an input that is the existing output file, which
// creating the output anew would destroy.
void check_inputs(RunState& state) {
  for (std::string_view name : state.input_names)
    if (has_control_byte(name)) {
      std::string text(message::input_bad_name);
      text += ' ';
      text += visible_name(name);
      text += message::bad_name_reason;
      fatal(state, text);
    }
  using text_streams::LinkRule;
  auto output = text_streams::identity_of(std::string(state.output_name).c_str(), LinkRule::follow);
  if (!output) return;
  for (std::string_view name : state.input_names) {
    if (is_output_itself(text_streams::identity_of(std::string(name).c_str(), LinkRule::follow),
                         output))
      fatal_same_as_output(state, name);
  }
}

// Creates the output anew. An existing regular file is removed first, unless
// it is read-only (write bits all clear), when it is left as it was; anything
// else (a device, a FIFO, a link) is opened as it is and never removed.
void open_output(RunState& state) {
  std::string name(state.output_name);
  // The archive would go to the stand-in of a closed standard output.
  if (text_streams::reaches_closed_standard_stream(name.c_str()))
    fatal(state, with_reason(message::output_cant_write, name, EBADF));
  struct stat status;
  if (::lstat(name.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
      !text_streams::remove_file(name.c_str()))
    fatal(state, message::output_cant_create);
  text_streams::FileDescriptor fd =
      text_streams::open_for_writing(name.c_str(), text_streams::WriteMode::truncate);
  if (!fd) fatal(state, message::output_cant_create);
  state.output_identity = text_streams::identity_of(fd.get());
  state.output_stream.emplace(std::move(fd));
}

// Writes one file section: opens the input (refusing the output itself),
// reports it, copies its text, and flushes the archive.
void pack_file(RunState& state, std::string_view name) {
  std::string path(name);
  TextReader input(text_streams::open_for_reading(path.c_str()), ReadRule::drop_every_cr);
  if (input.fd() < 0) fatal(state, message::input_cant_open);
  if (is_output_itself(text_streams::identity_of(input.fd()), state.output_identity))
    fatal_same_as_output(state, name);
  report(state, {message::packing, name, "\n"});
  TextWriter& output = *state.output_stream;
  output.write(section_start(name));
  switch (copy_text(input, output, name)) {
    case CopyResult::copied:
      break;
    case CopyResult::read_error:
      fatal(state, with_reason(message::input_cant_read, name, input.error_number()));
    case CopyResult::write_error:
      fatal_write(state);
  }
  output.flush();
  check_output(state);
}

// The run itself; every failure leaves through fatal.
void run(RunState& state, std::span<const std::string_view> arguments) {
  if (arguments.size() < 2) fatal(state, message::insufficient_args);
  state.output_name = arguments[0];
  state.input_names.assign(arguments.begin() + 1, arguments.end());
  check_inputs(state);
  open_output(state);
  // The header is on disk before any input is touched.
  state.output_stream->write(archive_header(state.input_names));
  state.output_stream->flush();
  check_output(state);
  for (std::string_view name : state.input_names) pack_file(state, name);
  if (!state.output_stream->close()) fatal_write(state);
}

}  // namespace

std::string visible_name(std::string_view name) {
  std::string shown;
  for (char c : name) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      shown += '^';
      shown += static_cast<char>(byte ^ 0x40);
    } else {
      shown += c;
    }
  }
  return shown;
}

int run_shellwrap(std::span<const std::string_view> arguments, int error_fd) {
  RunState state;
  state.error_fd = error_fd;
  if (!text_streams::reserve_error_memory()) {
    write_fatal_line(state, message::not_enough_memory);
    return exit_fatal;
  }
  try {
    run(state, arguments);
    return exit_success;
  } catch (const FatalError&) {
  } catch (const std::bad_alloc&) {
    write_fatal_line(state, message::not_enough_memory);
  }
  // The archive keeps everything written before the error.
  if (state.output_stream) state.output_stream->close();
  return exit_fatal;
}

int run_shellwrap(int argc, char** argv) {
  // The room for the report of a failed allocation is set aside before the
  // list of the arguments takes any.
  if (!text_streams::reserve_error_memory()) {
    write_fatal_line(RunState{}, message::not_enough_memory);
    return exit_fatal;
  }
  std::vector<std::string_view> arguments;
  try {
    arguments.assign(argv + std::min(argc, 1), argv + argc);
  } catch (const std::bad_alloc&) {
    write_fatal_line(RunState{}, message::not_enough_memory);
    return exit_fatal;
  }
  return run_shellwrap(arguments, 2);
}

}  // namespace shellwrap
