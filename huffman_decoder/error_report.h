#pragma once
// The error report of tolvex: every way the program ends other than success.
//
// report_error writes nothing itself: it throws a ProgramEnd carrying the
// finished message and the exit status, and run_tolvex, which catches it,
// flushes the decoded output first and then writes the message. So the bytes
// decoded before an error stay in the output, and the decoder can run inside a
// test without ending the process.

#include <string>
#include <string_view>

namespace tolvex {

// Error codes. The exit status is 256 - code.
enum ErrorCode : int {
  password_required = 1,    // type byte 3 and no password given
  invalid_password = 2,     // a stored password byte differs
  end_in_password = 3,      // the input ended inside the password field
  unexpected_end = 4,       // the input ended while bits were still needed
  not_enough_memory = 15,   // the node store was not obtained (first array failed)
  allocation_problem = 30,  // the node store was not obtained (second array failed)
  // Failures of the host system and of oversized trees, each with a code of its own.
  input_not_opened = 5,       // the input file could not be opened
  output_not_opened = 6,      // the output file could not be created or emptied
  node_store_overflow = 7,    // the code trees need more internal nodes than the store holds
  output_write_failed = 8,    // a write, flush or close of the output failed
  same_input_and_output = 9,  // the output names the input file, which opening it would empty
};

// Thrown to end the program; run_tolvex turns it into output and a status.
struct ProgramEnd {
  int status;           // exit status (0..255)
  int code;             // error code, or 0 for the usage line
  std::string message;  // the exact text for standard error, LF-terminated
};

// The message format of each code, with one "%d" for the code; the formats
// of the failures of the host system (codes 5, 6, 8, 9) have one "%s" before
// it for what failed and why.
const char* error_format(int code);

// Ends the program with the message of code and exit status 256 - code;
// subject fills the "%s" of the format.
[[noreturn]] void report_error(int code, std::string_view subject = {});

// Ends the program with the usage line and exit status 255.
[[noreturn]] void report_usage();

// The message that report_error(code, subject) carries, filled in.
std::string error_message(int code, std::string_view subject = {});

// The subject of a failed system call on a file: "NAME: REASON", the reason
// being the system's text for error_number ("in.tvx: No such file or directory").
std::string file_failure(std::string_view name, int error_number);

}  // namespace tolvex
