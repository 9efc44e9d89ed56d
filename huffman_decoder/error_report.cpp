#include "error_report.h"

#include <cstring>

namespace tolvex {

const char* error_format(int code) {
  switch (code) {
    case password_required:
      return "This file requires a password (Error %d)\n";
    case invalid_password:
      return "Invalid password (Error %d)\n";
    case end_in_password:
      return "Encountered EOF while checking password (Error %d)\n";
    case unexpected_end:
      return "Encountered EOF unexpectedly (Error %d)\n";
    case not_enough_memory:
      return "Not enough memory, Error (%d)\n";
    case allocation_problem:
      return "Memory allocation problem, Error (%d)\n";
    case input_not_opened:
      return "Cannot open input file %s (Error %d)\n";
    case output_not_opened:
      return "Cannot open output file %s (Error %d)\n";
    case node_store_overflow:
      return "Code trees exceed the node store (Error %d)\n";
    case output_write_failed:
      return "Cannot write output file %s (Error %d)\n";
    case same_input_and_output:
      return "Input and output are the same file: %s (Error %d)\n";
    default:
      return "Error %d\n";
  }
}

std::string error_message(int code, std::string_view subject) {
  // Built piece by piece: a file name has no length limit.
  std::string message;
  for (const char* format = error_format(code); *format != '\0'; ++format) {
    if (format[0] == '%' && format[1] == 's') {
      message += subject;
      ++format;
    } else if (format[0] == '%' && format[1] == 'd') {
      message += std::to_string(code);
      ++format;
    } else {
      message += *format;
    }
  }
  return message;
}

std::string file_failure(std::string_view name, int error_number) {
  std::string subject(name);
  subject += ": ";
  subject += std::strerror(error_number);
  return subject;
}

void report_error(int code, std::string_view subject) {
  throw ProgramEnd{(256 - code) & 0xff, code, error_message(code, subject)};
}

void report_usage() { throw ProgramEnd{255, 0, "Usage: tolvex [inputfile [outputfile] ]\n"}; }

}  // namespace tolvex
