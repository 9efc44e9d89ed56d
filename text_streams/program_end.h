#pragma once
// How a program of the package that reports errors by code ends a run, and the
// host system's side of its messages about files.
//
// tolvex and tolvpack end by throwing a ProgramEnd that their run function
// catches: it finishes or discards the output first and then writes the
// message, so a routine can end the program deep in the code and still run
// inside a test.

#include <string>
#include <string_view>

namespace text_streams {

// Thrown to end the program; the run function turns it into output and a status.
struct ProgramEnd {
  int status;           // exit status (0..255)
  int code;             // error code, or 0 for the usage line
  std::string message;  // the exact text for standard error, LF-terminated
};

// The exit status of an error report: 256 - code, taken modulo 256.
constexpr int error_status(int code) { return (256 - code) & 0xff; }

// The subject of a failed system call on a file: "NAME: REASON", the reason
// being the system's text for error_number ("in.tvx: No such file or directory").
std::string file_failure(std::string_view name, int error_number);

// True when both paths name one existing regular file (through links too):
// opening the output would empty the very file that is to be read. Only a
// regular file counts, so that a device named twice (/dev/null) still runs.
bool same_regular_file(const char* input_path, const char* output_path);

}  // namespace text_streams
