/*
 * Picks message templates by error code and fills them in. Each program's error_format asks
 * common_error_format first and goes to its own switch only on null, so a code listed in both
 * would take the shared text. The templates are string literals that nobody frees; fill_format
 * copies one into a new string.
 */
#include "error_messages.h"

namespace huffman_errors {

std::string fill_format(const char* format, int code, std::string_view subject) {
  std::string message;
  for (; *format != '\0'; ++format) {
    // Reading format[1] stays in bounds, since a '%' at the very end is followed by the closing
    // zero. Such a '%', or one before another letter, is copied as it is.
    if (format[0] == '%' && format[1] == 's') {
      // The subject is appended without being scanned, so a file name such as "a%d" keeps its
      // characters.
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

const char* common_error_format(int code) {
  switch (code) {
    case input_not_opened:
      return "Cannot open input file %s (Error %d)\n";
    case output_not_opened:
      return "Cannot open output file %s (Error %d)\n";
    case output_write_failed:
      return "Cannot write output file %s (Error %d)\n";
    case same_input_and_output:
      return "Input and output are the same file: %s (Error %d)\n";
    default:
      return nullptr;
  }
}

}  // namespace huffman_errors

namespace tolvex::message {

const char* error_format(int code) {
  if (const char* common = huffman_errors::common_error_format(code)) return common;
  switch (code) {
    case password_required:
      return "This file requires a password (Error %d)\n";
    case invalid_password:
      return "Invalid password (Error %d)\n";
    case end_in_password:
      return "Encountered EOF while checking password (Error %d)\n";
    case unexpected_end:
      return "Encountered EOF unexpectedly (Error %d)\n";
    case node_store_overflow:
      return "Code trees exceed the node store (Error %d)\n";
    case not_enough_memory:
      // end_without_memory hands this format to snprintf with the code alone and a 64-byte buffer:
      // no "%s" here, and keep it short.
      return "Not enough memory, Error (%d)\n";
    case allocation_problem:
      return "Memory allocation problem, Error (%d)\n";
    default:
      return "Error %d\n";
  }
}

}  // namespace tolvex::message

namespace tolvpack::message {

const char* error_format(int code) {
  if (const char* common = huffman_errors::common_error_format(code)) return common;
  switch (code) {
    case input_read_failed:
      return "Cannot read input file %s (Error %d)\n";
    case empty_input:
      return "Input file %s is empty, there is no text to compress (Error %d)\n";
    case input_too_long:
      return "Input file %s holds more than 4294967296 bytes of text (Error %d)\n";
    case input_changed:
      return "Input file %s changed while it was compressed (Error %d)\n";
    case spool_failed:
      return "Cannot keep standard input in a temporary file in %s (Error %d)\n";
    default:
      return "";
  }
}

}  // namespace tolvpack::message
