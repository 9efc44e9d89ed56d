#pragma once
// The error report of tolvex: every way the program ends other than success.
//
// report_error writes nothing itself: it throws a ProgramEnd carrying the
// finished message and the exit status, and run_tolvex, which catches it,
// flushes the decoded output first and then writes the message. So the bytes
// decoded before an error stay in the output, and the decoder can run inside a
// test without ending the process. The codes and their messages are in
// error_messages.h.

#include <string>
#include <string_view>

#include "error_messages.h"
#include "program_end.h"

namespace tolvex {

using text_streams::file_failure;
using text_streams::ProgramEnd;

// The message format of each code, with one "%d" for the code; the formats
// of the failures of the host system (codes 5, 6, 8, 9) have one "%s" before
// it for what failed and why.
inline const char* error_format(int code) { return message::error_format(code); }

// Ends the program with the message of code and exit status 256 - code;
// subject fills the "%s" of the format.
[[noreturn]] void report_error(int code, std::string_view subject = {});

// Ends the program with the usage line and exit status 255.
[[noreturn]] void report_usage();

// The message that report_error(code, subject) carries, filled in.
std::string error_message(int code, std::string_view subject = {});

}  // namespace tolvex
