#include "error_report.h"

#include <cstdio>

namespace tolvex {

const char* error_format(int code) {
  switch (code) {
    case password_required: return "This file requires a password (Error %d)\n";
    case invalid_password: return "Invalid password (Error %d)\n";
    case end_in_password: return "Encountered EOF while checking password (Error %d)\n";
    case unexpected_end: return "Encountered EOF unexpectedly (Error %d)\n";
    case not_enough_memory: return "Not enough memory, Error (%d)\n";
    case allocation_problem: return "Memory allocation problem, Error (%d)\n";
    case input_not_opened: return "Cannot open input file (Error %d)\n";
    case output_not_opened: return "Cannot open output file (Error %d)\n";
    case node_store_overflow: return "Code trees exceed the node store (Error %d)\n";
    case output_write_failed: return "Cannot write output file (Error %d)\n";
    case same_input_and_output: return "Input and output are the same file (Error %d)\n";
    default: return "Error %d\n";
  }
}

ProgramEnd error_end(int code) {
  ProgramEnd end{(256 - code) & 0xff, code, {}};
  std::snprintf(end.message, sizeof end.message, error_format(code), code);
  return end;
}

std::string error_message(int code) { return error_end(code).message; }

void report_error(int code) { throw error_end(code); }

void report_usage() {
  throw ProgramEnd{255, 0, "Usage: tolvex [inputfile [outputfile] ]\n"};
}

}  // namespace tolvex
