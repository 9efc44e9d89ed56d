#pragma once
// The front end of tolvpack: arguments, files, the two passes and the errors.
//
// Every failure ends the run through report_error, which throws a ProgramEnd
// that run_tolvpack catches: it removes a half-written output and a spooled
// copy of standard input, writes the message and returns the exit status.

#include <string>
#include <string_view>

namespace tolvpack {

// Error codes. The exit status is 256 - code; each message names the file.
enum ErrorCode : int {
  input_not_opened = 5,       // the input file could not be opened
  output_not_opened = 6,      // the output (or its temporary file beside it) could not be created
  output_write_failed = 8,    // a write, close or the final rename of the output failed
  same_input_and_output = 9,  // the output names the input file
  input_read_failed = 10,     // a read of the input failed
  empty_input = 11,           // the text is empty: a count of 0 would stand for 2^32 bytes
  input_too_long = 12,        // the text is longer than 2^32 bytes
  input_changed = 13,         // the second reading of the input gave another length
  spool_failed = 14,          // standard input could not be kept for its second reading
  not_enough_memory = 15,     // an allocation failed
};

struct ProgramEnd {
  int status;           // exit status (0..255)
  std::string message;  // the exact text for standard error, LF-terminated
};

// The message of code about the named file (for a failure of the system,
// "NAME: REASON", as file_failure makes it).
std::string error_message(int code, const std::string& name);

// "NAME: REASON" for a failure of the system on a file.
std::string file_failure(std::string_view name, int error_number);

// Ends the run with the message of code and exit status 256 - code.
[[noreturn]] void report_error(int code, const std::string& name);

// Has every signal that would end the program (text_streams::
// ending_signals) remove the temporary output first and then end it as the
// signal would; one ignored at the start stays ignored. For main, once.
void remove_temporary_output_on_signals();

// The whole program: tolvpack [inputfile [outputfile [password]]].
int run_tolvpack(int argc, char** argv);

}  // namespace tolvpack
