#pragma once
// The error report of tolvex: every way the program ends other than success.
//
// report_error writes nothing itself: it throws a ProgramEnd carrying the
// finished message and the exit status, and run_tolvex, which catches it,
// flushes the decoded output first and then writes the message. So the bytes
// decoded before an error stay in the output, and the decoder can run inside a
// test without ending the process.

#include <cstddef>
#include <string>

namespace tolvex {

// Error codes. The exit status is 256 - code.
enum ErrorCode : int {
  password_required = 1,      // type byte 3 and no password given
  invalid_password = 2,       // a stored password byte differs
  end_in_password = 3,        // the input ended inside the password field
  unexpected_end = 4,         // the input ended while bits were still needed
  not_enough_memory = 15,     // the node store was not obtained (first array failed)
  allocation_problem = 30,    // the node store was not obtained (second array failed)
  // Failures of the host system and of oversized trees, each with a code of its own.
  input_not_opened = 5,       // the input file could not be opened
  output_not_opened = 6,      // the output file could not be created or emptied
  node_store_overflow = 7,    // the code trees need more internal nodes than the store holds
  output_write_failed = 8,    // a write, flush or close of the output failed
  same_input_and_output = 9,  // the output names the input file, which opening it would empty
};

// The longest message and its NUL, with room to spare.
constexpr std::size_t message_room = 128;

// Thrown to end the program; run_tolvex turns it into output and a status.
// The message is held in the object, so that ending the program allocates
// nothing beyond the exception itself.
struct ProgramEnd {
  int status;                  // exit status (0..255)
  int code;                    // error code, or 0 for the usage line
  char message[message_room];  // the exact text for standard error, LF-terminated
};

// The message format of each code, with one "%d" for the code.
const char* error_format(int code);

// Ends the program with the message of code and exit status 256 - code.
[[noreturn]] void report_error(int code);

// Ends the program with the usage line and exit status 255.
[[noreturn]] void report_usage();

// The message that report_error(code) carries, with the code filled in.
std::string error_message(int code);

// The ProgramEnd that report_error(code) throws, made without allocating.
ProgramEnd error_end(int code);

}  // namespace tolvex
