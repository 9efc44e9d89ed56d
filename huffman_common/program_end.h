#pragma once
// What the front ends of tolvex and tolvpack share: the codes of the errors
// both can end with, the way every run other than a success ends, and the
// checks and subjects of their messages about files.
//
// Both programs end by throwing a ProgramEnd that their run function catches:
// it finishes or discards the output first and then writes the message, so a
// routine can end the program deep in the code and still run inside a test.

#include <string>
#include <string_view>

namespace huffman_common {

// The error codes both programs use for the same failure of the host system.
// The exit status is 256 - code.
enum CommonCode : int {
  input_not_opened = 5,       // the input file could not be opened
  output_not_opened = 6,      // the output file could not be created (or emptied)
  output_write_failed = 8,    // a write, flush or close of the output failed
  same_input_and_output = 9,  // the output names the input file
  not_enough_memory = 15,     // an allocation failed
};

// Thrown to end the program; the run function turns it into output and a status.
struct ProgramEnd {
  int status;           // exit status (0..255)
  int code;             // error code, or 0 for the usage line
  std::string message;  // the exact text for standard error, LF-terminated
};

// The exit status of an error report: 256 - code, taken modulo 256.
constexpr int error_status(int code) { return (256 - code) & 0xff; }

// A message format filled in: each "%s" by subject, each "%d" by code.
// Built piece by piece, so a file name of any length fits.
std::string fill_format(const char* format, int code, std::string_view subject);

// The subject of a failed system call on a file: "NAME: REASON", the reason
// being the system's text for error_number ("in.tvx: No such file or directory").
std::string file_failure(std::string_view name, int error_number);

// True when both paths name one existing regular file (through links too):
// opening the output would empty the very file that is to be read. Only a
// regular file counts, so that a device named twice (/dev/null) still runs.
bool same_regular_file(const char* input_path, const char* output_path);

}  // namespace huffman_common
