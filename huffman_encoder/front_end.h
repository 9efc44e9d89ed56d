#pragma once
// The front end of tolvpack: arguments, files, the two passes and the errors.
//
// Every failure ends the run through report_error, which throws a ProgramEnd
// (program_end.h) that run_tolvpack catches: it removes a half-written output and a spooled
// copy of standard input, writes the message and returns the exit status.

#include <string>
#include <string_view>

#include "error_messages.h"
#include "program_end.h"

namespace tolvpack {

using text_streams::file_failure;
using text_streams::ProgramEnd;

// The message of code about the named file (for a failure of the system,
// "NAME: REASON", as file_failure makes it). The codes and their messages
// are in error_messages.h.
std::string error_message(int code, const std::string& name);

// Ends the run with the message of code and exit status 256 - code.
[[noreturn]] void report_error(int code, const std::string& name);

// Has every signal that would end the program (text_streams::
// ending_signals) remove the temporary output first and then end it as the
// signal would; one ignored at the start stays ignored. For main, once.
void remove_temporary_output_on_signals();

// The whole program: tolvpack [inputfile [outputfile [password]]].
int run_tolvpack(int argc, char** argv);

}  // namespace tolvpack
