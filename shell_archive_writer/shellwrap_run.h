#pragma once
// The shellwrap run: arguments, the output file, one section per input file,
// progress lines and the fatal exit.

#include <sys/types.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "messages.h"
#include "text_writer.h"

namespace shellwrap {

constexpr int exit_success = 0;
constexpr int exit_fatal = 33;

// A name as a message shows it: each control byte in caret notation (LF as
// ^J, DEL as ^?), so that the message stays on its line.
std::string visible_name(std::string_view name);

// Process-wide state of one run; a fresh value is a reset.
struct RunState {
  std::string_view output_name;                           // first argument, used unchanged
  std::vector<std::string_view> input_names;              // the input names taken, in order
  std::optional<text_streams::TextWriter> output_stream;  // the archive, once created
  int error_fd = 2;  // standard error, written at once and without a buffer
  std::optional<text_streams::FileIdentity>
      output_identity;  // the opened output, refused as an input
};

// Packs the inputs named in arguments (output name first, without the
// program's name) into the archive, writing progress and fatal lines to
// error_fd. Returns exit_success, or exit_fatal after the fatal line; the
// output keeps everything written before a fatal error.
int run_shellwrap(std::span<const std::string_view> arguments, int error_fd);

// The same for main's argument vector, with standard error.
int run_shellwrap(int argc, char** argv);

}  // namespace shellwrap
